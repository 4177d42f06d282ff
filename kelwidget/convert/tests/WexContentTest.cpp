// The converter's readings of Wex streams: the screen size and decode-time walks, and the engine
// run that decodes every frame once.

#include <gtest/gtest.h>

#include <string>

#include "ConverterFixtures.h"
#include "WexStreams.h"
#include "base/DynamicLibrary.h"
#include "kelconvert/WexContent.h"

namespace keltest::convert {
namespace {

using namespace kel::widget;

// Checks two walks over Wex records, full engine runs, and project conversion through a plug-in
// library. The walk tests join hand-made records behind kWexHead, whose 7 bytes are one short of
// the 8 a walk needs, while the engine tests mostly use written animations. Bad streams make the
// walks keep their default or the sum so far, whereas the engine and the plug-in conversion throw
// WexContentError, whose text is compared.
const Bytes kWexHead = {'W', 'E', 'X', 0, 1, 0, 0};

// High byte first, so 770 gives 3, 2. Values above 65535 lose their upper bits.
Bytes be16(std::size_t v) {
    return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// A type-4 object record of a x b pixels with `data` bytes behind it.
Bytes imageRecord(std::uint8_t a, std::uint8_t b, std::size_t data = 3) {
    // The block of 5 bytes holds the dimensions and is followed by a second length for the data:
    // 50 x 50 gives 4, 0, 5, 1, 50, 50, 0, 0, 0, 3 and three filler bytes, 13 in all.
    return Bytes{4} + be16(5) + Bytes{1, a, b, 0, 0} + be16(data) + Bytes(data, 0x11);
}

TEST(WexScreenSize, ReadsTheScreenRecordOrKeepsTheDefault) {
    struct Case {
        const char* name;
        Bytes stream;
        std::int32_t width, height;
    };
    // The long stream mixes records with a 16-bit length, one with an 8-bit length (type 9) and a
    // type-2 record with flag 0x20, which has no length and takes a fixed 770 bytes. One misread
    // length would make the walk miss the closing 33 x 44 record. The 9 x 9 image before it must
    // not be taken for the screen.
    const std::vector<Case> cases = {
        {"screen record of 120 x 160", wexAnimation(120, 160, {100}), 120, 160},
        {"after records of every length form",
         kWexHead + Bytes{2, 0, 0, 0x60} + be16(3) + Bytes(3, 9) + Bytes{2, 0, 0, 0x20} + Bytes(770, 1) +
             imageRecord(9, 9) + Bytes{6} + be16(2) + Bytes{1, 2} + Bytes{9, 2, 5, 5} + Bytes{1, 6, 33, 44},
         33, 44},
        {"no screen record", kWexHead + imageRecord(9, 9) + Bytes{8, 0, 0}, 7, 9},
        {"shorter than 8 bytes", Bytes{'W', 'E', 'X', 0, 1, 1, 6}, 7, 9},
        {"screen record cut before its height", kWexHead + Bytes{1, 6, 33}, 7, 9},
        {"a record past the end hides a later one", kWexHead + Bytes{6} + be16(40) + Bytes{1, 6, 33, 44}, 7,
         9},
        {"fixed palette block past the end", kWexHead + Bytes{2, 0, 0, 0x20} + Bytes{1, 6, 33, 44}, 7, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults that differ from the sizes in the streams show whether the outputs were left
        // alone. A record cut before its height must change neither, though its width of 33 is
        // readable.
        std::int32_t width = 7, height = 9;
        getWexScreenSize(c.stream, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST(WexDecodeTime, SumsImageCostsBeforeVersion5) {
    // Below 2501 pixels an image costs a x b x 0.08085 + 63.3 ms, from there a x b x 0.0504 + 154.3.
    struct Case {
        const char* name;
        std::int32_t major;
        Bytes stream;
        std::int32_t expected;
    };
    const Bytes header = Bytes{7} + be16(2) + be16(4);  // a header record over the next 4 bytes
    // Costs are cut to whole milliseconds, not rounded: 2500 x 0.08085 + 63.3 = 265.4 gives 265,
    // and the pair's 545.8 gives 545. The written animation costs 64 because its one 4 x 4 object
    // counts, once, and not its 20 x 20 screen or its two frames. A broken record ends the walk
    // but keeps the sum so far. From version 5 on the stream is not consulted, so even an empty
    // one gives 500.
    const std::vector<Case> cases = {
        {"2500 pixels", 4, kWexHead + imageRecord(50, 50), 265},
        {"2501 pixels", 4, kWexHead + imageRecord(61, 41), 280},
        {"two images", 4, kWexHead + imageRecord(50, 50) + imageRecord(61, 41), 545},
        {"version 5 whatever the images", 5, kWexHead + imageRecord(61, 41), 500},
        {"version 6", 6, Bytes{}, 500},
        {"shorter than 8 bytes", 4, Bytes{'W', 'E', 'X', 0, 1, 0, 0}, 0},
        {"a written animation", 4, wexAnimation(20, 20, {100, 100}), 64},
        {"type-4 block too short for the dimensions ends the walk", 4,
         kWexHead + imageRecord(50, 50) + Bytes{4} + be16(2) + Bytes{1, 61} + be16(0) + imageRecord(61, 41),
         265},
        {"type-7 block too short for its region length", 4,
         kWexHead + Bytes{7} + be16(1) + Bytes{0} + imageRecord(50, 50), 0},
        {"image data past the end", 4,
         kWexHead + imageRecord(50, 50) + Bytes{4} + be16(5) + Bytes{1, 61, 41, 0, 0} + be16(9), 265},
        {"8-bit lengths inside the header region, 16-bit after it", 4,
         kWexHead + header + Bytes{5, 2, 0, 0} + Bytes{8} + be16(1) + Bytes{0} + imageRecord(50, 50), 265},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(estimateWexDecodeTime(c.major, c.stream), c.expected);
    }
}

TEST(WexDecodeTime, RegionEndBeyond64KiBDoesNotWrap) {
    // Filler records carry the header record past 64 KiB; inside its region a record with an 8-bit
    // length comes before the image. A region end cut to 16 bits would read that record's length
    // as 16 bits and skip the image.
    Bytes stream = kWexHead;
    while (stream.size() < 0x10010) stream = stream + Bytes{6} + be16(1000) + Bytes(1000, 0);
    // The first record is type 5 with length 3. Read as 16 bits, its length would be 0x0301 = 769,
    // past the end of the stream, and the image would never be counted.
    const Bytes region = Bytes{5, 3, 1, 2, 3} + imageRecord(50, 50);
    // 66 fillers of 1003 bytes bring the stream to 66205 bytes, so the 18-byte region runs from
    // 66210 to 66228. Cut to 16 bits that end would be 692, which lies before the region starts.
    stream = stream + Bytes{7} + be16(2) + be16(region.size()) + region;
    EXPECT_EQ(estimateWexDecodeTime(4, stream), 265);
}

TEST(WexEngineRun, ReportsSizeAndFrameDelays) {
    const WexRunInfo info = runWexEngine(wexAnimation(40, 30, {100, 50, 16}));
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 30);
    EXPECT_EQ(info.frameDelays, (std::vector<std::int32_t>{100, 50, 16}));
    // A second run after the first gets the engine afresh.
    EXPECT_EQ(runWexEngine(wexAnimation(8, 8, {70})).frameDelays, std::vector<std::int32_t>{70});
}

TEST(WexEngineRun, FailsOnAFrameTheStreamDoesNotHold) {
    struct Case {
        const char* name;
        Bytes stream;
    };
    Bytes notWex = wexAnimation(8, 8, {70});
    notWex[4] = 9;  // a version the engine does not read
    // When the third announced frame is missing, the run must fail as a whole and not return the
    // two frames it could decode.
    const std::vector<Case> cases = {
        {"three frames announced, two held", wexAnimation(16, 16, {100, 100}, 3)},
        {"unknown version", notWex},
        {"header only", kWexHead},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            runWexEngine(c.stream);
            // Reached only when nothing was thrown; without it a run that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const WexContentError& error) {
            EXPECT_EQ(std::string(error.what()), kWexEngineFailText);
        }
    }
}

TEST(WexEngineRun, StreamsCutOrChangedAtEveryByteFailCleanly) {
    const Bytes stream = wexAnimation(12, 10, {100, 60});
    std::size_t decoded = 0;
    // The upper bound is included so that variant 0 also runs the whole, uncut stream once.
    // Variant 1 has no byte to change there and skips it.
    for (std::size_t at = 0; at <= stream.size(); ++at) {
        for (int variant = 0; variant < 2; ++variant) {
            Bytes bad(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
            if (variant == 1) {
                if (at == stream.size()) continue;
                bad = stream;
                // XOR with a non-zero value changes the byte whatever it held.
                bad[at] ^= 0xA5;
            }
            try {
                // A damaged stream may still decode, so both outcomes are accepted; an exception
                // of another type escapes and fails the test.
                const WexRunInfo info = runWexEngine(bad);
                EXPECT_LE(info.frameDelays.size(), 128u);
                ++decoded;
            } catch (const WexContentError& error) {
                EXPECT_EQ(std::string(error.what()), kWexEngineFailText);
            }
        }
    }
    // Guards against a pass in which every input, even the uncut one, was refused.
    EXPECT_GT(decoded, 0u);
}

std::filesystem::path libraryFolder() {
    return kel::base::DynamicLibrary::libraryDirectory();
}

// Gives the error text of a conversion, or an empty string when it succeeds, so tables can hold ""
// for success. The target starts non-empty and its content is not checked.
std::string projectFailure(const std::filesystem::path& library, const Bytes& source, bool toWex, int major,
                           int minor) {
    Bytes target{1, 2, 3};
    try {
        convertWexProject(library, source, target, toWex, major, minor);
    } catch (const WexContentError& error) {
        return error.what();
    }
    return {};
}

TEST(WexProjectPlugin, RoundTripGivesTheSameBytes) {
    const Bytes wex = wexAnimation(20, 30, {100, 100});
    Bytes project, back;
    // The flag gives the direction: false turns Wex into a project, true turns a project into Wex.
    convertWexProject(wex, project, false, 5, 20);
    EXPECT_EQ(project, kProjectSignature + wex);
    convertWexProject(project, back, true, 5, 30);
    EXPECT_EQ(back, wex);
    EXPECT_EQ(projectFailure(wexProjectLibrary(), bytesOf("not a project at all"), true, 5, 30),
              kWexProjectFailedText);
}

TEST(WexProjectPlugin, CompiledSizeLimitBelow520) {
    struct Case {
        std::size_t bytes;
        int major, minor;
        bool taken;
    };
    // Below 5.20 the result may hold at most 65535 bytes. The major number is compared first: 4.40
    // is refused despite its minor of 40, and 6.0 is accepted despite its minor of 0.
    const std::vector<Case> cases = {
        {65536, 5, 10, false}, {65536, 4, 40, false}, {65536, 5, 20, true},
        {65536, 5, 30, true},  {65535, 5, 10, true},  {65536, 6, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes at " + std::to_string(c.major) + "." +
                     std::to_string(c.minor));
        // The limit applies to the compiled bytes behind the signature, so 65535 of them pass
        // although the signature makes the input longer.
        const Bytes project = kProjectSignature + Bytes(c.bytes, 0x42);
        EXPECT_EQ(projectFailure(wexProjectLibrary(), project, true, c.major, c.minor),
                  c.taken ? "" : kWexObjectBufferText);
    }
}

TEST(WexProjectPlugin, BadAnswersAndMissingPluginsRaiseTheirTexts) {
    const auto plugin = kel::base::DynamicLibrary::load(libraryFolder() / "libkelconvert_testwexplugin.so");
    ASSERT_TRUE(plugin);  // held, so that its count of buffers out survives the converter's unloads
    auto* outstanding = plugin->entry<int()>("outstandingBuffers");
    ASSERT_NE(outstanding, nullptr);
    struct Case {
        const char* name;
        std::filesystem::path library;
        Bytes source;
        int major, minor;
        std::string text;
    };
    const std::filesystem::path test = plugin->path();
    // The same bad answer gets a different text by version: a claimed length of 0xFFFFFFF0 breaks
    // the size limit at 5.10, but at 5.30 it is reported as a failed conversion. A library that
    // cannot be loaded and one that loads without its Release entry also have separate texts.
    const std::vector<Case> cases = {
        {"empty answer", test, bytesOf("E"), 5, 30, kWexProjectFailedText},
        {"length beyond the buffer", test, bytesOf("O"), 5, 30, kWexProjectFailedText},
        {"length beyond the buffer below 5.20", test, bytesOf("O"), 5, 10, kWexObjectBufferText},
        {"failure with a buffer", test, bytesOf("F"), 5, 30, kWexProjectFailedText},
        {"70000 bytes below 5.20", test, bytesOf("B"), 5, 10, kWexObjectBufferText},
        {"70000 bytes at 5.20", test, bytesOf("B"), 5, 20, ""},
        {"copied", test, bytesOf("copy me"), 5, 30, ""},
        {"no such plug-in", libraryFolder() / "libkel_no_such_plugin.so", bytesOf("x"), 5, 30,
         kWexProjectLoadText},
        {"a bare name", std::filesystem::path(kWexProjectLibraryName), bytesOf("x"), 5, 30,
         kWexProjectLoadText},
        {"no Release entry", libraryFolder() / "libkelconvert_testwexplugin_norelease.so", bytesOf("x"), 5,
         30, kWexProjectEntryText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(projectFailure(c.library, c.source, true, c.major, c.minor), c.text);
        // The plug-in never resets its count, so a buffer leaked in one case shows up again in the
        // cases after it; the first failing trace names the cause.
        EXPECT_EQ(outstanding(), 0) << "every buffer handed back";
    }
}

}  // namespace
}  // namespace keltest::convert
