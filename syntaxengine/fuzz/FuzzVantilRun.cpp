// Random data through the test descriptions (RIFF WAVE, ADTS, MP4 boxes, and one with every
// statement kind and reader), with and without callbacks.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/CompileSyntax.h"
#include "syntaxengine/MemoryBitSource.h"
#include "syntaxengine/ParseTreePrinter.h"

namespace {

// The descriptions are compiled once at start-up into a list that lives as long as the process,
// and each input is then parsed with every one of them. The callback object only decides whether
// sized elements are accepted; it swallows all messages. Traps check the parser's result against
// the tree it leaves.
class Quiet : public kel::syntaxengine::CParseEngineCB {
public:
    explicit Quiet(bool acceptSized) : m_acceptSized(acceptSized) {}
    bool parseSizedElement(kel::syntaxengine::ParseNode& node) override { return m_acceptSized; }
    void info(const std::string& text) override {}
    void warning(const std::string& text) override {}
    void error(const std::string& text) override {}
    void diagnostics(const std::string& text) override {}

private:
    bool m_acceptSized;
};

// The two pointers refer to string literals, so they need no owner.
struct Description {
    const char* file;
    const char* root;
    kel::syntaxengine::DefinitionTable table;
};

std::vector<std::unique_ptr<Description>>& descriptions() {
    static std::vector<std::unique_ptr<Description>> list;
    return list;
}

}  // namespace

// libFuzzer calls this once before the first input, which keeps compiling out of the per-input
// cost.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::pair<const char*, const char*> files[] = {
        {"riff_wave.vtl", "wave"}, {"adts.vtl", "adts"}, {"mp4.vtl", "mp4"}, {"all_statements.vtl", "all"}};
    for (const auto& [file, root] : files) {
        std::ifstream in(std::string(KEL_SOURCE_DIR) + "/syntaxengine/tests/descriptions/" + file,
                         std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto description = std::make_unique<Description>();
        description->file = file;
        description->root = root;
        // A description that does not compile stops the run at once, since fuzzing without it
        // would quietly test less.
        if (!kel::syntaxengine::compileSyntax(text.data(), text.size(), description->table, file, nullptr))
            __builtin_trap();
        descriptions().push_back(std::move(description));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& description : descriptions()) {
        // Mode 0 refuses sized elements, mode 1 accepts them and also prints the tree, and mode 2
        // runs without callbacks. Each run gets a new source, so it starts at the first bit.
        for (int mode = 0; mode < 3; ++mode) {
            Quiet quiet(mode == 1);
            kel::syntaxengine::MemoryBitSource source(data, size);
            std::unique_ptr<kel::syntaxengine::ParseNode> root;
            const bool ok =
                kel::syntaxengine::parseBitstream(source, description->table, root, nullptr,
                                                  description->root, {}, mode == 2 ? nullptr : &quiet, false);
            // A root must exist even after a failed parse, and its error flag must be the opposite
            // of the result.
            if (!root || ok == root->error) __builtin_trap();
            if (mode == 1) kel::syntaxengine::ParseTreePrinter::print(*root);
        }
    }
    return 0;
}
