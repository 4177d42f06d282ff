#include "RunTool.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>

#include "base/Process.h"

namespace {

// The tool's path from PATH, or empty.
std::string findTool(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

int runTool(const std::vector<std::string>& argv, const std::filesystem::path& outPath,
            const std::filesystem::path& errPath) {
    if (argv.empty()) return -1;
    std::vector<std::string> args(argv);
    args[0] = findTool(argv[0]);
    if (args[0].empty()) return -1;
    try {
        const auto tool = kel::base::Process::start(args, kel::base::CaptureOutput::Yes);
        const int status = tool->wait();
        writeText(outPath, tool->standardOutput());
        writeText(errPath, tool->standardError());
        return status >= 0 ? status : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

bool haveTool(const std::string& name) {
    return !findTool(name).empty();
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
