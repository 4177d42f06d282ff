/*
 * Runs an outside program for the tests and keeps its output and error text in two files, finding
 * the program by the same lookup that tells whether it exists.
 */
#include "RunTool.h"

#include <fstream>
#include <sstream>

#include "testsupport/Tools.h"

namespace {

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

int runTool(const std::vector<std::string>& argv, const std::filesystem::path& outPath,
            const std::filesystem::path& errPath) {
    if (argv.empty()) return -1;
    std::vector<std::string> args(argv);
    args[0] = kel::testsupport::findProgram(argv[0]);
    // Without a program the result is -1 and neither file is written.
    if (args[0].empty()) return -1;
    const kel::testsupport::ToolResult result = kel::testsupport::runTool(args);
    writeText(outPath, result.output);
    writeText(errPath, result.errors);
    // All negative results are folded into -1, so callers need to know one failure value besides
    // the program's own exit codes.
    return result.exitCode >= 0 ? result.exitCode : -1;
}

bool haveTool(const std::string& name) {
    return !kel::testsupport::findProgram(name).empty();
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
