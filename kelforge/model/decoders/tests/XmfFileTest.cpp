// The XMF reader over files written by make_xmf.py: header versions, songs and banks read back
// byte for byte with their names, the binding of banks to the songs of their folder, and the
// cursors the MIDI maker walks.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "XmfFixtures.h"
#include "kelforgedecoders/XmfFile.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/Tools.h"

namespace kel::forge::test::xmf_file_test {
namespace {

// A macro and not a function, since GTEST_SKIP returns from the function it stands in: in a helper
// it would end only the helper, and the test would go on without python3.
#define REQUIRE_PYTHON() \
    if (!XmfWriter::available()) GTEST_SKIP() << "python3 is not installed"

XmfBytes bytesOf(std::span<const std::uint8_t> span) {
    return XmfBytes(span.begin(), span.end());
}

XmfBytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return XmfBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small SMF written by csvmidi; empty without it.
XmfBytes csvSong(int key) {
    const std::string csvmidi = kel::testsupport::findProgram("csvmidi");
    if (csvmidi.empty()) return {};
    const auto dir = std::filesystem::temp_directory_path();
    const auto csv = dir / ("kel-xmf-song-" + std::to_string(key) + ".csv");
    const auto mid = dir / ("kel-xmf-song-" + std::to_string(key) + ".mid");
    // The stream is a temporary, so the CSV is flushed and closed at the end of this statement,
    // before csvmidi opens it.
    std::ofstream(csv) << "0, 0, Header, 1, 2, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n2, 0, Note_on_c, 0, "
                       << key << ", 100\n2, 480, Note_off_c, 0, " << key
                       << ", 0\n2, 480, End_track\n0, 0, End_of_file\n";
    const auto result = kel::testsupport::runTool({csvmidi, csv.string(), mid.string()});
    // A failed run gives the same empty answer as a missing csvmidi, so the caller has one case to
    // check. The bytes are read before both files are removed.
    XmfBytes bytes = result.exitCode == 0 ? readFile(mid) : XmfBytes{};
    std::filesystem::remove(csv);
    std::filesystem::remove(mid);
    return bytes;
}

std::vector<std::filesystem::path> realSongs() {
    std::vector<std::filesystem::path> songs;
    for (const char* folder : {"/usr/share/games/openttd/baseset/openmsx", "/usr/share/planetblupi/music"}) {
        // With the error code a folder that isn't there gives an empty loop instead of an
        // exception, so the song packages stay optional.
        std::error_code error;
        for (const auto& item : std::filesystem::directory_iterator(folder, error))
            if (item.path().extension() == ".mid") songs.push_back(item.path());
    }
    // Directory order is unspecified; sorting makes a caller that takes the first few songs take
    // the same ones on each run.
    std::ranges::sort(songs);
    return songs;
}

// Program and length make the banks differ from one another, so that a comparison of bytes also
// tells which bank was read.
XmfBytes bank(std::uint32_t program, int length = 300) {
    return kel::testsupport::writeDlsBank(
        kel::testsupport::bankOf(kel::testsupport::sineWave(length, 3), program));
}

// The banks bound to each song, by name, through the cursors.
std::map<std::string, std::vector<std::string>> bindings(XmfFile& xmf) {
    std::map<std::string, std::vector<std::string>> out;
    if (!xmf.firstNode()) return out;
    // Counts along with the song cursor, because getNodeName() answers for the bank and not for
    // the song. This relies on midiItems() being in the order nextMidiNode() walks.
    std::size_t song = 0;
    do {
        // Looking the song up creates its entry, so a song without banks is in the result with an
        // empty list. Songs of one name would share an entry, so the specs give each its own.
        auto& banks = out[xmf.midiItems()[song++].name];
        // In a do-while, continue goes to the condition, so nextMidiNode() still moves on to the
        // next song.
        if (xmf.countChildren() == 0) continue;
        EXPECT_TRUE(xmf.firstChild());
        do {
            std::string name;
            xmf.getNodeName(name);
            banks.push_back(name);
        } while (xmf.nextNode());
    } while (xmf.nextMidiNode());
    return out;
}

TEST(XmfFile, HeadersOfVersion100And200AreReadOthersRefused) {
    REQUIRE_PYTHON();
    XmfWriter w;
    // Only the 14 bytes of an SMF header: length 6, format 0, one track, 0x01e0 = 480 ticks to the
    // quarter note. No track follows, so the test also shows that the reader hands a leaf's
    // contents over without asking for a complete song.
    const XmfBytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xe0};
    const std::string root = xmfFolder({xmfLeaf(w, 0, song, R"({"4": "song"})")});
    struct Case {
        std::string version;
        bool read;
    };
    // "1x00" is read like "1.00": the character between the digits isn't compared, while a change
    // in any of the digits, as in "1.10" or "2.01", is refused.
    for (const Case& c : {Case{"2.00", true}, Case{"1.00", true}, Case{"1x00", true}, Case{"3.00", false},
                          Case{"1.10", false}, Case{"2.01", false}, Case{"0.00", false}}) {
        SCOPED_TRACE(c.version);
        const XmfBytes file = w.make(xmfSpec(root, c.version));
        ASSERT_FALSE(file.empty());
        XmfFile xmf;
        EXPECT_EQ(XmfFile::isXmf(file), c.read);
        EXPECT_EQ(xmf.parse(file), c.read);
        // A refused file has to leave no songs behind. The assertion also guards the index 0 used
        // below.
        ASSERT_EQ(xmf.countNodes(), c.read ? 1u : 0u);
        if (c.read) {
            EXPECT_EQ(bytesOf(xmf.midiItems()[0].contents), song);
            EXPECT_EQ(xmf.midiItems()[0].name, "song");
        }
    }
    // A 2.00 header's 8 bytes of file type and revision are not tree fields: read from offset 8
    // they would give other offsets.
    XmfBytes file = w.make(xmfSpec(root, "2.00"));
    // Byte 4 is the first one after "XMF_", so "2.00" becomes "1.00" while the rest of the file
    // keeps the 2.00 layout.
    file[4] = '1';
    XmfFile xmf;
    // Refusing the file and finding no song in it are both accepted, as the shifted bytes may
    // still look like a tree.
    EXPECT_TRUE(!xmf.parse(file) || xmf.countNodes() == 0);
    // Nothing at all, the magic alone, a full version with no tree after it, and a foreign magic.
    // Either check may do the refusing: the header with nothing behind it can pass isXmf() as long
    // as parse() then says no.
    for (const XmfBytes& bad :
         {XmfBytes{}, XmfBytes{'X', 'M', 'F', '_'}, XmfBytes{'X', 'M', 'F', '_', '2', '.', '0', '0'},
          XmfBytes{'R', 'I', 'F', 'F', '1', '.', '0', '0', 0, 0, 0, 0}})
        EXPECT_FALSE(XmfFile::isXmf(bad) && xmf.parse(bad));
}

TEST(XmfFile, SongsAndBanksReadBackByteForByteWithTheirNames) {
    REQUIRE_PYTHON();
    XmfWriter w;
    std::vector<XmfBytes> songs;
    for (const auto& path : realSongs()) {
        songs.push_back(readFile(path));
        // Two real songs at most; with the one from csvmidi that makes three, enough to use each
        // of the three name fields.
        if (songs.size() == 2) break;
    }
    const XmfBytes written = csvSong(60);
    if (!written.empty()) songs.push_back(written);
    if (songs.empty()) GTEST_SKIP() << "neither csvmidi nor the song packages are installed";
    const std::vector<XmfBytes> banks = {bank(0), bank(5, 2000), bank(9)};
    // Every resource format of songs and banks, and each name field, in nested folders.
    std::vector<std::string> nodes;
    std::vector<std::string> songNames;
    // Formats alternate between 0 and 1 and fields go round 4, 1, 8: song 1 is format 1 named by
    // field 1, song 2 is format 0 named by field 8.
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const std::string name = "song " + std::to_string(i);
        const std::string field = i % 3 == 0 ? "4" : i % 3 == 1 ? "1" : "8";
        nodes.push_back(
            xmfLeaf(w, static_cast<int>(i % 2), songs[i], "{\"" + field + "\": \"" + name + "\"}"));
        songNames.push_back(name);
    }
    const std::vector<std::string> bankNames = {"piano.dls", "Strings", "drums"};
    // The first bank carries both field 4 and field 8, and the expected "piano.dls" shows that 4
    // wins.
    std::vector<std::string> bankNodes = {xmfLeaf(w, 2, banks[0], R"({"4": "piano.dls", "8": "title"})"),
                                          xmfLeaf(w, 3, banks[1], R"({"1": "Strings"})"),
                                          xmfLeaf(w, 5, banks[2], R"({"8": "drums"})")};
    // With a single song the second folder has no children, which the reader has to accept as
    // well.
    const std::string root =
        xmfFolder({xmfFolder({nodes[0], xmfFolder({bankNodes[0], bankNodes[1]})}),
                   xmfFolder(std::vector<std::string>(nodes.begin() + 1, nodes.end())), bankNodes[2]});
    for (const std::string version : {"1.00", "2.00"}) {
        SCOPED_TRACE(version);
        const XmfBytes file = w.make(xmfSpec(root, version));
        XmfFile xmf;
        ASSERT_TRUE(xmf.parse(file));
        ASSERT_EQ(xmf.countNodes(), songs.size());
        ASSERT_EQ(xmf.dlsItems().size(), banks.size());
        for (std::size_t i = 0; i < banks.size(); ++i) {
            EXPECT_EQ(bytesOf(xmf.dlsItems()[i].contents), banks[i]);
            EXPECT_EQ(xmf.dlsItems()[i].name, bankNames[i]);
        }
        ASSERT_TRUE(xmf.firstNode());
        for (std::size_t i = 0; i < songs.size(); ++i) {
            XmfBytes got;
            xmf.getNodeData(got);
            EXPECT_EQ(got, songs[i]) << "song " << i;
            EXPECT_EQ(xmf.midiItems()[i].name, songNames[i]);
            // The first song's folder holds the first two banks; the bank at the top goes to all.
            const std::size_t expected = i == 0 ? 3 : 1;
            ASSERT_EQ(xmf.countChildren(), expected);
            XmfBytes bankBytes;
            xmf.getCurrentData(bankBytes);
            // Moving to a song also puts the bank cursor on that song's first bank, so no
            // firstChild() is needed before getCurrentData().
            EXPECT_EQ(bankBytes, banks[i == 0 ? 0 : 2]);
            // This check is also the step to the next song, so it has to come after everything
            // asked about the current one. For the last song it must answer false.
            EXPECT_EQ(xmf.nextMidiNode(), i + 1 < songs.size());
        }
    }
}

