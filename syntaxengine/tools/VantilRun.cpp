// vantil-run SYNTAX ROOT DATA [values...]: runs the element ROOT of a Vantil description over the
// bytes of DATA and prints the node tree and the messages. Each value is an integer parameter of
// the root when it reads as one, else a string. Sized elements are always parsed.
// Exit status 0 when the run succeeded, 1 when it failed, 2 when a file cannot be read or the
// description does not compile.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/MemoryBitSource.h"
#include "syntaxengine/ParseTreePrinter.h"

namespace {

// Messages as the default callbacks write them; sized elements are parsed too, so the tree shows
// everything the description reads.
class RunCallbacks : public kel::syntax::CParseEngineCB {
public:
    bool parseSizedElement(kel::syntax::ParseNode& node) override { return true; }
};

bool readAll(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

kel::syntax::ScalarValue parameter(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (!text.empty() && end != nullptr && *end == '\0' && errno == 0 && value >= INT32_MIN &&
        value <= INT32_MAX) {
        return kel::syntax::ScalarValue(static_cast<std::int32_t>(value));
    }
    return kel::syntax::ScalarValue(std::string_view(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: vantil-run SYNTAX ROOT DATA [values...]\n");
        return 2;
    }
    std::string syntax;
    std::string data;
    if (!readAll(argv[1], syntax)) {
        std::fprintf(stderr, "vantil-run: cannot read %s\n", argv[1]);
        return 2;
    }
    if (!readAll(argv[3], data)) {
        std::fprintf(stderr, "vantil-run: cannot read %s\n", argv[3]);
        return 2;
    }
    RunCallbacks callbacks;
    kel::syntax::DefinitionTable table;
    if (!kel::syntax::compileSyntax(syntax.data(), syntax.size(), table, argv[1], &callbacks)) return 2;
    std::vector<kel::syntax::ScalarValue> values;
    for (int i = 4; i < argc; ++i) values.push_back(parameter(argv[i]));

    kel::syntax::MemoryBitSource source(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    std::unique_ptr<kel::syntax::ParseNode> root;
    const bool parsed =
        kel::syntax::parseBitstream(source, table, root, nullptr, argv[2], values, &callbacks, false);
    if (root) {
        const std::string tree = kel::syntax::ParseTreePrinter::print(*root);
        std::fwrite(tree.data(), 1, tree.size(), stdout);
    }
    std::printf("%s\n", parsed ? "parsed" : "failed");
    return parsed ? 0 : 1;
}
