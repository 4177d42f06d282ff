// A converted Wex animation played by `kelgraph frames` through the registered filters: at each
// frame packet's time the video shows the frame `wexrender` renders of the same stream (the
// animation fills the screen it names, centred there), pixel for pixel by ImageMagick's compare.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "ConverterFixtures.h"
#include "WexStreams.h"
#include "kelconvert/KelContentConverter.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace keltest::convert {
namespace {

namespace fs = std::filesystem;

// The video renderer's frames are 30 per second of stream time.
std::int64_t frameAt(std::uint32_t ms) {
    return std::int64_t{ms} * 30 / 1000;
}

std::string frameName(std::int64_t index) {
    char name[64];
    std::snprintf(name, sizeof name, "Video Renderer-%06lld.png", static_cast<long long>(index));
    return name;
}

long differingPixels(const std::string& compare, const fs::path& a, const fs::path& b) {
    const auto result =
        kel::testsupport::runTool({compare, "-metric", "AE", a.string(), b.string(), "null:"});
    if (result.exitCode != 0 && result.exitCode != 1) return -1;
    try {
        return std::stol(result.errors);
    } catch (...) {
        return -1;
    }
}

TEST(AnimationShow, KelgraphFramesOfAConvertedWexFileAreWexrendersFrames) {
#if !defined(KEL_KELGRAPH) || !defined(KEL_WEXRENDER)
    GTEST_SKIP() << "kelgraph or wexrender is not built";
#else
    const std::string compare = kel::testsupport::findProgram("compare");
    if (compare.empty()) GTEST_SKIP() << "ImageMagick is not installed (scripts/setup installs it)";
    kel::testsupport::ScratchDir dir("kelconvert-show");
    // Frames 400 ms apart, so that each holds for several video frames.
    const Bytes wex = wexAnimation(40, 30, {400, 400, 400});
    const fs::path stream = dir.path() / "anim.wex";
    writeFile(stream, wex);
    Bytes kel;
    ASSERT_EQ(kel::widget::KelContentConverter::convertWex(wex, kel), kel::widget::ConvertOk);
    const fs::path converted = dir.path() / "anim.jiv";
    writeFile(converted, kel);

    const fs::path frames = dir.path() / "frames";
    const auto run = kel::testsupport::runTool({KEL_KELGRAPH, "frames", converted.string(), frames.string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    const ParsedKel parsed(kel);
    std::size_t checked = 0;
    for (const auto& event : parsed.tracks.at(0)) {
        const auto* packet = dynamic_cast<const kel::model::KelEventAnimPkt*>(event.get());
        if (!packet || packet->getPacketType() != 2) continue;
        Bytes number;
        packet->getImageData(number);
        ASSERT_EQ(number.size(), 2u);
        const unsigned frame = number[0] << 8 | number[1];
        SCOPED_TRACE("frame " + std::to_string(frame) + " at " + std::to_string(packet->getTime()) + " ms");
        const fs::path reference = dir.path() / ("wexrender" + std::to_string(frame) + ".png");
        ASSERT_EQ(kel::testsupport::runTool(
                      {KEL_WEXRENDER, stream.string(), std::to_string(frame), reference.string()})
                      .exitCode,
                  0);
        const fs::path shown = frames / frameName(frameAt(packet->getTime()));
        ASSERT_TRUE(fs::exists(shown)) << shown;
        EXPECT_EQ(differingPixels(compare, shown, reference), 0) << shown;
        ++checked;
    }
    EXPECT_EQ(checked, 3u);
#endif
}

}  // namespace
}  // namespace keltest::convert
