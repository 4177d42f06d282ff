#pragma once
// Starts an outside tool with an argument vector (argv[0] an absolute path) and waits for it.

#include <filesystem>
#include <string>
#include <vector>

// Standard output and errors go to logPath. Returns the exit status, or -1 when the tool could not
// be started or did not exit normally.
int runTool(const std::vector<std::string>& argv, const std::filesystem::path& logPath);

// The text of a log, for failure messages.
std::string readLog(const std::filesystem::path& logPath);
