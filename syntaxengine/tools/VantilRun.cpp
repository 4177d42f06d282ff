// vantil-run SYNTAX ROOT DATA [values...]: runs the element ROOT of a Vantil description over the
// bytes of DATA and prints the node tree and the messages. Each value is an integer parameter of
// the root when it reads as one, else a string. Sized elements are always parsed.
// Exit status 0 when the run succeeded, 1 when it failed or would need more parse nodes than the
// tool allows, 2 when a file cannot be read or the description does not compile.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/InputFile.h"
#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/MemoryBitSource.h"
#include "syntaxengine/ParseTreePrinter.h"
#include "syntaxengine/PoolStatistics.h"

namespace {

// What the files may hold. Each byte of data can become several parse nodes (one per bit field),
// so the data is capped well below what the description compiler takes.
constexpr std::uint64_t kMaxSyntaxBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxDataBytes = std::uint64_t{1} << 20;
// A parse node with its value takes about 600 bytes; a description can make nodes without
// reading data (tables, zero-width fields), so the nodes alive are bounded too.
constexpr std::uint64_t kMaxParseNodes = 500000;

struct TooManyNodes {};

// Messages as the default callbacks write them; sized elements are parsed too, so the tree shows
// everything the description reads. The run is abandoned once it holds more nodes than allowed.
class RunCallbacks : public kel::syntax::CParseEngineCB {
public:
    bool parseSizedElement(kel::syntax::ParseNode& node) override { return true; }
    void notify(kel::syntax::ParseNode& node, int event) override {
        if (kel::syntax::PoolStatistics::current()->nodes().count > kMaxParseNodes) throw TooManyNodes();
    }
};

std::optional<std::string> readFile(const char* path, std::uint64_t maxBytes) {
    try {
        const std::vector<std::uint8_t> bytes = kel::base::readInputFile(path, maxBytes);
        return std::string(bytes.begin(), bytes.end());
    } catch (const kel::base::InputFileError& error) {
        std::fprintf(stderr, "vantil-run: %s\n", error.what());
        return std::nullopt;
    }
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
    const std::optional<std::string> syntax = readFile(argv[1], kMaxSyntaxBytes);
    if (!syntax) return 2;
    const std::optional<std::string> data = readFile(argv[3], kMaxDataBytes);
    if (!data) return 2;
    RunCallbacks callbacks;
    kel::syntax::DefinitionTable table;
    if (!kel::syntax::compileSyntax(syntax->data(), syntax->size(), table, argv[1], &callbacks)) return 2;
    std::vector<kel::syntax::ScalarValue> values;
    for (int i = 4; i < argc; ++i) values.push_back(parameter(argv[i]));

    kel::syntax::MemoryBitSource source(reinterpret_cast<const std::uint8_t*>(data->data()), data->size());
    std::unique_ptr<kel::syntax::ParseNode> root;
    bool parsed = false;
    try {
        parsed =
            kel::syntax::parseBitstream(source, table, root, nullptr, argv[2], values, &callbacks, false);
    } catch (const TooManyNodes&) {
        std::fflush(stdout);
        std::fprintf(stderr, "vantil-run: the run needs more than %llu parse nodes\n",
                     static_cast<unsigned long long>(kMaxParseNodes));
        return 1;
    }
    if (root) kel::syntax::ParseTreePrinter::print(*root, std::cout);
    std::printf("%s\n", parsed ? "parsed" : "failed");
    return parsed ? 0 : 1;
}
