// The colour picker's arithmetic, the colour button's bevel and the numeric edits' filters.

#include <gtest/gtest.h>

#include "pixeditui/ColorChannel.h"
#include "pixeditui/NumberFilter.h"
#include "pixeditui/SystemLook.h"

namespace kel::pixedit {
namespace {

// 565 keeps the top 5, 6 and 5 bits of the channels, hence the largest values 248, 252 and 248.
// The bar starts at x = 100 in these cases: an offset of 7 stays 7 at full precision but becomes 7
// & 0xFC = 4 in the 6-bit channel. Positions left of the bar give 0.
TEST(ColorChannel, PrecisionsBoundTheBars) {
    const ChannelMasks full = channelMasks(kPrecisionFull);
    const ChannelMasks high = channelMasks(kPrecision565);
    EXPECT_EQ(full.colourMask, 0x00FFFFFFu);
    EXPECT_EQ(high.colourMask, 0x00F8FCF8u);
    EXPECT_EQ(high.maximum[0], 248);
    EXPECT_EQ(high.maximum[1], 252);
    EXPECT_EQ(high.maximum[2], 248);
    // The gradient's right end and beyond give the channel's largest value.
    struct Case {
        int precision, channel, x, value;
    } const cases[] = {
        {kPrecision565, 0, 100 + 255, 248}, {kPrecision565, 1, 100 + 255, 252},
        {kPrecision565, 2, 100 + 400, 248}, {kPrecisionFull, 0, 100 + 255, 255},
        {kPrecisionFull, 0, 90, 0},         {kPrecision565, 1, 100 + 7, 4},
        {kPrecisionFull, 2, 100 + 7, 7},
    };
    for (const Case& c : cases) {
        const ChannelMasks m = channelMasks(c.precision);
        EXPECT_EQ(channelValueAt(c.x, 100, m.mask[c.channel]), c.value)
            << c.precision << c.channel << " " << c.x;
    }
}

// Numbers outside the range are pulled to its nearest end, even one too long for an integer, while
// empty text or a stray letter gives no value at all. Callers have to tell nullopt from 0.
TEST(ColorChannel, TypedValues) {
    EXPECT_EQ(channelTypedValue("300", 255), 255);
    EXPECT_EQ(channelTypedValue("300", 248), 248);
    EXPECT_EQ(channelTypedValue("12", 255), 12);
    EXPECT_EQ(channelTypedValue("99999999999999999999", 255), 255);
    EXPECT_EQ(channelTypedValue("", 255), std::nullopt);
    EXPECT_EQ(channelTypedValue("1a", 255), std::nullopt);
    EXPECT_EQ(channelTypedValue("-4", 255), 0);
}

// Channel 0 is the lowest byte and channel 2 the third, so replacing channel 1 changes 0x34 to
// 0xAB and leaves its neighbours alone.
TEST(ColorChannel, ChannelsOfAColour) {
    EXPECT_EQ(channelOf(0x00123456, 0), 0x56);
    EXPECT_EQ(channelOf(0x00123456, 2), 0x12);
    EXPECT_EQ(withChannel(0x00123456, 1, 0xAB), 0x0012AB56u);
}

// The expected values fit sampling at pixel centres. Column 0 of 360 then stands for a hue of half
// a degree, and 255 * 0.5 / 60 is about 2, which is why pure red comes out with a green of 2. With
// a height of 1, row 0 is the middle row.
TEST(ColorChannel, MapRunsThroughTheHuesFromWhiteToBlack) {
    EXPECT_EQ(colourMapAt(0, 0, 360, 256), look::rgb(255, 254, 254));  // nearly white at the top
    EXPECT_EQ(colourMapAt(0, 255, 360, 256), look::rgb(1, 0, 0));      // nearly black at the bottom
    // The middle row: pure hues, a sixth of the width apart.
    EXPECT_EQ(colourMapAt(0, 0, 360, 1), look::rgb(255, 2, 0));
    EXPECT_EQ(colourMapAt(120, 0, 360, 1), look::rgb(0, 255, 2));
    EXPECT_EQ(colourMapAt(240, 0, 360, 1), look::rgb(2, 0, 255));
    EXPECT_EQ(colourMapAt(300, 0, 360, 1), look::rgb(255, 0, 253));
}

// A negative width swaps the light and the dark side. The inner ring is no exact mirror, though:
// its light side is 0xDFDFDF both ways, but the dark side is 0x555555 for 2 and 0x010101 for -2,
// so both signs need their own cases.
TEST(ColorChannel, BevelGreyLevels) {
    struct Case {
        int width, ring;
        raster::ColorRef topLeft, bottomRight;
    } const cases[] = {
        {1, 0, 0xFFFFFF, 0x808080}, {-1, 0, 0x808080, 0xFFFFFF}, {2, 0, 0xFFFFFF, 0x7F7F7F},
        {2, 1, 0xDFDFDF, 0x555555}, {-2, 0, 0x7F7F7F, 0xFFFFFF}, {-2, 1, 0x010101, 0xDFDFDF},
        {3, 2, 0xD5D5D5, 0x3F3F3F},
    };
    for (const Case& c : cases) {
        const BevelRing ring = bevelRing(c.width, c.ring);
        EXPECT_EQ(ring.topLeft, c.topLeft) << c.width << " ring " << c.ring;
        EXPECT_EQ(ring.bottomRight, c.bottomRight) << c.width << " ring " << c.ring;
    }
}

// The text is what the edit holds before the key arrives. Decimal looks at it to refuse a second
// point, yet it takes a minus after "1.2", so the place of the sign is not checked here. Backspace
// passes in Digits and Decimal but not in Channel.
TEST(NumberFilter, TypedCharactersPerEdit) {
    struct Case {
        NumberFilter filter;
        char32_t ch;
        const char16_t* text;
        bool kept;
    } const cases[] = {
        {NumberFilter::Digits, U'7', u"", true},
        {NumberFilter::Digits, U'-', u"", false},
        {NumberFilter::Digits, kBackspace, u"1", true},
        {NumberFilter::Digits, U'.', u"", false},
        {NumberFilter::Digits, U'a', u"", false},
        {NumberFilter::Digits, U'\u0663', u"", false},  // Arabic 3
        {NumberFilter::Signed, U'-', u"", true},
        {NumberFilter::Signed, U'.', u"", false},
        {NumberFilter::Signed, U'+', u"", false},
        {NumberFilter::Decimal, U'.', u"12", true},
        {NumberFilter::Decimal, U'.', u"1.2", false},
        {NumberFilter::Decimal, U'-', u"1.2", true},
        {NumberFilter::Decimal, U',', u"1", false},
        {NumberFilter::Decimal, kBackspace, u"1.", true},
        {NumberFilter::Channel, U'0', u"", true},
        {NumberFilter::Channel, kBackspace, u"12", false},
        {NumberFilter::Channel, U'-', u"", false},
    };
    // The character is printed as a number, so a failing backspace or non-Latin digit can still be
    // identified.
    for (const Case& c : cases)
        EXPECT_EQ(numberFilterAccepts(c.filter, c.ch, c.text), c.kept)
            << static_cast<int>(c.filter) << " " << static_cast<std::uint32_t>(c.ch);
}

}  // namespace
}  // namespace kel::pixedit
