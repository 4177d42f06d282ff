#pragma once
// Test helper: starts an outside tool found on PATH and waits for it.

#include <filesystem>
#include <string>
#include <vector>

// Standard output goes to outPath, errors to errPath. Returns the exit status, or -1 when the tool
// could not be started or did not exit normally.
int runTool(const std::vector<std::string>& argv, const std::filesystem::path& outPath,
            const std::filesystem::path& errPath);

bool haveTool(const std::string& name);

std::string readText(const std::filesystem::path& path);
