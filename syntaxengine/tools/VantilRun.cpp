// vantil-run SYNTAX ROOT DATA [values...]: runs the element ROOT of a Vantil description over the
// bytes of DATA and prints the node tree and the messages. Each value is an integer parameter of
// the root when it reads as one, else a string. Sized elements are always parsed.
// Exit status 0 when the run succeeded, 1 when it failed or would need more parse nodes than the
// tool allows, 2 when a file cannot be read or the description does not compile.
// The data is read from the file as the run goes, and the elements of the root's arrays are
// printed ahead into a temporary file and dropped once done, unless the description names
// them: memory stays flat whatever the file's length.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/InputFile.h"
#include "syntaxengine/CParseEngine.h"
#include "syntaxengine/CParseEngineCB.h"
#include "syntaxengine/ParseTreePrinter.h"
#include "syntaxengine/PoolStatistics.h"

namespace {

// What the files may hold. The data is read as the run goes; beyond 512 MiB its bit offsets no
// longer fit the description language's 32-bit numbers.
constexpr std::uint64_t kMaxSyntaxBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxDataBytes = std::uint64_t{1} << 29;
// A parse node with its value takes about 600 bytes; a description can make nodes without
// reading data (tables, zero-width fields), so the nodes alive are bounded too.
constexpr std::uint64_t kMaxParseNodes = 500000;

struct TooManyNodes {};
struct ReadFailed {
    std::string text;
};

// The data file read through a window as the run asks for it.
class FileBitSource : public kel::syntaxengine::BitSource {
public:
    FileBitSource(int file, std::uint64_t bytes) : m_file(file), m_bits(bytes * 8) {}

    int initialBitPhase() const override { return 0; }
    std::uint64_t getPosition() const override { return m_position; }
    std::uint64_t getSize() const override { return m_bits; }
    void setPosition(std::uint64_t position) override { m_position = position; }
    std::uint64_t read(std::uint8_t* buffer, std::uint64_t n) override {
        if (m_position >= m_bits || n == 0) return 0;
        const std::uint64_t delivered = std::min(n, m_bits - m_position);
        const std::uint64_t first = m_position / 8;
        copy(buffer, first, (m_position + delivered - 1) / 8 - first + 1);
        m_position += delivered;
        return delivered;
    }

private:
    static constexpr std::size_t kWindow = 64 * 1024;

    void copy(std::uint8_t* out, std::uint64_t offset, std::uint64_t count) {
        while (count > 0) {
            if (offset < m_windowStart || offset - m_windowStart >= m_windowLength) fill(offset);
            const std::uint64_t at = offset - m_windowStart;
            const std::uint64_t n = std::min<std::uint64_t>(count, m_windowLength - at);
            std::memcpy(out, m_window.data() + at, static_cast<std::size_t>(n));
            out += n;
            offset += n;
            count -= n;
        }
    }
    void fill(std::uint64_t offset) {
        m_window.resize(kWindow);
        const std::uint64_t wanted = std::min<std::uint64_t>(kWindow, m_bits / 8 - offset);
        std::uint64_t got = 0;
        while (got < wanted) {
            const ssize_t n = ::pread(m_file, m_window.data() + got, static_cast<std::size_t>(wanted - got),
                                      static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw ReadFailed{std::strerror(errno)};
            if (n == 0) throw ReadFailed{"the file became shorter while it was read"};
            got += static_cast<std::uint64_t>(n);
        }
        m_windowStart = offset;
        m_windowLength = wanted;
    }

    int m_file;
    std::uint64_t m_bits;
    std::uint64_t m_position = 0;
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_windowStart = 0;
    std::uint64_t m_windowLength = 0;
};

// Messages as the default callbacks write them; sized elements are parsed too, so the tree shows
// everything the description reads. The run is abandoned once it holds more nodes than allowed.
// An element that is an entry of an array below the root is done once the next entry starts:
// when no reference of the description names that array, nothing reads the entry again, so its
// lines go to the spill file and it leaves the tree.
class RunCallbacks : public kel::syntaxengine::CParseEngineCB {
public:
    RunCallbacks(const std::unique_ptr<kel::syntaxengine::ParseNode>& root, std::FILE* spill)
        : m_root(root), m_spill(spill) {}

    void setReferencedNames(std::set<std::string> names) { m_referenced = std::move(names); }

    bool parseSizedElement(kel::syntaxengine::ParseNode& node) override { return true; }
    void notify(kel::syntaxengine::ParseNode& node, int event) override {
        if (event == kel::syntaxengine::ElementStarting && m_spill != nullptr) spillBefore(node);
        if (kel::syntaxengine::PoolStatistics::current()->nodes().count > kMaxParseNodes)
            throw TooManyNodes();
    }

