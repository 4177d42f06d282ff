// The WAVE chunk walk: pad bytes, clamped data, refused formats.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include "graph/filters/WaveChunks.h"

namespace kel::graph::filters::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, as RIFF stores numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void put16(Bytes& v, std::uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void put32(Bytes& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
// Writes the declared size as given, whatever the body's length, so a test can claim too much. No
// pad byte is added: a caller with an odd size puts it into the body. The id needs at least four
// characters.
void chunk(Bytes& v, const char* id, const Bytes& body, std::uint32_t declared) {
    v.insert(v.end(), id, id + 4);
    put32(v, declared);
    v.insert(v.end(), body.begin(), body.end());
}
// Gives 16 bytes, or 20 with the extra part: its size, 2, and the samples per block. For mono
// 4-bit blocks of 256 bytes that is 2 x 256 - 7 = 505: one sample in the 4-byte header and two in
// each of the other 252 bytes.
Bytes fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::uint16_t align, bool extra) {
    Bytes f;
    put16(f, tag);
    put16(f, channels);
    put32(f, 8000);
    put32(f, 8000u * align);
    put16(f, align);
    put16(f, bits);
    if (extra) {
        put16(f, 2);
        put16(f, 2u * align - 7);
    }
    return f;
}

std::optional<WaveLayout> walk(const Bytes& file) {
    return walkWaveChunks(
        [&](std::uint64_t position, std::uint32_t n, std::uint8_t* out) {
            // Refuses a read that is not wholly inside the file. Testing position first keeps the
            // unsigned subtraction from wrapping.
            if (position > file.size() || n > file.size() - position) return false;
            std::memcpy(out, file.data() + position, n);
            return true;
        },
        file.size());
}

Bytes riff(const std::function<void(Bytes&)>& body) {
    // The RIFF size stays 0, and the accepted files below pass with it: the walk goes by the file
    // length it is given.
    Bytes v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    body(v);
    return v;
}

TEST(WaveChunks, SkipsPaddedChunksAndClampsTheData) {
    // An odd LIST chunk and its pad byte before the format; the data claims far more than
    // there is and ends in half a frame.
    const Bytes file = riff([](Bytes& v) {
        chunk(v, "LIST", {1, 2, 3, 0}, 3);
        chunk(v, "fmt ", fmt(1, 2, 16, 4, false), 16);
        chunk(v, "data", Bytes(42, 7), 0xFFFFFFF0u);
    });
    const auto layout = walk(file);
    ASSERT_TRUE(layout);
    // RIFF header 12, LIST 8 + 3 + 1 pad, format 8 + 16, then the data chunk's own header of 8:
    // offset 56.
    EXPECT_EQ(layout->dataOffset, 12u + 12 + 24 + 8);
    // The claim is cut to the 42 bytes present, then to whole 4-byte frames: 40 bytes, 10 samples.
    EXPECT_EQ(layout->dataSize, 40u);
    EXPECT_EQ(layout->samples, 10u);
}

TEST(WaveChunks, ImaAdpcmBlocks) {
    const Bytes file = riff([](Bytes& v) {
        chunk(v, "fmt ", fmt(0x11, 1, 4, 256, true), 20);
        // The fact chunk claims 0 samples, yet 1515 are expected: the count comes from the whole
        // blocks. The 100 bytes after the third block are dropped.
        chunk(v, "fact", {0, 0, 0, 0}, 4);
        chunk(v, "data", Bytes(256 * 3 + 100, 0), 256 * 3 + 100);
    });
    const auto layout = walk(file);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->samplesPerBlock, 505u);
    EXPECT_EQ(layout->dataSize, 768u);
    EXPECT_EQ(layout->samples, 3u * 505);
}

TEST(WaveChunks, RefusesWhatCannotBePlayed) {
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"no RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"data before fmt", riff([](Bytes& v) { chunk(v, "data", Bytes(4, 0), 4); })},
        {"no data", riff([](Bytes& v) { chunk(v, "fmt ", fmt(1, 1, 16, 2, false), 16); })},
        {"fmt past the end", riff([](Bytes& v) { chunk(v, "fmt ", fmt(1, 1, 16, 2, false), 4000); })},
        {"12-bit PCM", riff([](Bytes& v) {
             chunk(v, "fmt ", fmt(1, 1, 12, 2, false), 16);
             chunk(v, "data", Bytes(4, 0), 4);
         })},
        {"wrong block align", riff([](Bytes& v) {
             chunk(v, "fmt ", fmt(1, 2, 16, 2, false), 16);
             chunk(v, "data", Bytes(4, 0), 4);
         })},
        {"stereo ADPCM", riff([](Bytes& v) {
             chunk(v, "fmt ", fmt(0x11, 2, 4, 256, true), 20);
             chunk(v, "data", Bytes(256, 0), 256);
         })},
        {"zero rate", riff([](Bytes& v) {
             Bytes f = fmt(1, 1, 16, 2, false);
             // 8000 is 0x1F40, so clearing the two low bytes of the rate field makes it zero.
             f[4] = f[5] = 0;
             chunk(v, "fmt ", f, 16);
             chunk(v, "data", Bytes(4, 0), 4);
         })},
    };
    for (const auto& c : cases) EXPECT_FALSE(walk(c.file)) << c.name;
}

}  // namespace
}  // namespace kel::graph::filters::test
