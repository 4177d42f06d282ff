// The SVG engine as the converter opens drawings: whether they open, their duration and size.

#include <gtest/gtest.h>

#include "ConverterFixtures.h"
#include "kelconvert/SvgFrameSource.h"

namespace keltest::convert {
namespace {

using kel::widget::SvgFrameSource;

// Opens each stream of a table with a fresh source at 320 x 240, checks duration and size, then
// closes it and checks that both are gone. kTimed goes in plain and gzip-compressed, and both
// forms must give the same 1000 ms. A stream that does not open must leave duration and size at
// zero.
const std::string kTimed =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
    "<rect width='10' height='10'><animate attributeName='x' from='0' to='90' dur='1s'/></rect></svg>";

TEST(SvgFrameSource, OpensDrawingsAndMeasuresTheirDuration) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool opens;
        // In milliseconds; -1 means the animation repeats without end, and 0 goes with a failed
        // open.
        std::int32_t duration;
    };
    const std::vector<Case> cases = {
        {"one second of animation", Bytes(kTimed.begin(), kTimed.end()), true, 1000},
        {"compressed", gzipOf(kTimed, "drawing.svg"), true, 1000},
        {"repeating without end",
         bytesOf(
             "<svg xmlns='http://www.w3.org/2000/svg'><rect width='5' height='5'><animate attributeName='x' "
             "from='0' to='9' dur='1s' repeatCount='indefinite'/></rect></svg>"),
         true, -1},
        {"cut inside an element", bytesOf("<svg xmlns='http://www.w3.org/2000/svg'><rect"), false, 0},
        {"not SVG", bytesOf("plain text"), false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SvgFrameSource source;
        EXPECT_EQ(source.open(c.bytes, 320, 240), c.opens);
        EXPECT_EQ(source.duration(), c.duration);
        // kTimed declares 100 x 50, yet the size reported must be the one passed to open.
        EXPECT_EQ(source.width(), c.opens ? 320 : 0);
        EXPECT_EQ(source.height(), c.opens ? 240 : 0);
        source.close();
        EXPECT_EQ(source.duration(), 0);
        EXPECT_EQ(source.width(), 0);
    }
}

}  // namespace
}  // namespace keltest::convert
