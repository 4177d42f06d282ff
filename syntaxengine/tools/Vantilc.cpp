// vantilc FILE: compiles a Vantil syntax text and prints its definition table and messages.
// Exit status 0 when it compiled, 1 when it did not, 2 when the file cannot be read.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/SyntaxPrinter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantilc FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vantilc: cannot open %s\n", argv[1]);
        return 2;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "vantilc: cannot read %s\n", argv[1]);
        return 2;
    }
    // The messages come out through the default callbacks as they are found, before the table.
    kel::syntax::CParseEngineCB callbacks;
    kel::syntax::DefinitionTable table;
    const bool compiled = kel::syntax::compileSyntax(text.data(), text.size(), table, argv[1], &callbacks);
    const std::string listing = kel::syntax::SyntaxPrinter::printDefinitions(table);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    std::printf("%s\n", compiled ? "compiled" : "failed");
    return compiled ? 0 : 1;
}
