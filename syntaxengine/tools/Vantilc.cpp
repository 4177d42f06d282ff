// vantilc FILE: compiles a Vantil syntax text and prints its definition table and messages.
// Exit status 0 when it compiled, 1 when it did not, 2 when the file cannot be read.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/InputFile.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/SyntaxPrinter.h"

namespace {

// Syntax texts are written by hand or generated from tables; the largest, the AAC syntax with its
// codebooks, is about 43 KB.
constexpr std::uint64_t kMaxSyntaxBytes = std::uint64_t{1} << 20;

constexpr char kUsage[] =
    "usage: vantilc FILE\n"
    "  compiles the Vantil syntax text FILE and prints its definition table and messages\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string text;
    try {
        const std::vector<std::uint8_t> bytes = kel::base::readInputFile(argv[1], kMaxSyntaxBytes);
        text.assign(bytes.begin(), bytes.end());
    } catch (const kel::base::InputFileError& error) {
        std::fprintf(stderr, "vantilc: %s\n", error.what());
        return 2;
    }
    // The messages come out through the default callbacks as they are found, before the table.
    kel::syntaxengine::CParseEngineCB callbacks;
    kel::syntaxengine::DefinitionTable table;
    const bool compiled =
        kel::syntaxengine::compileSyntax(text.data(), text.size(), table, argv[1], &callbacks);
    const std::string listing = kel::syntaxengine::SyntaxPrinter::printDefinitions(table);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    std::printf("%s\n", compiled ? "compiled" : "failed");
    return compiled ? 0 : 1;
}
