#include "testsupport/Tools.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <sstream>

#include "base/Process.h"

namespace kel::testsupport {

std::string findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

ToolResult runTool(const std::vector<std::string>& argv) {
    ToolResult result;
    try {
        auto process = kel::base::Process::start(argv, kel::base::CaptureOutput::Yes);
        result.exitCode = process->wait();
        result.output = process->standardOutput();
        result.errors = process->standardError();
    } catch (const std::exception& error) {
        result.errors = error.what();
    }
    return result;
}

bool haveOwnXServer() {
    return !findProgram("Xvfb").empty();
}

std::vector<std::string> underOwnXServer(const std::string& serverArgs,
                                         const std::vector<std::string>& command) {
    std::vector<std::string> argv{KEL_TESTSUPPORT_SCRIPTS "/own-xvfb", "-s", serverArgs};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

}  // namespace kel::testsupport
