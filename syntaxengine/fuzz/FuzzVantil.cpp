// Random texts through the Vantil compiler, with and without callbacks; the table is printed and
// destroyed.

#include <cstddef>
#include <cstdint>
#include <string>

#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/SyntaxPrinter.h"

namespace {

// Compiles each text twice, once with a callback that counts info messages and once with none, and
// traps when result, messages and table sizes disagree.
class Quiet : public kel::syntaxengine::CParseEngineCB {
public:
    void info(const std::string& text) override { ++messages; }
    int messages = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    Quiet quiet;
    kel::syntaxengine::DefinitionTable table;
    const bool compiled = kel::syntaxengine::compileSyntax(text, size, table, "fuzz", &quiet);
    // Success must come with no message and failure with at least one, so a compiler that fails
    // silently is caught too.
    if (compiled != (quiet.messages == 0)) __builtin_trap();
    const std::string listing = kel::syntaxengine::SyntaxPrinter::printDefinitions(table);
    if (table.size() > 0 && listing.empty()) __builtin_trap();

    kel::syntaxengine::DefinitionTable silent;
    kel::syntaxengine::compileSyntax(text, size, silent, "", nullptr);
    // Leaving out the callbacks and the name must not change how many definitions are kept, even
    // for a text that fails.
    if (silent.size() != table.size()) __builtin_trap();
    return 0;
}
