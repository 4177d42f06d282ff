// Time texts: the fields' reader and writer, which the ruler labels share.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "kelforgeviews/TimeText.h"

namespace kel::forge::views::time_text_test {
namespace {

// Minutes count 60000 ms and seconds 1000, so 1:05.5 is 60000 + 5500 = 65500. Digits past the
// thousandths are cut, not rounded: 1.9999 gives 1999.
TEST(TimeText, ReadsAsTyped) {
    struct Case {
        const char* text;
        std::int64_t ms;
    };
    // Exponents count (15e-1 is 1.5 s), and letters after a number are dropped. A time below zero
    // reads as -1 whatever its size, but a minus on zero does no harm: -0:1 is 1000.
    const Case cases[] = {
        {"1:05.5", 65500},       {"1:05.5abc", 65500},
        {"0:1.9999", 1999},      {"1:2", 62000},
        {"1 : 2.5", 62500},      {" 1:\t2.5", 62500},
        {"00:01.001", 1001},     {"0:.5", 500},
        {"0:5.", 5000},          {"0:75", 75000},
        {"+1:+1", 61000},        {"0:-0.0", 0},
        {"-0:1", 1000},          {"-1:00.000", -1},
        {"0:-0.5", -1},          {"0:1e3", 1000000},
        {"0:15e-1", 1500},       {"0:1.5e", 1500},
        {"0:0.0001", 0},         {"71582:47.295", 4294967295LL},
        {"100:00.000", 6000000}, {"0:00000000000000001", 1000},
    };
    for (const Case& c : cases) EXPECT_EQ(parseTimeText(c.text), c.ms) << c.text;
}

// Each part needs a number, and the total must fit 32 bits: 71582:47.296 would be 4294967296, one
// more than the largest value accepted above.
TEST(TimeText, RefusesIllFormedAndOversizedTexts) {
    const char* texts[] = {"105",          "",
                           "1;05",         ":5",
                           "1:",           "1:.",
                           "a:1",          "1:x",
                           "1:inf",        "71583:00",
                           "71582:47.296", "0:4294967.296",
                           "0:1e10",       "99999999999999999999:0",
                           "1:-"};
    for (const char* text : texts) {
        try {
            parseTimeText(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const TimeTextError& e) {
            EXPECT_STREQ(e.what(), "improperly formatted time string") << text;
        }
    }
}

// Minutes are padded to two digits but may grow beyond them.
TEST(TimeText, WritesMinutesSecondsThousandths) {
    EXPECT_EQ(formatTimeText(65432), "01:05.432");
    EXPECT_EQ(formatTimeText(0), "00:00.000");
    EXPECT_EQ(formatTimeText(6000000), "100:00.000");
    EXPECT_EQ(formatTimeText(4294967295u), "71582:47.295");
}

TEST(TimeText, EveryMillisecondOfTheFirstHourReadsBack) {
    for (std::uint32_t ms = 0; ms < 3600000; ++ms) {
        const std::int64_t back = parseTimeText(formatTimeText(ms));
        // FAIL leaves the test at the first mismatch, where an expectation could report millions.
        if (back != ms) FAIL() << formatTimeText(ms) << " read as " << back;
    }
}

}  // namespace
}  // namespace kel::forge::views::time_text_test
