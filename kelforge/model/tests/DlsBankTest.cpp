// DLS banks read into their chunk tree, and the length check on their waves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelforge/DlsBank.h"
#include "testsupport/DlsWriter.h"

namespace kel::forge::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

void set32(Bytes& image, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) image.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes waveBank(int dataBytes, int bits, int channels = 1) {
    const int samples = dataBytes / (bits / 8);
    Bytes bank = kel::testsupport::writeDlsBank(
        kel::testsupport::bankOf(kel::testsupport::sineWave(samples, 3, bits)));
    const std::size_t fmt = kel::testsupport::findChunk(bank, "fmt ");
    bank[fmt + 10] = static_cast<std::uint8_t>(channels);
    if (dataBytes % (bits / 8)) {
        // An odd byte count of 16-bit data: the data chunk says so, its pad byte follows.
        const std::size_t data = kel::testsupport::findChunk(bank, "data", fmt);
        set32(bank, data + 4, static_cast<std::uint32_t>(dataBytes));
    }
    return bank;
}

TEST(DlsBank, WavesLongerThan16374FramesFailTheCheck) {
    struct Case {
        int bytes;
        int bits;
        int channels;
        bool within;
    };
    for (const Case& c : {Case{16374, 8, 1, true}, Case{16375, 8, 1, false}, Case{16376, 8, 1, false},
                          Case{65496, 16, 2, true}, Case{65500, 16, 2, false}, Case{32748, 16, 1, true},
                          Case{32750, 16, 1, false}, Case{40000, 8, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.bits) + " bits, " +
                     std::to_string(c.channels) + " channels");
        const Bytes image = waveBank(c.bytes, c.bits, c.channels);
        DlsBank bank(image);
        ASSERT_TRUE(bank.parse());
        EXPECT_EQ(bank.wavesWithinLimit(), c.within);
    }
}

TEST(DlsBank, ParseReadsTheTreeWithinTheImageOnly) {
    const Bytes good =
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(30, 1)));
    auto with = [&](auto change) {
        Bytes image = good;
        change(image);
        return image;
    };
    // 50,000 lists in one another.
    Bytes nested = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'D', 'L', 'S', ' '};
    for (std::uint32_t i = 50000; i > 0; --i) {
        const std::uint32_t size = 4 + 12 * (i - 1);
        nested.insert(nested.end(), {'L', 'I', 'S', 'T'});
        for (int b = 0; b < 4; ++b) nested.push_back(static_cast<std::uint8_t>(size >> (8 * b)));
        nested.insert(nested.end(), {'l', 'i', 's', 't'});
    }
    set32(nested, 4, static_cast<std::uint32_t>(nested.size() - 8));
    struct Case {
        const char* what;
        Bytes image;
        bool parses;
    };
    const std::vector<Case> cases = {
        {"a bank", good, true},
        {"form size the whole length",
         with([](Bytes& b) { set32(b, 4, static_cast<std::uint32_t>(b.size())); }), true},
        {"bytes behind the form", with([](Bytes& b) {
             b.insert(b.end(), {1, 2, 3, 4});
         }),
         true},
        {"form size past the image",
         with([](Bytes& b) { set32(b, 4, static_cast<std::uint32_t>(b.size() + 2)); }), false},
        {"not RIFF", with([](Bytes& b) { b[0] = 'X'; }), false},
        {"too short", Bytes{'R', 'I', 'F', 'F'}, false},
        {"chunk size past the image", with([](Bytes& b) { set32(b, 16, 0xfffffff0u); }), false},
        {"chunk size of 0xffffffff", with([](Bytes& b) { set32(b, 16, 0xffffffffu); }), false},
        {"odd chunk without its pad byte at the end", with([](Bytes& b) {
             b.insert(b.end(), {'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 'c'});
             set32(b, 4, static_cast<std::uint32_t>(b.size() - 8));
         }),
         false},
        {"lists nested 50,000 deep", nested, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DlsBank bank(c.image);
        EXPECT_EQ(bank.parse(), c.parses);
        EXPECT_EQ(bank.parsed(), c.parses);
        if (c.parses) {
            EXPECT_TRUE(bank.wavesWithinLimit());
        }
    }
    DlsBank bank(good);
    ASSERT_TRUE(bank.parse());
    EXPECT_EQ(bank.formType, "DLS ");
    EXPECT_EQ(bank.formSize, good.size() - 8);
    ASSERT_FALSE(bank.children.empty());
    EXPECT_EQ(bank.children[0]->name(), "colh");
}

}  // namespace
}  // namespace kel::forge::test
