// The RIFF chunk view in memory and through a read function, over the cases its readers met
// one by one: pad bytes, odd sizes, sizes past the parent or the file, empty chunks, short
// tails and nesting past the cap; and the WAVE header writer against hand-written bytes and
// against sox.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/RiffChunk.h"
#include "base/WaveHeader.h"
#include "testsupport/Tools.h"

namespace {

using kel::base::readRiffChunkHeader;
using kel::base::RiffBytes;
using kel::base::RiffChunk;
using kel::base::RiffOverrun;
using Bytes = std::vector<std::uint8_t>;

// Lowest byte first, as RIFF stores sizes, so the helper does not depend on the byte order of the
// machine.
void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk as the bytes say it: `size` in the header, `data` after it (it may disagree).
Bytes chunk(const char* id, std::uint32_t size, const Bytes& data) {
    // Takes exactly four characters, so shorter names must be filled with spaces, as in "odd ".
    Bytes out(id, id + 4);
    // No pad byte is added here. A case that wants one puts it in `data`, which lets the tests
    // build odd chunks both with and without it.
    put32(out, size);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A "LIST" of `type` holding `body`, with the size it should have.
Bytes list(const char* type, const Bytes& body) {
    // The 4 is the form type, which counts as part of the list's data.
    return chunk("LIST", static_cast<std::uint32_t>(4 + body.size()), Bytes(type, type + 4) + body);
}

// `depth` lists, each the only child of the one before.
Bytes nested(int depth) {
    // Built from the inside out: depth 0 is the bare 10-byte leaf, depth 1 a list of size 14
    // around it, and so on.
    Bytes body = chunk("leaf", 2, {1, 2});
    for (int i = 0; i < depth; ++i) body = list("nest", body);
    return body;
}

// What the chunk at offset 0 must report. `dataSize` is the length of the view, which can be less
// than the size in the header, and `next` counts from the start of the parent.
struct Expected {
    std::string id;
    std::size_t dataSize;
    std::size_t next;
};

// An empty `refuse` or `clamp` means that no chunk may be found in that mode. `storedNext` is the
// same for both modes and stays 0 where neither finds a chunk, since it is not looked at then.
struct Case {
    const char* name;
    Bytes parent;
    std::optional<Expected> refuse;  // RiffOverrun::Refuse
    std::optional<Expected> clamp;   // RiffOverrun::Clamp
    std::size_t storedNext = 0;      // next() of a chunk stepped over as stored (RiffStep::AsStored)
};

// `next` is 8 header bytes plus the data plus a pad byte, but never past the parent: 3 data bytes
// give 12 with the pad byte present and 11 without it. Of a declared 100 bytes with 3 there,
// Refuse gives nothing and Clamp gives 3 bytes and a `next` of 11. Seven bytes cannot hold a
// header, so both modes give nothing.
std::vector<Case> cases() {
    return {
        {"even chunk", chunk("abcd", 4, {1, 2, 3, 4}) + chunk("next", 0, {}), Expected{"abcd", 4, 12},
         Expected{"abcd", 4, 12}, 12},
        {"odd chunk skips its pad byte", chunk("odd ", 3, {1, 2, 3, 0}) + chunk("next", 0, {}),
         Expected{"odd ", 3, 12}, Expected{"odd ", 3, 12}, 11},
        {"odd chunk without its pad byte at the end", chunk("odd ", 3, {1, 2, 3}), Expected{"odd ", 3, 11},
         Expected{"odd ", 3, 11}, 11},
        {"size 0", chunk("zero", 0, {}), Expected{"zero", 0, 8}, Expected{"zero", 0, 8}, 8},
        {"length past the file", chunk("long", 100, {1, 2, 3}), std::nullopt, Expected{"long", 3, 11}, 11},
        {"length at the 32-bit limit", chunk("huge", 0xFFFFFFFF, {1}), std::nullopt, Expected{"huge", 1, 9},
         9},
        {"header cut short", Bytes{'s', 'h', 'o', 'r', 't', 0, 0}, std::nullopt, std::nullopt},
        {"empty parent", Bytes{}, std::nullopt, std::nullopt},
    };
}

// Each case runs through the view once per overrun mode and then once through the stream reader,
// which is held to the `clamp` column.
TEST(RiffChunk, ReadsEachCaseAlikeInMemoryAndThroughAReadFunction) {
    for (const Case& c : cases()) {
        for (const RiffOverrun overrun : {RiffOverrun::Refuse, RiffOverrun::Clamp}) {
            const auto& expected = overrun == RiffOverrun::Refuse ? c.refuse : c.clamp;
            const auto found = RiffChunk::at(c.parent, 0, overrun);
            // Past this line and the next, both optionals hold a value, so `expected` can be
            // dereferenced as well as `found`.
            ASSERT_EQ(found.has_value(), expected.has_value()) << c.name;
            if (!found) continue;
            EXPECT_EQ(found->id(), expected->id) << c.name;
            EXPECT_EQ(found->data().size(), expected->dataSize) << c.name;
            EXPECT_EQ(found->next(), expected->next) << c.name;
            EXPECT_EQ(found->dataOffset(), 8u) << c.name;
            // The view never reaches outside its parent.
            EXPECT_LE(found->data().data() + found->data().size(), c.parent.data() + c.parent.size())
                << c.name;
            // Stepped over as stored, the next chunk starts right after the data: no pad byte.
            const auto stored = RiffChunk::at(c.parent, 0, overrun, kel::base::RiffStep::AsStored);
            // Only `next` may depend on the step mode. For the padded odd chunk it is 11 here
            // against 12 above, while the data stays at 3 bytes.
            ASSERT_TRUE(stored) << c.name;
            EXPECT_EQ(stored->next(), c.storedNext) << c.name;
            EXPECT_EQ(stored->data().size(), found->data().size()) << c.name;
        }
        // The stream reader gives the same header and leaves overruns to its caller.
        const kel::base::RiffReadFn read = [&](std::uint64_t position, std::uint32_t n, std::uint8_t* out) {
            // The position is compared first, because the unsigned subtraction after it would wrap
            // for a position past the end.
            if (position > c.parent.size() || n > c.parent.size() - position) return false;
            std::memcpy(out, c.parent.data() + position, n);
            return true;
        };
        const auto header = readRiffChunkHeader(read, 0, c.parent.size());
        // Compared with `clamp` because a size that is too large does not make the stream reader
        // fail; only a header that is cut short does.
        ASSERT_EQ(header.has_value(), c.clamp.has_value()) << c.name;
        if (!header) continue;
        EXPECT_EQ(std::string(header->id.data(), 4), c.clamp->id) << c.name;
        EXPECT_EQ(header->sizeBefore(c.parent.size()), c.clamp->dataSize) << c.name;
        // The cut size equals the stored one exactly when the chunk fits, which is when Refuse
        // accepts it. For "length past the file", 3 differs from 100 and `refuse` is empty.
        EXPECT_EQ(header->sizeBefore(c.parent.size()) == header->size, c.refuse.has_value()) << c.name;
        EXPECT_EQ(header->dataOffset, 8u);
    }
}

// Two empty chunks make 16 bytes, with the second header at 8 to 16. An end of 16 just holds it,
// an end of 15 is one byte short, and position 17 already lies past the end.
TEST(RiffChunk, StreamReaderStopsAtTheEndItIsGivenAndAtFailedReads) {
    const Bytes bytes = chunk("abcd", 0, {}) + chunk("efgh", 0, {});
    // Always reports success, so a refusal in the next checks can only come from the end passed to
    // the reader.
    const kel::base::RiffReadFn read = [&](std::uint64_t position, std::uint32_t n, std::uint8_t* out) {
        std::memcpy(out, bytes.data() + position, n);
        return true;
    };
    EXPECT_TRUE(readRiffChunkHeader(read, 8, 16));
    EXPECT_FALSE(readRiffChunkHeader(read, 8, 15));
    EXPECT_FALSE(readRiffChunkHeader(read, 17, 16));
    const kel::base::RiffReadFn failing = [](std::uint64_t, std::uint32_t, std::uint8_t*) { return false; };
    // The range has room for a header, so this refusal comes from the failed read alone.
    EXPECT_FALSE(readRiffChunkHeader(failing, 0, 16));
}

// A walk keeps the chunks found before the one that stops it, whereas riffChildren gives nothing
// unless the whole body divides into chunks.
TEST(RiffChunk, WalksStopAtTheFirstChunkThatDoesNotFit) {
    struct WalkCase {
        const char* name;
        Bytes body;
        std::size_t chunks;
        // Set for a complete header whose size does not fit, not for a tail too short to be a
        // header.
        bool overran;
        bool children;  // riffChildren accepts the body
    };
    // In the first body the pad byte moves the second chunk to offset 10. In the second, "big "
    // declares 9 bytes where 2 are left. The third ends in four bytes, half a header.
    const std::vector<WalkCase> walks = {
        {"two chunks and a pad byte", chunk("odd ", 1, {7, 0}) + chunk("two ", 2, {1, 2}), 2, false, true},
        {"a chunk past its parent", chunk("one ", 2, {1, 2}) + chunk("big ", 9, {1, 2}), 1, true, false},
        {"a short tail", chunk("one ", 2, {1, 2}) + Bytes{'t', 'a', 'i', 'l'}, 1, false, false},
        {"nothing", Bytes{}, 0, false, true},
    };
    for (const WalkCase& w : walks) {
        const kel::base::RiffWalk walk = kel::base::riffWalk(w.body);
        EXPECT_EQ(walk.chunks.size(), w.chunks) << w.name;
        EXPECT_EQ(walk.overran, w.overran) << w.name;
        EXPECT_EQ(kel::base::riffChildren(w.body).has_value(), w.children) << w.name;
    }
    // Cut at the parent instead, the chunk past its parent is the last one.
    const Bytes past = chunk("one ", 2, {1, 2}) + chunk("big ", 9, {1, 2});
    // Cutting shortens only the view. The declared size stays 9, so a caller can still tell that
    // the chunk was cut, even though `overran` is false.
    const kel::base::RiffWalk clamped = kel::base::riffWalk(past, RiffOverrun::Clamp);
    ASSERT_EQ(clamped.chunks.size(), 2u);
    EXPECT_EQ(clamped.chunks[1].data().size(), 2u);
    EXPECT_EQ(clamped.chunks[1].declaredSize(), 9u);
    EXPECT_FALSE(clamped.overran);
}

TEST(RiffChunk, TreeCheckFindsAChildPastItsListAndNestingPastTheCap) {
    // The child runs past its list but not past the file: still refused.
    const Bytes inner = chunk("kid ", 6, {1, 2, 3, 4, 5, 6});
    // A size of 8 leaves four bytes after the type, less than the child's own header. The right
    // size is 18, which `list` writes for the accepted tree below.
    Bytes shortList = chunk("LIST", 8, Bytes{'t', 'y', 'p', 'e'} + inner);
    EXPECT_FALSE(kel::base::riffTreeIsSound(shortList));
    EXPECT_TRUE(kel::base::riffTreeIsSound(list("type", inner)));
    EXPECT_FALSE(kel::base::riffTreeIsSound(chunk("LIST", 2, {'t', 'y'})));  // no form type
    // Only lists count towards the depth, not the leaf: exactly kRiffMaxDepth of them pass and one
    // more is refused.
    EXPECT_TRUE(kel::base::riffTreeIsSound(nested(kel::base::kRiffMaxDepth)));
    EXPECT_FALSE(kel::base::riffTreeIsSound(nested(kel::base::kRiffMaxDepth + 1)));
}

TEST(RiffChunk, ListsAndFormTypes) {
    // The size of 12 is the type's 4 bytes plus the 8-byte header of an empty chunk.
    const Bytes file = chunk("RIFF", 12, Bytes{'W', 'A', 'V', 'E'} + chunk("data", 0, {}));
    EXPECT_EQ(kel::base::riffFormType(file), "WAVE");
    // A form type needs 12 bytes: id, size and type. Eleven are one too few.
    EXPECT_FALSE(kel::base::riffFormType(RiffBytes(file).first(11)));
    // The type matches, but the outer id is "LIST" and not "RIFF".
    EXPECT_FALSE(kel::base::riffFormType(list("WAVE", {})));
    const auto riff = RiffChunk::at(file, 0);
    ASSERT_TRUE(riff);
    EXPECT_TRUE(riff->isList("WAVE"));
    EXPECT_FALSE(riff->isList("AVI "));
    // The body starts after the type, so 8 of the 12 data bytes remain.
    EXPECT_EQ(riff->listBody().size(), 8u);
    const auto empty = RiffChunk::at(chunk("LIST", 2, {'a', 'b'}), 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->listBody().empty());
    EXPECT_EQ(kel::base::riffLe32(file, 4), 12u);
    // Both this read and the next need one byte more than the file has left, and must give 0
    // instead of failing.
    EXPECT_EQ(kel::base::riffLe32(file, file.size() - 3), 0u);
    EXPECT_EQ(kel::base::riffLe16(file, file.size() - 1), 0u);
}

TEST(WaveHeader, WritesThePcmHeaderByteForByte) {
    // Format tag and bits per sample keep their defaults, which the expected bytes show as 1 and
    // 16. The byte rate is 44100 frames of 4 bytes, 176400. The RIFF size 0x2C is 44: 36 header
    // bytes after the size field plus 8 of data.
    kel::base::WaveHeaderFormat format;
    format.channels = 2;
    format.sampleRate = 44100;
    format.bytesPerSecond = 176400;
    format.blockAlign = 4;
    const Bytes expected = {'R', 'I', 'F', 'F', 0x2C, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                            ' ', 16,  0,   0,   0,    1, 0,   2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1,
                            2,   0,   4,   0,   16,   0, 'd', 'a', 't', 'a',  8,    0,   0,   0};
    EXPECT_EQ(kel::base::waveHeader(format, 8), expected);
    // Odd data: the RIFF size counts the pad byte, the data size does not.
    const Bytes odd = kel::base::waveHeader(format, 7);
    // 36 + 7 + 1 pad byte, the same total as for 8 bytes of data.
    EXPECT_EQ(kel::base::riffLe32(odd, 4), 44u);
    EXPECT_EQ(kel::base::riffLe32(odd, 40), 7u);
    // Sizes past 32 bits are cut so that the RIFF size still holds.
    const Bytes huge = kel::base::waveHeader(format, 1ull << 33);
    EXPECT_EQ(kel::base::riffLe32(huge, 40), kel::base::kMaxWaveDataBytes);
    // Had the header bytes been added to an uncapped size, the 32-bit sum could wrap to a small
    // number; staying at or above the data size shows that it did not.
    EXPECT_GE(kel::base::riffLe32(huge, 4), kel::base::kMaxWaveDataBytes);
}

// An outside reader checks the headers, so an error shared by this project's writer and reader
// would still show. Without sox the test is skipped, not failed.
TEST(WaveHeader, SoxReadsTheFilesItWrites) {
    const std::string sox = kel::testsupport::findProgram("sox");
    if (sox.empty()) GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    struct SoxCase {
        const char* name;
        kel::base::WaveHeaderFormat format;
        std::size_t dataBytes;
        const char* samples;  // as soxi -s prints it
    };
    // Two blocks of 256 bytes with 505 samples each make the 512 data bytes and 1010 frames. The
    // byte rate is a whole-number division: 2048000 / 505 gives 4055.
    kel::base::WaveHeaderFormat ima;
    ima.formatTag = 0x11;
    ima.sampleRate = 8000;
    ima.blockAlign = 256;
    ima.bitsPerSample = 4;
    ima.samplesPerBlock = 505;
    ima.frameCount = 1010;
    ima.bytesPerSecond = 8000 * 256 / 505;
    kel::base::WaveHeaderFormat pcm8;
    pcm8.sampleRate = 11025;
    pcm8.bytesPerSecond = 11025;
    pcm8.blockAlign = 1;
    pcm8.bitsPerSample = 8;
    const std::vector<SoxCase> files = {{"IMA ADPCM with fact", ima, 512, "1010"},
                                        {"8-bit PCM of odd length", pcm8, 101, "101"}};
    // The process id keeps test runs that overlap on one machine out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("riffchunk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    for (const SoxCase& c : files) {
        Bytes bytes = kel::base::waveHeader(c.format, c.dataBytes);
        // Silence stands in for the samples, with a pad byte after an odd length: 101 data bytes
        // take up 102.
        bytes.resize(bytes.size() + c.dataBytes + (c.dataBytes & 1), 0);
        // The RIFF size leaves out its own id and size field, hence the 8.
        EXPECT_EQ(kel::base::riffLe32(bytes, 4) + 8, bytes.size()) << c.name;
        const auto path = folder / "out.wav";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // sox opens it. Each case overwrites the one before.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto result = kel::testsupport::runTool({sox, "--i", "-s", path.string()});
        EXPECT_EQ(result.exitCode, 0) << c.name << ": " << result.errors;
        EXPECT_EQ(result.output, std::string(c.samples) + "\n") << c.name;
        // Looks for warnings too, since a tool can complain about a header and still exit with 0.
        EXPECT_EQ(result.errors.find("WARN"), std::string::npos) << c.name << ": " << result.errors;
    }
    // The loop uses only EXPECT checks, which do not return early, so the folder is also removed
    // after a failed one.
    std::filesystem::remove_all(folder);
}

}  // namespace
