/*
 * Finds and runs external programs for tests. findProgram() searches PATH and, for python3, uses
 * runTool() to learn which interpreter lies behind the name found. runTool() turns exceptions into
 * an error text in its result, and underOwnXServer() only builds a command line, leaving the
 * caller to run it.
 */
#include "testsupport/Tools.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

#include "base/Process.h"

namespace kel::testsupport {
namespace {

std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty PATH entries are skipped, not read as the current directory.
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

// The interpreter a python3 on PATH runs. A version manager's wrapper there (pyenv's shim is a
// shell script) costs about a second per start, and tests start python3 hundreds of times: the
// wrapper is asked once for the interpreter it picks.
std::string python3(const std::string& onPathPython) {
    static std::mutex lock;
    static std::map<std::string, std::string> interpreters;
    // Held while the wrapper runs, so threads that ask at the same time wait for one answer
    // instead of each starting it.
    const std::lock_guard<std::mutex> hold(lock);
    const auto known = interpreters.find(onPathPython);
    if (known != interpreters.end()) return known->second;
    const ToolResult asked = runTool({onPathPython, "-c", "import sys; print(sys.executable)"});
    std::string interpreter = asked.output;
    while (!interpreter.empty() && (interpreter.back() == '\n' || interpreter.back() == '\r'))
        interpreter.pop_back();
    // A failed run, a relative path or a file that cannot be executed falls back to the path found
    // on PATH. That fallback is cached too, so the question is not repeated.
    if (asked.exitCode != 0 || !interpreter.starts_with('/') || access(interpreter.c_str(), X_OK) != 0)
        interpreter = onPathPython;
    interpreters.emplace(onPathPython, interpreter);
    return interpreter;
}

}  // namespace

std::string findProgram(const std::string& name) {
    // A name with a slash is taken as a path and returned without checking that it exists.
    if (name.find('/') != std::string::npos) return name;
    const std::string found = onPath(name);
    return name == "python3" && !found.empty() ? python3(found) : found;
}

ToolResult runTool(const std::vector<std::string>& argv) {
    ToolResult result;
    try {
        auto process = kel::base::Process::start(argv, kel::base::CaptureOutput::Yes);
        result.exitCode = process->wait();
        result.output = process->standardOutput();
        result.errors = process->standardError();
    } catch (const std::exception& error) {
        // exitCode keeps the value ToolResult starts with if the process could not be started.
        result.errors = error.what();
    }
    return result;
}

bool haveOwnXServer() {
    return !findProgram("Xvfb").empty();
}

std::vector<std::string> underOwnXServer(const std::string& serverArgs,
                                         const std::vector<std::string>& command) {
    // serverArgs stays a single argument after -s, while the command follows as separate
    // arguments.
    std::vector<std::string> argv{KEL_TESTSUPPORT_SCRIPTS "/own-xvfb", "-s", serverArgs};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

}  // namespace kel::testsupport
