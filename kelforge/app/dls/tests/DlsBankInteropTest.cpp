// The banks the model writes, read by outside readers: rifftree sees the same chunk tree with sizes
// that add up, dlsdump the same instruments, and fluidsynth plays the banks that OK numbered.

#include <gtest/gtest.h>

#include <sstream>

#include "DlsTestBanks.h"
#include "DlsTools.h"

namespace kel::forge::dls::test {
namespace {

struct Node {
    int depth;
    std::string name;  // "LIST(type)" or the identifier
    std::uint64_t size;
    bool operator==(const Node&) const = default;
};

// GoogleTest picks this up by argument lookup, so a failed comparison of two trees prints readable
// nodes rather than raw bytes.
void PrintTo(const Node& n, std::ostream* out) {
    *out << n.depth << ' ' << n.name << ' ' << n.size;
}

// Flattens the tree in pre-order, a list before its children, which is the order rifftree prints
// its lines in; the two vectors can then be compared element by element.
void walk(const std::vector<std::unique_ptr<RiffChunk>>& chunks, int depth, std::vector<Node>& out) {
    for (const auto& chunk : chunks) {
        if (chunk->kind() == RiffChunk::List) {
            const auto& list = static_cast<const RiffListChunk&>(*chunk);
            out.push_back({depth, "LIST(" + list.listType + ")", list.size - 4});
            walk(list.children, depth + 1, out);
        } else {
            const auto& data = static_cast<const RiffDataChunk&>(*chunk);
            out.push_back({depth, data.identifier, data.size});
        }
    }
}

// rifftree -s: one line per chunk, its depth given by its indentation; a list's size is given
// without its type.
std::vector<Node> rifftree(const std::filesystem::path& path) {
    const std::string tool = kel::testsupport::findProgram("rifftree");
    // ASSERT macros only work in functions returning void, so the failure is recorded here and the
    // return is done by hand.
    EXPECT_FALSE(tool.empty()) << "rifftree (gigtools) missing: run scripts/setup";
    if (tool.empty()) return {};
    const auto result = kel::testsupport::runTool({tool, "-s", path.string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<Node> out;
    std::istringstream lines(result.output);
    // Indentations of the chunks still open above the current line. With lines indented 0, 2, 4
    // and 2 the depths come out as -1, 0, 1 and 0: the last line pops 4 and 2 and leaves only the
    // root's 0.
    std::vector<std::size_t> indents;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        // The last " (" is the one before the size; stoull below then stops by itself at the first
        // character that is no digit.
        const std::size_t open = line.rfind(" (");
        if (indent == std::string::npos || open == std::string::npos) continue;
        std::string name = line.substr(indent, line.find_first_of(";-", indent) - indent);
        // A data chunk's identifier is always four characters, so taking exactly four keeps its
        // trailing spaces.
        if (name.rfind("LIST(", 0) != 0 && name.rfind("RIFF(", 0) != 0) name = line.substr(indent, 4);
        while (!indents.empty() && indents.back() >= indent) indents.pop_back();
        out.push_back({static_cast<int>(indents.size()) - 1, name, std::stoull(line.substr(open + 2))});
        indents.push_back(indent);
    }
    return out;
}

// Every size even, and each list's size the sum of its chunks' and their headers.
void expectSizesAddUp(const std::vector<Node>& nodes) {
    // A list's descendants are the run of deeper nodes right after it, of which only the direct
    // children count. Each adds its 8 header bytes, and a nested list 4 more for the type its size
    // leaves out: a data chunk of 8 and a list of 20 make 16 + 32 = 48.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i].size % 2, 0u) << nodes[i].name;
        if (nodes[i].name.rfind("LIST(", 0) != 0) continue;
        std::uint64_t sum = 0;
        for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j)
            if (nodes[j].depth == nodes[i].depth + 1)
                sum += nodes[j].size + 8 + (nodes[j].name.rfind("LIST(", 0) == 0 ? 4 : 0);
        EXPECT_EQ(sum, nodes[i].size) << nodes[i].name << " at " << i;
    }
}

const std::vector<std::pair<std::string, Bytes>>& banks() {
    static const std::vector<std::pair<std::string, Bytes>> all = {
        {"named", bankOf({{0, 0, 80, "Lead1"}, {2, 3, 63, "Low"}, {1, 0, 64, "High"}}, "Bank")},
        {"drums", bankOf({{0, 1, 0, "Kit", true}, {5, 0, 127, "Last"}})},
    };
    return all;
}

TEST(DlsBankInterop, OutsideReadersSeeWhatWeWrite) {
    const std::filesystem::path folder = testFolder("interop");
    for (const auto& [name, bytes] : banks()) {
        for (const bool keepLocales : {true, false}) {
            SCOPED_TRACE(name + (keepLocales ? ", locales kept" : ", bank rule"));
            DlsBank bank(bytes);
            ASSERT_TRUE(bank.parse(keepLocales));
            Bytes written;
            bank.write(written);
            const auto path = folder / (name + (keepLocales ? "-kept.dls" : "-moved.dls"));
            writeFile(path, written);

            std::vector<Node> ours = {{-1, "RIFF(DLS )", 0}};
            walk(bank.children, 0, ours);
            // The root's size leaves out the 12 bytes of "RIFF", the size field and the form type,
            // just as walk() leaves out the type of a list.
            ours[0].size = written.size() - 12;
            const std::vector<Node> theirs = rifftree(path);
            EXPECT_EQ(theirs, ours);
            std::vector<Node> top = theirs;
            top.erase(top.begin());
            expectSizesAddUp(top);

            // The bank is MSB * 128 + LSB, so "Low" with its own locale 2/3 is expected in bank
            // 259.
            std::vector<DumpedInstrument> expected;
            for (std::size_t i = 0; i < bank.instrumentCount(); ++i)
                expected.push_back({bank.instrumentName(i), bank.bankMsb(i) * 128 + bank.bankLsb(i),
                                    static_cast<int>(bank.program(i))});
            EXPECT_EQ(dlsdump(path), expected);
            // The bank rule has moved "Low" from 2/3 to 6/0 (6 * 128 = 768) and "High" from 1/0 to
            // 7/0 (896), without changing their order in the file.
            if (!keepLocales && name == "named") {
                EXPECT_EQ(expected[1].bank, 768);
                EXPECT_EQ(expected[2].bank, 896);
            }
        }
    }
}

TEST(DlsBankInterop, BanksNumberedByOkPlayInFluidSynth) {
    const std::filesystem::path folder = testFolder("interop-ok");
    std::vector<std::unique_ptr<KelDlsEntry>> entries;
    ScriptedUi ui;
    DlsConfiguration dialog(entries, ui);
    for (const auto& [name, bytes] : banks()) ASSERT_TRUE(dialog.addBank(bytes, name));
    dialog.ok();
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : entries) {
        // An entry's data is the numbered image, in which the instruments of both files share one
        // run of programs, 0 to 4.
        paths.push_back(folder / (entry->name + ".dls"));
        writeFile(paths.back(), entry->data);
    }
    const int count = static_cast<int>(dialog.numbering().entries.size());
    ASSERT_EQ(count, 5);
    const std::vector<double> levels = noteLevels(paths, count, folder);
    // Fatal, because the loop below indexes levels by program.
    ASSERT_EQ(levels.size(), 5u);
    for (int p = 0; p < count; ++p) EXPECT_GT(levels[static_cast<std::size_t>(p)], 0.001) << "program " << p;
}

}  // namespace
}  // namespace kel::forge::dls::test