TEST(XmfFile, NamesComeFromFields4Then1Then8ElseTheNodeNumber) {
    REQUIRE_PYTHON();
    XmfWriter w;
    const XmfBytes data = {1, 2, 3};
    struct Case {
        std::string fields;  // extra JSON members of the named leaf
        std::string name;
    };
    // A field that is empty, or whose strings are in a format not taken as text, counts as absent
    // and the search goes on: an empty 4 gives way to "one", and with nothing left the song is
    // named by its kind and node number.
    const std::vector<Case> cases = {
        {R"("names": {"4": "four", "1": "one", "8": "eight"})", "four"},
        {R"("names": {"1": "one", "8": "eight"})", "one"},
        {R"("names": {"8": "eight"})", "eight"},
        {R"("names": {"4": "", "1": "one"})", "one"},
        {R"("names": {"4": "four"}, "string_format": 2)", "Vorsyn #3"},
        {R"("names": {}, "file_type_field": true, "text_fields": [["4", [0, 120, 0]]])", "Vorsyn #3"},
        {R"("names": {"1": "one"}, "international": [[4, [0, 120, 0]]])", "one"},
        {R"("names": {"1": "one"}, "unpackers": [1, 2, 3, 4])", "one"},
        {R"("names": {})", "Vorsyn #3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // Put together by hand because xmfLeaf() writes only the names, while these cases add
        // other members to the leaf.
        const std::string leaf = "{\"format\": 1, \"file\": " + w.file(data) + ", " + c.fields + "}";
        // Node 1 the root, node 2 a nameless bank, node 3 the song.
        const XmfBytes file = w.make(xmfSpec(xmfFolder({xmfLeaf(w, 4, data), leaf})));
        XmfFile xmf;
        ASSERT_TRUE(xmf.parse(file));
        ASSERT_EQ(xmf.countNodes(), 1u);
        EXPECT_EQ(xmf.midiItems()[0].name, c.name);
        ASSERT_EQ(xmf.dlsItems().size(), 1u);
        EXPECT_EQ(xmf.dlsItems()[0].name, "DLS #2");
        EXPECT_EQ(bytesOf(xmf.midiItems()[0].contents), data);

        // The player control's converter names them "Node" and the number, whatever their kind.
        XmfFile converted;
        converted.nameUnnamedNodes(XmfFile::UnnamedNodes::Node);
        ASSERT_TRUE(converted.parse(file));
        // Only the fallback changes: "Vorsyn #3" turns into "Node3", but a name such as "four"
        // that stands in the file is kept.
        EXPECT_EQ(converted.midiItems()[0].name, c.name == "Vorsyn #3" ? "Node3" : c.name);
        EXPECT_EQ(converted.dlsItems()[0].name, "Node2");
    }
}

TEST(XmfFile, BanksBindToTheSongsOfTheDeepestFolderHoldingBoth) {
    REQUIRE_PYTHON();
    XmfWriter w;
    // Songs and banks have the same two bytes, so only the resource format tells them apart.
    const XmfBytes data = {9, 9};
    auto song = [&](const std::string& name) { return xmfLeaf(w, 0, data, "{\"4\": \"" + name + "\"}"); };
    auto bankNode = [&](const std::string& name, int format = 2) {
        return xmfLeaf(w, format, data, "{\"4\": \"" + name + "\"}");
    };
    // Wraps the node in that many more folders, each with it as the only child.
    auto deep = [&](const std::string& node, int levels) {
        std::string out = node;
        for (int i = 0; i < levels; ++i) out = xmfFolder({out});
        return out;
    };
    using Bound = std::map<std::string, std::vector<std::string>>;
    struct Case {
        std::string what;
        std::string root;
        Bound bound;
    };
    // A bank climbs from its own folder until one holds a song, at any depth, and goes to all
    // songs in there. In "a song after a folder" X stops at the inner folder, so A gets it and B
    // gets none; in "a bank above the songs' folders" that folder is the root, so both get X.
    const std::vector<Case> cases = {
        {"one folder, two songs, one bank", xmfFolder({song("A"), song("B"), bankNode("X")}),
         Bound{{"A", {"X"}}, {"B", {"X"}}}},
        {"two folders of a song and a bank",
         xmfFolder({xmfFolder({song("A"), bankNode("X")}), xmfFolder({song("B"), bankNode("Y")})}),
         Bound{{"A", {"X"}}, {"B", {"Y"}}}},
        {"three levels deep",
         xmfFolder({deep(xmfFolder({song("A"), bankNode("X")}), 2),
                    deep(xmfFolder({bankNode("Y"), song("B")}), 2)}),
         Bound{{"A", {"X"}}, {"B", {"Y"}}}},
        {"a song after a folder", xmfFolder({xmfFolder({song("A"), bankNode("X")}), song("B")}),
         Bound{{"A", {"X"}}, {"B", {}}}},
        {"a bank above the songs' folders",
         xmfFolder({xmfFolder({song("A")}), xmfFolder({song("B")}), bankNode("X")}),
         Bound{{"A", {"X"}}, {"B", {"X"}}}},
        {"banks in the order met", xmfFolder({bankNode("X", 5), song("A"), bankNode("Y", 3)}),
         Bound{{"A", {"X", "Y"}}}},
        {"a bank in a folder without songs", xmfFolder({song("A"), xmfFolder({bankNode("X")})}),
         Bound{{"A", {"X"}}}},
        {"reference type 2 and format 6 give nothing",
         xmfFolder({song("A"), "{\"format\": 2, \"reference\": 2, \"bytes\": [1], \"names\": {\"4\": \"R\"}}",
                    bankNode("S", 6)}),
         Bound{{"A", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const XmfBytes file = w.make(xmfSpec(c.root));
        ASSERT_FALSE(file.empty());
        XmfFile xmf;
        ASSERT_TRUE(xmf.parse(file));
        // Whole maps are compared, so a song too many or banks in another order fail as well as a
        // missing bank.
        EXPECT_EQ(bindings(xmf), c.bound);
    }
}

TEST(XmfFile, CursorsStayOnTheirLastItemAndAnswerEmptyWithoutOne) {
    REQUIRE_PYTHON();
    XmfWriter w;
    XmfFile xmf;
    // Both start filled, so the checks below see that the getters empty them and don't just leave
    // them alone.
    XmfBytes out = {1};
    std::string name = "x";
    // Before any file.
    EXPECT_FALSE(xmf.firstNode());
    EXPECT_FALSE(xmf.nextMidiNode());
    EXPECT_EQ(xmf.countChildren(), 0u);
    EXPECT_FALSE(xmf.firstChild());
    EXPECT_FALSE(xmf.nextNode());
    xmf.getNodeData(out);
    EXPECT_TRUE(out.empty());
    xmf.getNodeName(name);
    EXPECT_TRUE(name.empty());

    // All four leaves lie in one folder, so x and y are bound to both songs although x stands
    // before b and y after it.
    const XmfBytes a = {1}, b = {2}, x = {3}, y = {4};
    ASSERT_TRUE(xmf.parse(w.make(
        xmfSpec(xmfFolder({xmfLeaf(w, 0, a), xmfLeaf(w, 2, x), xmfLeaf(w, 1, b), xmfLeaf(w, 2, y)})))));
    ASSERT_TRUE(xmf.firstNode());
    xmf.getCurrentData(out);
    EXPECT_EQ(out, x);
    EXPECT_TRUE(xmf.nextNode());
    EXPECT_FALSE(xmf.nextNode());
    xmf.getCurrentData(out);
    EXPECT_EQ(out, y) << "a refused step moved the bank";
    // firstChild() goes back to the first bank from wherever the cursor is.
    EXPECT_TRUE(xmf.firstChild());
    xmf.getCurrentData(out);
    EXPECT_EQ(out, x);
    ASSERT_TRUE(xmf.nextMidiNode());
    EXPECT_FALSE(xmf.nextMidiNode());
    xmf.getNodeData(out);
    EXPECT_EQ(out, b) << "a refused step moved the song";
    xmf.getNodeName(name);
    // Numbers count every node in file order: root 1, a 2, x 3, b 4, y 5. The name is that of bank
    // x, not of the song the cursor is on.
    EXPECT_EQ(name, "DLS #3");

    // A file without songs, then clear().
    ASSERT_TRUE(xmf.parse(w.make(xmfSpec(xmfFolder({xmfLeaf(w, 2, x)})))));
    // The same object has parsed a second file: the two songs of the first are gone, not added to.
    EXPECT_EQ(xmf.countNodes(), 0u);
    EXPECT_FALSE(xmf.firstNode());
    // A bank with no song to bind to is still listed in dlsItems(), though no cursor reaches it.
    EXPECT_EQ(xmf.dlsItems().size(), 1u);
    xmf.clear();
    EXPECT_TRUE(xmf.dlsItems().empty());
    EXPECT_EQ(xmf.countChildren(), 0u);
}

}  // namespace
}  // namespace kel::forge::test::xmf_file_test
