#pragma once
// Outside tools for the tests, seed writers and benchmarks: found in PATH and run through
// base::Process, so that every argument reaches the tool as given.

#include <string>
#include <vector>

namespace kel::testsupport {

// The absolute path of a program found in PATH, or empty; a name holding '/' is taken as
// a path and given back as it is.
std::string findProgram(const std::string& name);

struct ToolResult {
    int exitCode = -1;  // as base::Process::wait() gives it; -1 when it could not be started
    std::string output;
    std::string errors;
};
// Runs argv (argv[0] a path) and collects its output.
ToolResult runTool(const std::vector<std::string>& argv);

}  // namespace kel::testsupport
