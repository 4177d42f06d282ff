// The Wex record layout without the engine: the step over header sub-records and the frame
// size scan, over streams the test writer makes and over cut and odd ones.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "WexWriter.h"
#include "animengines/WexRecords.h"

namespace {

using kel::animengines::test::Bytes;
using kel::animengines::test::WexWriter;

TEST(WexRecords, SubRecordEndCoversPaletteBytesAndRefusesWhatDoesNotFit) {
    struct Case {
        const char* name;
        Bytes block;
        std::optional<std::uint64_t> end;
    };
    const std::vector<Case> cases = {
        {"screen", WexWriter::subScreen(10, 20, 8), 8},
        {"palette mode 0", WexWriter::subPalette(0), 4},
        {"palette mode 2", WexWriter::subPalette(2), 4},
        {"palette mode 1 with its bytes", WexWriter::subPalette(1, Bytes(9, 7)), 4 + 2 + 9},
        {"palette mode 3 with its bytes", WexWriter::subPalette(3, Bytes(300, 7)), 4 + 2 + 300},
        {"palette with a longer record", Bytes{2, 4, 0, 0x20, 0xAA, 0xBB, 0, 1, 5}, 9},
        {"palette bytes cut", Bytes{2, 2, 0, 0x20, 0, 9, 1, 2}, std::nullopt},
        {"palette length cut", Bytes{2, 2, 0, 0x60, 0}, std::nullopt},
        {"palette without its mode byte", Bytes{2, 1, 0}, std::nullopt},
        {"length byte missing", Bytes{3}, std::nullopt},
        {"a record longer than the block ends past it", Bytes{9, 200, 1}, 202},
    };
    for (const Case& c : cases) EXPECT_EQ(kel::animengines::wexSubRecordEnd(c.block, 0), c.end) << c.name;
}

Bytes stream(const std::vector<Bytes>& headerRecords) {
    WexWriter w;
    w.header(headerRecords);
    w.frame(0, {});
    w.end();
    return w.finish();
}

TEST(WexRecords, FrameSizeScan) {
    struct Case {
        const char* name;
        Bytes data;
        std::uint32_t width;
        std::uint32_t height;
    };
    std::vector<Case> cases = {
        {"header with screen, palette and frames",
         stream({WexWriter::subScreen(176, 144, 8), WexWriter::subPalette(1, Bytes(768, 3)),
                 WexWriter::subFrames(1)}),
         176, 144},
        {"bare screen record after the stream header", {'W', 'E', 'X', 0, 0, 0, 0, 1, 2, 120, 90}, 120, 90},
        {"screen record cut short", {'W', 'E', 'X', 0, 0, 0, 0, 1, 2, 50}, 0, 0},
        {"no screen record", stream({WexWriter::subFrames(1)}), 0, 0},
        {"stream header only", {'W', 'E', 'X', 0, 1, 0, 7}, 0, 0},
        // The skipped palette's bytes would read as a screen record of 85 x 85.
        {"skipped palette of 300 bytes before the screen",
         stream({WexWriter::subPalette(3, Bytes(300, 0x55)), WexWriter::subScreen(64, 48, 8)}), 64, 48},
    };
    {
        // The last screen record wins; an object record is passed over with its data.
        WexWriter w;
        w.header({WexWriter::subScreen(16, 16, 8)});
        w.objectData({}, 1, Bytes(40, 1));
        w.header({WexWriter::subScreen(32, 24, 8)});
        w.end();
        cases.push_back({"two headers around an object", w.finish(), 32, 24});
        Bytes cut = w.finish();
        cut.resize(cut.size() - 12);
        cases.push_back({"second header cut off", cut, 16, 16});
    }
    {
        // A header beyond 64 KiB: its group of sub-records ends where its lengths say, so the
        // unknown sub-record before the screen is stepped over by its length byte.
        WexWriter w;
        w.record(12, Bytes(40000, 0));
        w.record(12, Bytes(40000, 0));
        w.header({WexWriter::subRecord(77, {3, 1, 1}), WexWriter::subScreen(100, 80, 8)});
        w.end();
        cases.push_back({"header beyond 64 KiB", w.finish(), 100, 80});
    }
    {
        // Bytes after the end record are not part of the stream.
        WexWriter w;
        w.header({WexWriter::subScreen(20, 10, 4)});
        w.end();
        w.header({WexWriter::subScreen(200, 100, 4)});
        cases.push_back({"header after the end record", w.finish(), 20, 10});
    }
    for (const Case& c : cases) {
        const kel::animengines::WexFrameSize size = kel::animengines::wexFrameSize(c.data);
        EXPECT_EQ(size.width, c.width) << c.name;
        EXPECT_EQ(size.height, c.height) << c.name;
    }
}

}  // namespace
