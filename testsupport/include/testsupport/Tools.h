#pragma once
// Outside tools for the tests, seed writers and benchmarks: found in PATH and run through
// base::Process, so that every argument reaches the tool as given.

#include <string>
#include <vector>

namespace kel::testsupport {

// The absolute path of a program found in PATH, or empty; a name holding '/' is taken as
// a path and given back as it is. For python3 it is the interpreter itself, never a version
// manager's wrapper.
std::string findProgram(const std::string& name);

struct ToolResult {
    int exitCode = -1;  // as base::Process::wait() gives it; -1 when it could not be started
    std::string output;
    std::string errors;
};
// Runs argv (argv[0] a path) and collects its output.
ToolResult runTool(const std::vector<std::string>& argv);

// Whether an X server of its own can be started for a test (Xvfb is installed).
bool haveOwnXServer();
// The command line that runs `command` with DISPLAY naming an X server (Xvfb) of its own,
// started with `serverArgs` ("-screen 0 1024x768x24") and ended after the command. The server
// picks its display number itself, so parallel runs never share one.
std::vector<std::string> underOwnXServer(const std::string& serverArgs,
                                         const std::vector<std::string>& command);

}  // namespace kel::testsupport
