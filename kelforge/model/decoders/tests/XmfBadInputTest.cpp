// The XMF reader over damaged files: every offset, length and number read from the file stays
// inside the data, a damaged tree ends the walk there and keeps what was read before, and nothing
// loops or recurses without end. Run under the sanitize preset, the files are exactly as long as
// their bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XmfFixtures.h"
#include "kelforgedecoders/XmfFile.h"
#include "testsupport/DlsWriter.h"

namespace kel::forge::test::xmf_bad_input_test {
namespace {

using Bytes = XmfBytes;

Bytes vlq(std::uint64_t value) {
    Bytes out = {static_cast<std::uint8_t>(value & 0x7f)};
    while (value >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7f)));
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Node lengths written by hand (one-byte lengths where they fit): node length, item count, header
// length, metadata, no unpackers, reference type 1, contents.
Bytes node(std::size_t items, const Bytes& meta, const Bytes& contents) {
    const Bytes rest = cat({vlq(meta.size()), meta, vlq(0)});
    std::size_t header = 0;
    std::size_t total = 0;
    for (;;) {
        const std::size_t h = vlq(total).size() + vlq(items).size() + vlq(header).size() + rest.size();
        const std::size_t t = h + 1 + contents.size();
        if (h == header && t == total)
            return cat({vlq(total), vlq(items), vlq(header), rest, vlq(1), contents});
        header = h;
        total = t;
    }
}

Bytes field(std::uint32_t number, const Bytes& contents) {
    return cat({vlq(0), vlq(number), vlq(0), vlq(contents.size()), contents});
}

Bytes song(const Bytes& contents, const std::string& name = "") {
    Bytes meta = field(3, cat({vlq(0), vlq(1)}));
    if (!name.empty()) meta = cat({meta, field(4, cat({vlq(0), Bytes(name.begin(), name.end()), Bytes{0}}))});
    return node(0, meta, contents);
}

Bytes folder(std::initializer_list<Bytes> children) {
    return node(children.size(), {}, cat(children));
}

// A 1.00 file over a tree.
Bytes file(const Bytes& tree) {
    const Bytes head = {'X', 'M', 'F', '_', '1', '.', '0', '0'};
    for (std::size_t start = head.size() + 4;;) {
        const Bytes fields = cat({vlq(start + tree.size()), vlq(0), vlq(start), vlq(start + tree.size())});
        if (head.size() + fields.size() == start) return cat({head, fields, tree});
        start = head.size() + fields.size();
    }
}

std::vector<std::string> songNames(const XmfFile& xmf) {
    std::vector<std::string> out;
    for (const auto& item : xmf.midiItems()) out.push_back(item.name);
    return out;
}

TEST(XmfBadInput, DamagedTreesEndTheWalkKeepingWhatWasRead) {
    const Bytes good = song({1, 2, 3}, "good");
    struct Case {
        std::string what;
        Bytes bytes;
        bool parses;
        std::vector<std::string> songs;
    };
    // A node of length 0 would be read again and again.
    const Bytes zeroLength = {0, 0, 3, 0, 0, 1};
    // 2^32: one more than 32 bits hold.
    const Bytes tooBig = {0x90, 0x80, 0x80, 0x80, 0x00};
    const Bytes headerOnly = {'X', 'M', 'F', '_', '1', '.', '0', '0'};
    Bytes longName = song({7}, "name");
    // The name's zero byte becomes a letter: the name ends with its field.
    longName[std::string(longName.begin(), longName.end()).find("name") + 4] = 'Z';
    const std::vector<Case> cases = {
        {"node length 0", file(folder({good, zeroLength, song({4}, "after")})), true, {"good"}},
        {"node length past the end", file(folder({good, cat({vlq(200), Bytes{0, 3, 0, 0, 1}})})), true, {"good"}},
        {"node length of more than 32 bits", file(folder({good, cat({tooBig, Bytes{0, 3, 0, 0, 1}})})), true, {"good"}},
        {"node length running past the end", file(cat({folder({good}), Bytes{0x81, 0x80}})), true, {"good"}},
        {"header length past the node", file(folder({good, Bytes{6, 0, 9, 0, 0, 1}})), true, {"good"}},
        {"header length inside the lengths", file(folder({good, Bytes{6, 0, 1, 0, 0, 1}})), true, {"good"}},
        {"metadata past the header", file(folder({good, Bytes{8, 0, 5, 9, 0, 1, 1, 1}})), true, {"good"}},
        {"field longer than the metadata",
         file(folder({good, node(0, Bytes{0, 3, 0, 40, 0, 1}, Bytes{1})})), true, {"good"}},
        {"unpackers past the header", file(folder({good, Bytes{8, 0, 5, 0, 9, 1, 1, 1}})), true, {"good"}},
        {"name without its zero byte", file(folder({longName, good})), true, {"nameZ", "good"}},
        {"field count of 2^28 in the types table",
         cat({headerOnly, vlq(100), vlq(9), vlq(1u << 28), Bytes{0, 1, 0}}), false, {}},
        {"types table running past the end", cat({headerOnly, vlq(100), vlq(9), vlq(3)}), false, {}},
        {"tree start of more than 32 bits", cat({headerOnly, vlq(1), vlq(0), tooBig, vlq(1)}), false, {}},
        {"tree end past the data", [&] {
             Bytes f = file(folder({good}));
             f[11] = 0x7f;  // tree end
             return f;
         }(), true, {"good"}},
        {"international versions past the metadata",
         file(folder({good, node(0, Bytes{0, 4, 1, 50}, Bytes{1})})), true, {"good"}},
        {"text identifier past the metadata", file(folder({good, node(0, Bytes{60, 'a'}, Bytes{1})})), true,
         {"good"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes exact = c.bytes;  // a heap block of exactly the file's bytes
        XmfFile xmf;
        EXPECT_EQ(xmf.parse(exact), c.parses);
        EXPECT_EQ(songNames(xmf), c.songs);
    }
}

TEST(XmfBadInput, DeepFoldersEndTheWalkAtTheLimit) {
    // 10,000 folders in one another, a song at the bottom, a song before them.
    Bytes nested = song({5}, "deep");
    for (int i = 0; i < 10000; ++i) nested = node(1, {}, nested);
    XmfFile xmf;
    ASSERT_TRUE(xmf.parse(file(folder({song({1}, "first"), nested}))));
    EXPECT_EQ(songNames(xmf), std::vector<std::string>{"first"});

    // 63 folders below the root still hold a song; one more does not.
    for (const int levels : {62, 63, 64}) {
        Bytes inner = song({5}, "inner");
        for (int i = 0; i < levels; ++i) inner = node(1, {}, inner);
        ASSERT_TRUE(xmf.parse(file(folder({inner}))));
        EXPECT_EQ(xmf.countNodes(), levels < 64 ? 1u : 0u) << levels;
    }
}

TEST(XmfBadInput, ManySongsAndBanksSideBySideKeepNoListOfEveryPair) {
    // 30,000 songs and 30,000 banks in one folder: every bank goes with every song, 900 million
    // pairs that are put together one song at a time.
    const Bytes songNode = song({1});
    const Bytes bankNode = node(0, field(3, cat({vlq(0), vlq(2)})), {2});
    Bytes children;
    for (int i = 0; i < 30000; ++i) {
        children.insert(children.end(), songNode.begin(), songNode.end());
        children.insert(children.end(), bankNode.begin(), bankNode.end());
    }
    XmfFile xmf;
    ASSERT_TRUE(xmf.parse(file(node(60000, {}, children))));
    ASSERT_EQ(xmf.countNodes(), 30000u);
    ASSERT_TRUE(xmf.firstNode());
    EXPECT_EQ(xmf.countChildren(), 30000u);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(xmf.nextMidiNode());
    EXPECT_EQ(xmf.countChildren(), 30000u);
    EXPECT_TRUE(xmf.nextNode());
    EXPECT_EQ(xmf.currentBank(), &xmf.dlsItems()[1]);
}

TEST(XmfBadInput, EveryFixtureCutAtEveryByteReadsAPrefixOfItsItems) {
    if (!XmfWriter::available()) GTEST_SKIP() << "python3 is not installed";
    XmfWriter w;
    const Bytes songBytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x60};
    const Bytes bankBytes =
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(40, 1, 8)));
    const std::vector<std::string> specs = {
        xmfSpec(xmfFolder({xmfLeaf(w, 0, songBytes, R"({"4": "a"})"),
                           xmfFolder({xmfLeaf(w, 2, bankBytes, R"({"1": "b"})"), xmfLeaf(w, 1, songBytes)})}),
                "2.00"),
        xmfSpec(xmfFolder({xmfLeaf(w, 5, bankBytes), xmfLeaf(w, 0, songBytes, R"({"8": "c"})")}), "1.00"),
        R"({"version": "2.00", "mdt": [[4, [1, 2]], [1, []]], "root": )" +
            xmfFolder(
                {"{\"format\": 0, \"bytes\": [1, 2], \"file_type_field\": true, \"international\": [[1, [0, "
                 "65, 0]]], \"text_fields\": [[\"id\", [0, 66, 0]]], \"unpackers\": [3, 3]}"}) +
            "}",
    };
    for (const std::string& spec : specs) {
        const Bytes whole = w.make(spec);
        ASSERT_FALSE(whole.empty());
        XmfFile full;
        ASSERT_TRUE(full.parse(whole));
        for (std::size_t length = 0; length < whole.size(); ++length) {
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
            XmfFile xmf;
            if (!xmf.parse(cut)) continue;
            using List = const std::vector<XmfItem>& (XmfFile::*)() const;
            for (const List list : {List{&XmfFile::midiItems}, List{&XmfFile::dlsItems}}) {
                const auto& got = (xmf.*list)();
                const auto& all = (full.*list)();
                ASSERT_LE(got.size(), all.size()) << length;
                for (std::size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].name, all[i].name) << length;
                    EXPECT_TRUE(std::ranges::equal(got[i].contents, all[i].contents)) << length;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kel::forge::test::xmf_bad_input_test
