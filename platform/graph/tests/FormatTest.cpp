/*
 * Checks media types and their binary format blocks as values, with no filter or graph involved.
 * The first test compares one complete media type against patterns, and the second checks the GUID
 * scheme that carries a 32-bit code. The last two write a format structure to bytes, check the
 * exact size, read it back and then shorten or distort the block to see it refused. Each test
 * builds its own data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "graph/MediaType.h"

namespace kel::graph {
namespace {

using kel::base::GUID_NULL;

TEST(MediaType, PartialMatchLeavesNullFieldsOpen) {
    const std::vector<std::uint8_t> block{1, 2, 3};
    const MediaType full(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, block);
    struct Case {
        MediaType pattern;
        bool matches;
    } cases[] = {
        {MediaType(), true},
        {MediaType(MEDIATYPE_Audio, GUID_NULL), true},
        {MediaType(MEDIATYPE_Video, GUID_NULL), false},
        {MediaType(GUID_NULL, MEDIASUBTYPE_PCM), true},
        {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_IMA_ADPCM), false},
        {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx), true},
        {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo), false},
        {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                   std::vector<std::uint8_t>{1, 2, 4}),
         false},
        {full, true},
    };
    // The complete type is the object and the pattern the argument: a null field in the pattern
    // accepts whatever the complete type holds. A pattern that carries a block must match it byte
    // for byte, so {1, 2, 4} fails against {1, 2, 3}.
    for (const Case& c : cases) EXPECT_EQ(full.matchesPartial(c.pattern), c.matches);
    EXPECT_TRUE(MediaType(MEDIATYPE_Audio, GUID_NULL).isPartiallySpecified());
    EXPECT_FALSE(full.isPartiallySpecified());
    // Equality is stricter than matching: the same three GUIDs without the block match as a
    // pattern above, yet compare unequal here.
    EXPECT_NE(full, MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx));
}

TEST(Guids, FourccSchemeGivesTheAudioAndPcmIdentifiers) {
    // Both identifiers share everything after the first GUID field; only that leading 32-bit field
    // tells them apart.
    EXPECT_EQ(MEDIATYPE_Audio, kel::base::makeGuid("{73647561-0000-0010-8000-00AA00389B71}"));
    EXPECT_EQ(MEDIASUBTYPE_PCM, kel::base::makeGuid("{00000001-0000-0010-8000-00AA00389B71}"));
    std::uint32_t code = 0;
    EXPECT_TRUE(isFourccGuid(MEDIASUBTYPE_IMA_ADPCM, &code));
    // The code is read from the first GUID field, and for this subtype it equals the wave format
    // tag 0x11.
    EXPECT_EQ(code, 0x11u);
    EXPECT_FALSE(isFourccGuid(MEDIATYPE_Stream));
}

TEST(FormatBlocks, WaveFormatRoundTripAndLengthChecks) {
    WaveFormatEx adpcm = pcmFormat(8000, 1, 4);
    adpcm.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    adpcm.extra = {0xF9, 0x01};
    const auto bytes = writeWaveFormatEx(adpcm);
    // 18 bytes of fixed header, cbSize included, plus the 2 extra bytes.
    ASSERT_EQ(bytes.size(), 20u);
    auto back = readWaveFormatEx(bytes);
    ASSERT_TRUE(back);
    // The test sets only extra, never cbSize, so the 2 read back here follows from the length of
    // extra.
    EXPECT_EQ(back->cbSize, 2);
    EXPECT_EQ(back->extra, adpcm.extra);
    EXPECT_EQ(back->nSamplesPerSec, 8000u);
    // cbSize larger than the block, and blocks shorter than the header, are refused.
    auto cut = bytes;
    cut.pop_back();
    EXPECT_FALSE(readWaveFormatEx(cut));
    // The fields before cbSize take 16 bytes. A block of 16 is therefore accepted without cbSize,
    // while 15 cuts into wBitsPerSample and is refused.
    EXPECT_FALSE(readWaveFormatEx(std::span(bytes).first(15)));
    EXPECT_TRUE(readWaveFormatEx(std::span(bytes).first(16)));
    // 44100 samples x 2 channels x 2 bytes = 176400.
    EXPECT_EQ(pcmFormat(44100, 2, 16).nAvgBytesPerSec, 176400u);
}

TEST(FormatBlocks, VideoInfoSizesWithMasksAndPalette) {
    VideoInfoHeader v;
    v.bmiHeader.biWidth = 176;
    v.bmiHeader.biHeight = -144;
    v.bmiHeader.biBitCount = 32;
    // 48 bytes of video header fields plus the 40-byte bitmap header.
    EXPECT_EQ(writeVideoInfoHeader(v).size(), 88u);
    // A negative height marks a top-down image, so the frame size has to use its magnitude: 176 x
    // 144 x 4 = 101376.
    EXPECT_EQ(frameBytes(v.bmiHeader), 176u * 144u * 4u);
    v.bmiHeader.biCompression = BI_BITFIELDS;
    v.colours = {0xFF0000, 0xFF00, 0xFF};
    auto masks = writeVideoInfoHeader(v);
    // Three 4-byte colour masks follow the 88 fixed bytes.
    ASSERT_EQ(masks.size(), 100u);
    auto back = readVideoInfoHeader(masks);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bmiHeader.biHeight, -144);
    EXPECT_EQ(back->colours, v.colours);
    v.bmiHeader.biCompression = BI_RGB;
    v.bmiHeader.biBitCount = 8;
    v.colours.assign(256, 0x123456);
    auto palette = writeVideoInfoHeader(v);
    // 88 + 256 x 4 = 1112, a full palette for 8 bits per pixel.
    ASSERT_EQ(palette.size(), 1112u);
    back = readVideoInfoHeader(palette);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colours.size(), 256u);
    // One byte short of the fixed part.
    EXPECT_FALSE(readVideoInfoHeader(std::span(palette).first(87)));
    // A palette larger than 256 entries is malformed.
    v.bmiHeader.biClrUsed = 300;
    EXPECT_FALSE(readVideoInfoHeader(writeVideoInfoHeader(v)));
}

}  // namespace
}  // namespace kel::graph
