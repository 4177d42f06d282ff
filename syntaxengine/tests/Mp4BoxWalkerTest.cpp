/*
 * Checks the box walker and mp4ChildBoxes against files built byte by byte and against files
 * ffmpeg makes. box, stsd, movie and file nest payloads into a small known movie; the malformed
 * cases then overwrite a size field or cut the data and state what isValid and isFound must say.
 * The interop tests get their files from makeBoxFile, compare the walked boxes with
 * AtomicParsley's listing and rewrite the data to see what the walker accepts. The parameterized
 * tests fail without AtomicParsley, and without ffmpeg unless the media files exist already.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "MediaFiles.h"
#include "syntaxengine/Mp4BoxWalker.h"

using kel::syntaxengine::Mp4Box;
using kel::syntaxengine::Mp4BoxWalker;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low bytes of value, highest first: 36 in 4 bytes becomes 00 00 00 24 in hex. Higher
// bits that do not fit are dropped.
void putBigEndian(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The size counts the 8 header bytes, so a payload of 28 bytes is written with size 36. type must
// have four characters, as nothing here pads or checks it.
Bytes box(const std::string& type, const Bytes& payload) {
    Bytes out;
    putBigEndian(out, payload.size() + 8, 4);
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// stsd: version and flags, the entry count, then the entries.
Bytes stsd(const std::vector<Bytes>& entries) {
    Bytes payload = {0, 0, 0, 0};
    putBigEndian(payload, entries.size(), 4);
    return box("stsd", concat({payload, concat(entries)}));
}

// Built from the inside out, because a box's size is known once its payload is complete. The entry
// stands at depth 6, counted from moov at 0. Apart from the entry count, the leaf payloads are
// zeros.
Bytes movie(const std::string& entryType) {
    const Bytes entry = box(entryType, Bytes(28, 0));
    const Bytes stbl = box("stbl", concat({stsd({entry}), box("stts", Bytes(8, 0))}));
    const Bytes minf = box("minf", concat({box("smhd", Bytes(8, 0)), stbl}));
    const Bytes mdia = box("mdia", concat({box("mdhd", Bytes(24, 0)), minf}));
    const Bytes trak = box("trak", concat({box("tkhd", Bytes(84, 0)), mdia}));
    return box("moov", concat({box("mvhd", Bytes(100, 0)), trak}));
}

// The layout gives fixed offsets: ftyp takes bytes 0 to 15, moov starts at 16, trak at 132, stsd
// at 304, the entry at 320 and mdat at 372, with 420 bytes in all. Changing a payload above moves
// them; the tests ask offsetOf instead of holding the numbers.
Bytes file(const std::string& entryType) {
    return concat(
        {box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0}), movie(entryType), box("mdat", Bytes(40, 0x55))});
}

// Overwrites four bytes in place, so the enclosing boxes keep their old sizes; offset + 4 must not
// pass the end.
void putAt(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Where the first box of a type starts, as the walk saw it.
std::uint64_t offsetOf(const Bytes& data, const std::string& type) {
    // Uses the walker under test, so the data must be walkable up to that box. A missing type
    // fails the test but goes on with 0.
    const Mp4BoxWalker walker(data);
    for (const Mp4Box& b : walker.boxes()) {
        if (b.type == type) return b.offset;
    }
    ADD_FAILURE() << "no " << type << " box walked";
    return 0;
}

// The last top-level box rewritten with size 0 (to the end) or with a 64-bit size.
Bytes lastBoxToEnd(Bytes data, std::uint64_t lastOffset) {
    putAt(data, lastOffset, 0);
    return data;
}
Bytes lastBoxLarge(const Bytes& data, std::uint64_t lastOffset) {
    // A 32-bit size of 1 announces a 64-bit size after the type, and the header grows from 8 to 16
    // bytes. For mdat in file the size goes from 48 to 56 and the data from 420 to 428 bytes.
    const std::uint64_t size = data.size() - lastOffset;
    Bytes out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(lastOffset));
    putBigEndian(out, 1, 4);
    out.insert(out.end(), data.begin() + lastOffset + 4, data.begin() + lastOffset + 8);
    putBigEndian(out, size + 8, 8);
    out.insert(out.end(), data.begin() + lastOffset + 8, data.end());
    return out;
}

TEST(Mp4BoxWalkerTest, EverySampleEntryTypeIsFound) {
    for (const char* type : {"mp4s", "mp4a", "mp4v", "samr", "sevc", "sdwa", "s263", "tx3g"}) {
        const Mp4BoxWalker walker(file(type));
        EXPECT_TRUE(walker.isFound()) << type;
        EXPECT_TRUE(walker.isValid()) << type;
    }
    // These files are well formed, yet isValid must be false too, because no known sample entry is
    // in them. The names also pin down letter case and the fourth character.
    for (const char* type : {"avc1", "MP4A", "mp4 "}) {
        const Mp4BoxWalker walker(file(type));
        EXPECT_FALSE(walker.isFound()) << type;
        EXPECT_FALSE(walker.isValid()) << type;
    }
}

TEST(Mp4BoxWalkerTest, WalksThePathFromMoovToTheEntry) {
    const Mp4BoxWalker walker(file("mp4a"));
    std::vector<std::tuple<std::string, int>> path;
    for (const Mp4Box& b : walker.boxes()) path.emplace_back(b.type, b.depth);
    // stts follows stsd in the file but is not expected: after the entry the walk leaves the movie
    // and goes on with the next top-level box.
    const std::vector<std::tuple<std::string, int>> expected = {
        {"ftyp", 0}, {"moov", 0}, {"mvhd", 1}, {"trak", 1}, {"tkhd", 2}, {"mdia", 2}, {"mdhd", 3},
        {"minf", 3}, {"smhd", 4}, {"stbl", 4}, {"stsd", 5}, {"mp4a", 6}, {"mdat", 0}};
    EXPECT_EQ(path, expected);
}

TEST(Mp4BoxWalkerTest, MalformedBoxesEndTheWalkAsNotValid) {
    const Bytes good = file("mp4a");
    const std::uint64_t moov = offsetOf(good, "moov");
    const std::uint64_t trak = offsetOf(good, "trak");
    const std::uint64_t stsdAt = offsetOf(good, "stsd");
    const std::uint64_t entry = offsetOf(good, "mp4a");
    const std::uint64_t mdat = offsetOf(good, "mdat");

    // found says whether the entry is still reached despite the damage; it is compared only for
    // the cases that are not valid.
    struct Case {
        const char* name;
        Bytes data;
        bool valid;
        bool found;
    };
    std::vector<Case> cases;
    cases.push_back({"as made", good, true, true});
    cases.push_back({"last box to the end", lastBoxToEnd(good, mdat), true, true});
    cases.push_back({"last box with a 64-bit size", lastBoxLarge(good, mdat), true, true});
    {
        Bytes moovLast = concat({box("ftyp", Bytes(8, 0)), box("mdat", Bytes(16, 1)), movie("mp4a")});
        const std::uint64_t at = offsetOf(moovLast, "moov");
        cases.push_back({"movie last with size 0", lastBoxToEnd(moovLast, at), true, true});
        cases.push_back({"movie last with a 64-bit size", lastBoxLarge(moovLast, at), true, true});
    }
    {
        Bytes appended = good;
        // Read as a header, the first four bytes give a size of 16909060 where 12 bytes are left.
        // The movie lies before the tail, so the entry is still found.
        appended.insert(appended.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        cases.push_back({"bytes appended", appended, false, true});
        appended.resize(good.size() + 5);
        cases.push_back({"fewer than 8 bytes appended", appended, false, true});
    }
    cases.push_back({"no movie", concat({box("ftyp", Bytes(8, 0)), box("mdat", Bytes(8, 0))}), false, false});
    cases.push_back({"empty buffer", {}, false, false});
    for (std::uint32_t size : {0u, 1u, 4u, 7u}) {
        Bytes shortBox = good;
        putAt(shortBox, 0, size);
        // Size 0 makes ftyp swallow the file, size 1 reads a 64-bit size from ftyp's payload.
        cases.push_back({"first box size below its header", shortBox, false, false});
    }
    {
        Bytes over = good;
        putAt(over, mdat, static_cast<std::uint32_t>(good.size() - mdat + 1));
        cases.push_back({"last box one byte past the end", over, false, true});
        Bytes huge = good;
        putAt(huge, mdat, 1);
        Bytes large = lastBoxLarge(good, mdat);
        // An end computed as offset plus size would wrap around to 371, inside the data; comparing
        // the size with the bytes left avoids that.
        for (int i = 0; i < 8; ++i) large[mdat + 8 + i] = 0xFF;
        cases.push_back({"64-bit size of 2^64-1", large, false, true});
    }
    {
        Bytes truncated = good;
        truncated.resize(trak + 20);
        cases.push_back({"truncated inside the movie", truncated, false, false});
        truncated = good;
        truncated.resize(moov + 6);
        cases.push_back({"truncated inside a box header", truncated, false, false});
    }
    {
        Bytes tooLong = good;
        // From 132 a size of 420 ends at 552, while moov ends at 372.
        putAt(tooLong, trak, static_cast<std::uint32_t>(good.size()));
        cases.push_back({"trak past its parent", tooLong, false, false});
        Bytes tooShort = good;
        putAt(tooShort, trak, 3);
        cases.push_back({"trak below its header", tooShort, false, false});
        Bytes emptyEntry = good;
        putAt(emptyEntry, entry, 2);
        cases.push_back({"entry below its header", emptyEntry, false, false});
        Bytes shortStsd = good;
        // 12 bytes hold the header, version and flags but not the four-byte count.
        putAt(shortStsd, stsdAt, 12);
        cases.push_back({"stsd without its entry count", shortStsd, false, false});
    }
    for (const Case& c : cases) {
        const Mp4BoxWalker walker(c.data);
        EXPECT_EQ(walker.isValid(), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_EQ(walker.isFound(), c.found) << c.name;
        }
        // The walk always moves forward.
        std::uint64_t last = 0;
        int lastDepth = 0;
        for (const Mp4Box& b : walker.boxes()) {
            // A deeper box is a child and is passed over here; the others must not start before
            // the box listed just before them.
            if (b.depth <= lastDepth) {
                EXPECT_GE(b.offset, last) << c.name;
            }
            last = b.offset;
            lastDepth = b.depth;
        }
    }
}

// "Atom <type> @ <offset> of size: <size>, ends @ <end>" lines of "AtomicParsley FILE -T".
std::set<std::tuple<std::string, std::uint64_t, std::uint64_t>> atomicParsleyTree(const std::string& path) {
    std::set<std::tuple<std::string, std::uint64_t, std::uint64_t>> atoms;
    const std::string tool = syntaxtest::findProgram("AtomicParsley");
    if (tool.empty()) return atoms;
    const syntaxtest::ToolResult result = syntaxtest::runTool({tool, path, "-T"});
    std::istringstream lines(result.output);
    for (std::string text; std::getline(lines, text);) {
        const auto atom = text.find("Atom ");
        // A find that starts at npos gives npos again, so one missing mark shows in the check
        // below, whichever it is.
        const auto at = text.find(" @ ", atom);
        const auto size = text.find(" of size: ", at);
        const auto ends = text.find(", ends @", size);
        if (atom == std::string::npos || at == std::string::npos || size == std::string::npos ||
            ends == std::string::npos) {
            continue;
        }
        // The offsets skip the marks themselves, which are 5, 3 and 10 characters long: "Atom moov
        // @ 16 of size: 356, ends @ 372" gives moov, 16 and 356.
        atoms.emplace(text.substr(atom + 5, at - atom - 5), std::stoull(text.substr(at + 3, size - at - 3)),
                      std::stoull(text.substr(size + 10, ends - size - 10)));
    }
    return atoms;
}

struct MadeFile {
    const char* extension;
    const char* kind;
    bool faststart;
};

class Mp4InteropTest : public testing::TestWithParam<MadeFile> {};

TEST_P(Mp4InteropTest, FoundValidAndOnTheBoxesAtomicParsleyLists) {
    const MadeFile made = GetParam();
    const std::filesystem::path path =
        syntaxtest::makeBoxFile(syntaxtest::testMediaFolder(), made.extension, made.kind, made.faststart);
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the file";
    const Bytes data = syntaxtest::readFile(path);
    const Mp4BoxWalker walker(data);
    EXPECT_TRUE(walker.isFound());
    EXPECT_TRUE(walker.isValid());

    // Every box walked is one AtomicParsley lists, and the walk ends on moov/.../stsd/<entry>.
    const auto atoms = atomicParsleyTree(path.string());
    ASSERT_FALSE(atoms.empty()) << "AtomicParsley listed nothing";
    for (const Mp4Box& b : walker.boxes()) {
        EXPECT_TRUE(atoms.count({b.type, b.offset, b.size})) << b.type << " @ " << b.offset;
    }
    std::vector<std::string> chain;
    const Mp4Box* entry = nullptr;
    for (const Mp4Box& b : walker.boxes()) {
        // With moov at depth 0 the sample entry is at 6. The pointer goes into walker's list, so
        // walker must stay alive while it is used.
        if (b.depth == 6) entry = &b;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, made.kind);
    int depth = entry->depth;
    // Going backwards, the nearest earlier box one level up is the parent: entry, stsd, stbl and
    // so on to moov. A sibling before stbl is passed over, since depth has moved on to 3 by then.
    for (auto it = walker.boxes().rbegin(); it != walker.boxes().rend(); ++it) {
        if (it->depth == depth && it->offset <= entry->offset) {
            chain.insert(chain.begin(), it->type);
            --depth;
        }
    }
    EXPECT_EQ(chain, (std::vector<std::string>{"moov", "trak", "mdia", "minf", "stbl", "stsd", made.kind}));

    // Renamed entries of the other known types are found too; appended bytes spoil validity.
    for (const char* type : {"mp4s", "samr", "sevc", "sdwa"}) {
        Bytes renamed = data;
        std::copy(type, type + 4, renamed.begin() + static_cast<std::ptrdiff_t>(entry->offset + 4));
        const Mp4BoxWalker again(renamed);
        EXPECT_TRUE(again.isFound()) << type;
        EXPECT_TRUE(again.isValid()) << type;
    }
    Bytes appended = data;
    const std::string trailer = "trailing bytes after the last box";
    appended.insert(appended.end(), trailer.begin(), trailer.end());
    EXPECT_FALSE(Mp4BoxWalker(appended).isValid());
}

INSTANTIATE_TEST_SUITE_P(FfmpegFiles, Mp4InteropTest,
                         testing::Values(MadeFile{"m4a", "mp4a", false}, MadeFile{"m4a", "mp4a", true},
                                         MadeFile{"mp4", "mp4a", false}, MadeFile{"3gp", "mp4a", true},
                                         MadeFile{"mp4", "mp4v", false}, MadeFile{"mp4", "mp4v", true},
                                         MadeFile{"3gp", "s263", false}, MadeFile{"3gp", "s263", true},
                                         MadeFile{"mp4", "tx3g", false}, MadeFile{"mp4", "tx3g", true}),
                         [](const testing::TestParamInfo<MadeFile>& info) {
                             // GoogleTest wants names of letters, digits and underscores, with no
                             // two alike; one of these is mp4aInm4aFaststart.
                             return std::string(info.param.kind) + "In" + info.param.extension +
                                    (info.param.faststart ? "Faststart" : "");
                         });

TEST(Mp4InteropTest, LastBoxRewrittenStaysValid) {
    for (bool faststart : {false, true}) {
        const std::filesystem::path path =
            syntaxtest::makeBoxFile(syntaxtest::testMediaFolder(), "m4a", "mp4a", faststart);
        ASSERT_FALSE(path.empty());
        const Bytes data = syntaxtest::readFile(path);
        const Mp4BoxWalker walker(data);
        // Without faststart ffmpeg writes moov after the media data, so one round rewrites the
        // movie itself and the other a box that follows it.
        std::uint64_t last = 0;
        for (const Mp4Box& b : walker.boxes()) {
            if (b.depth == 0) last = b.offset;
        }
        EXPECT_TRUE(Mp4BoxWalker(lastBoxToEnd(data, last)).isValid()) << faststart;
        EXPECT_TRUE(Mp4BoxWalker(lastBoxLarge(data, last)).isValid()) << faststart;
        Bytes cut = data;
        cut.resize(data.size() - 3);
        EXPECT_FALSE(Mp4BoxWalker(cut).isValid()) << faststart;
    }
}

TEST(Mp4BoxWalkerTest, ChildBoxesFillTheirBufferOrSayWhereTheyStop) {
    using kel::syntaxengine::Mp4BoxFault;
    const Bytes good = file("mp4a");
    const std::uint64_t mdat = offsetOf(good, "mdat");
    struct Case {
        const char* name;
        Bytes data;
        Mp4BoxFault fault;
        std::vector<std::string> types;
    };
    // Ten bytes follow ftyp: size 1, the type and two of the eight bytes of the 64-bit size.
    Bytes largeCut = box("ftyp", Bytes(8, 0));
    putBigEndian(largeCut, 1, 4);
    largeCut.insert(largeCut.end(), {'m', 'd', 'a', 't', 0, 0});
    Bytes small = box("ftyp", Bytes(8, 0));
    // The 8 bytes are enough for a header, so the fault is the size of 7 and not a cut header.
    putBigEndian(small, 7, 4);
    small.insert(small.end(), {'f', 'r', 'e', 'e'});
    const std::vector<Case> cases = {
        {"empty", {}, Mp4BoxFault::None, {}},
        {"as made", good, Mp4BoxFault::None, {"ftyp", "moov", "mdat"}},
        {"last box to the end", lastBoxToEnd(good, mdat), Mp4BoxFault::None, {"ftyp", "moov", "mdat"}},
        {"last box with a 64-bit size",
         lastBoxLarge(good, mdat),
         Mp4BoxFault::None,
         {"ftyp", "moov", "mdat"}},
        {"a short tail", concat({box("ftyp", Bytes(8, 0)), Bytes(7, 0)}), Mp4BoxFault::HeaderCut, {"ftyp"}},
        {"a 64-bit size cut short", largeCut, Mp4BoxFault::LargeSizeCut, {"ftyp"}},
        {"a size below its header", small, Mp4BoxFault::Overrun, {"ftyp"}},
        {"cut inside the last box",
         Bytes(good.begin(), good.end() - 1),
         Mp4BoxFault::Overrun,
         {"ftyp", "moov"}},
    };
    for (const Case& c : cases) {
        // Boxes before the fault stay listed and the faulty one is left out, so a cut in mdat
        // leaves ftyp and moov.
        std::vector<kel::syntaxengine::Mp4BoxView> boxes;
        EXPECT_EQ(kel::syntaxengine::mp4ChildBoxes(c.data, boxes), c.fault) << c.name;
        std::vector<std::string> types;
        for (const auto& b : boxes) types.emplace_back(b.type);
        EXPECT_EQ(types, c.types) << c.name;
    }
    // The bodies are the bytes after each header (views into the data, which must outlive them).
    const Bytes large = lastBoxLarge(good, mdat);
    std::vector<kel::syntaxengine::Mp4BoxView> boxes;
    ASSERT_EQ(kel::syntaxengine::mp4ChildBoxes(large, boxes), Mp4BoxFault::None);
    // With the 16-byte header skipped 40 bytes are left; skipping 8 would put the 64-bit size at
    // the front of the body.
    EXPECT_EQ(Bytes(boxes.back().body.begin(), boxes.back().body.end()), Bytes(40, 0x55));
}

}  // namespace