    // Writes the lines of the entry that was spilled from this slot.
    void writeSpilled(const kel::syntaxengine::ParseNode& array, std::size_t index, std::ostream& out) const {
        const auto found = m_spilled.find(&array);
        if (found == m_spilled.end() || index >= found->second.size()) return;
        auto [offset, length] = found->second[index];
        char buffer[64 * 1024];
        while (length > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof buffer));
            const ssize_t got = ::pread(fileno(m_spill), buffer, n, static_cast<off_t>(offset));
            if (got <= 0) throw ReadFailed{"the spill file cannot be read back"};
            out.write(buffer, got);
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::uint64_t>(got);
        }
    }

private:
    static std::string nameOf(const kel::syntaxengine::ParseNode& node) {
        return node.hasName() ? node.name() : "(" + node.elementType() + ")";
    }

    void spillBefore(kel::syntaxengine::ParseNode& node) {
        kel::syntaxengine::ParseNode* array = node.parent;
        if (array == nullptr || array->parent != m_root.get() ||
            array->content() != kel::syntaxengine::ParseNode::Content::Array || !array->hasName() ||
            m_referenced.count(array->name()) != 0) {
            return;
        }
        auto& slots = m_spilled[array];
        if (node.index <= slots.size()) return;
        const std::string path = "." + nameOf(*array);
        for (std::size_t i = slots.size(); i < node.index; ++i) {
            std::unique_ptr<kel::syntaxengine::ParseNode>* slot = array->ownArray().at(i);
            std::uint64_t length = 0;
            if (slot != nullptr && *slot) {
                std::ostringstream text;
                kel::syntaxengine::ParseTreePrinter::print(**slot, path + "[" + std::to_string(i) + "]",
                                                           text);
                const std::string lines = std::move(text).str();
                if (std::fwrite(lines.data(), 1, lines.size(), m_spill) != lines.size() ||
                    std::fflush(m_spill) != 0) {
                    throw ReadFailed{std::string("the spill file cannot be written: ") +
                                     std::strerror(errno)};
                }
                length = lines.size();
                slot->reset();
            }
            slots.emplace_back(m_spillEnd, length);
            m_spillEnd += length;
        }
    }

    const std::unique_ptr<kel::syntaxengine::ParseNode>& m_root;
    std::FILE* m_spill;
    std::set<std::string> m_referenced;
    // Per array, the spill file's offset and length of each slot's lines.
    std::map<const kel::syntaxengine::ParseNode*, std::vector<std::pair<std::uint64_t, std::uint64_t>>>
        m_spilled;
    std::uint64_t m_spillEnd = 0;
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

kel::syntaxengine::ScalarValue parameter(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (!text.empty() && end != nullptr && *end == '\0' && errno == 0 && value >= INT32_MIN &&
        value <= INT32_MAX) {
        return kel::syntaxengine::ScalarValue(static_cast<std::int32_t>(value));
    }
    return kel::syntaxengine::ScalarValue(std::string_view(text));
}

constexpr char kUsage[] =
    "usage: vantil-run SYNTAX ROOT DATA [values...]\n"
    "  runs the element ROOT of the Vantil description SYNTAX over the bytes of DATA and prints\n"
    "  the node tree and the messages; each value is an integer parameter of the root when it\n"
    "  reads as one, else a string\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::optional<std::string> syntax = readFile(argv[1], kMaxSyntaxBytes);
    if (!syntax) return 2;
    std::optional<kel::base::InputFile> data;
    try {
        data = kel::base::openInputFile(argv[3], kMaxDataBytes);
    } catch (const kel::base::InputFileError& error) {
        std::fprintf(stderr, "vantil-run: %s\n", error.what());
        return 2;
    }
    std::unique_ptr<kel::syntaxengine::ParseNode> root;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> spill(std::tmpfile(), &std::fclose);
    RunCallbacks callbacks(root, spill.get());
    kel::syntaxengine::DefinitionTable table;
    if (!kel::syntaxengine::compileSyntax(syntax->data(), syntax->size(), table, argv[1], &callbacks))
        return 2;
    callbacks.setReferencedNames(kel::syntaxengine::referencedNames(table));
    std::vector<kel::syntaxengine::ScalarValue> values;
    for (int i = 4; i < argc; ++i) values.push_back(parameter(argv[i]));

    FileBitSource source(data->file.get(), static_cast<std::uint64_t>(data->status.st_size));
    bool parsed = false;
    try {
        parsed = kel::syntaxengine::parseBitstream(source, table, root, nullptr, argv[2], values, &callbacks,
                                                   false);
        if (root) {
            kel::syntaxengine::ParseTreePrinter::print(
                *root, std::cout,
                [&](const kel::syntaxengine::ParseNode& array, std::size_t index, std::ostream& out) {
                    callbacks.writeSpilled(array, index, out);
                });
        }
    } catch (const TooManyNodes&) {
        std::fflush(stdout);
        std::fprintf(stderr, "vantil-run: the run needs more than %llu parse nodes\n",
                     static_cast<unsigned long long>(kMaxParseNodes));
        return 1;
    } catch (const ReadFailed& failure) {
        std::cout.flush();
        std::fprintf(stderr, "vantil-run: '%s': %s\n", argv[3], failure.text.c_str());
        return 2;
    }
    std::cout.flush();
    std::printf("%s\n", parsed ? "parsed" : "failed");
    return parsed ? 0 : 1;
}
