// Converted animations played by `kelgraph frames` through the registered filters, pixel for
// pixel by ImageMagick's compare: at each frame packet's time the video shows the frame
// `wexrender` renders of the same Wex stream (the animation fills the screen it names, centred
// there), and at each time packet the frame `svgframe` draws of the same drawing at that time on
// the 320 x 240 screen the drawing takes (a drawing of its own size centred there).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ConverterFixtures.h"
#include "WexStreams.h"
#include "kelconvert/KelContentConverter.h"
#include "kelmodel/KelEventAnimPkt.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace keltest::convert::animation_show_test {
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

// The animation fixtures of the SVG engine as the control converts them: two of their own size
// (one not square), and one whose root leaves its size to the screen, which the drawing then fills
// as `svgframe --size 320x240` fits it. Every fourth time packet and the last are checked.
TEST(AnimationShow, KelgraphFramesOfConvertedDrawingsAreSvgframesFrames) {
#if !defined(KEL_KELGRAPH) || !defined(KEL_SVGFRAME) || !defined(KEL_SVG_ANIM_FIXTURES)
    GTEST_SKIP() << "kelgraph or svgframe is not built";
#else
    const std::string compare = kel::testsupport::findProgram("compare");
    const std::string convert = kel::testsupport::findProgram("convert");
    if (compare.empty() || convert.empty())
        GTEST_SKIP() << "ImageMagick is not installed (scripts/setup installs it)";
    kel::testsupport::ScratchDir dir("kelconvert-svgshow");
    struct Case {
        const char* fixture;
        bool screenSized;   // width and height taken off the root
        int width, height;  // the drawing's own size
    };
    const std::vector<Case> cases = {
        {"dashes.svg", false, 120, 60},
        {"minmax.svg", false, 120, 120},
        {"endlist.svg", true, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const fs::path folder = dir.path() / c.fixture;
        fs::create_directories(folder);
        Bytes bytes = readFile(fs::path(KEL_SVG_ANIM_FIXTURES) / c.fixture);
        std::string text(bytes.begin(), bytes.end());
        if (c.screenSized) {
            const std::string sized = " width=\"120\" height=\"120\"";
            const auto at = text.find(sized);
            ASSERT_NE(at, std::string::npos);
            text.erase(at, sized.size());
            bytes.assign(text.begin(), text.end());
        }
        const fs::path drawing = folder / "drawing.svg";
        writeFile(drawing, bytes);
        Bytes kel;
        ASSERT_EQ(kel::widget::KelContentConverter::convertSvg(bytes, kel), kel::widget::ConvertOk);
        const fs::path converted = folder / "drawing.jiv";
        writeFile(converted, kel);
        const fs::path frames = folder / "frames";
        const auto run =
            kel::testsupport::runTool({KEL_KELGRAPH, "frames", converted.string(), frames.string()});
        ASSERT_EQ(run.exitCode, 0) << run.errors;

        // The packets' times, each its packet's drawing time too.
        const ParsedKel parsed(kel);
        std::vector<std::uint32_t> times;
        for (const auto& event : parsed.tracks.at(0)) {
            const auto* packet = dynamic_cast<const kel::model::KelEventAnimPkt*>(event.get());
            if (packet && packet->getPacketType() == 4) times.push_back(packet->getTime());
        }
        ASSERT_GT(times.size(), 20u);
        std::vector<std::uint32_t> checked;
        for (std::size_t i = 0; i < times.size(); i += 4) checked.push_back(times[i]);
        if (checked.back() != times.back()) checked.push_back(times.back());
        std::string list;
        for (const std::uint32_t t : checked) list += (list.empty() ? "" : ",") + std::to_string(t);
        std::vector<std::string> svgframe = {KEL_SVGFRAME, drawing.string(),
                                             (folder / "drawn%d.png").string(), "--times", list};
        if (c.screenSized) {
            svgframe.push_back("--size");
            svgframe.push_back("320x240");
        }
        const auto drawn = kel::testsupport::runTool(svgframe);
        ASSERT_EQ(drawn.exitCode, 0) << drawn.errors;
        for (std::size_t n = 0; n < checked.size(); ++n) {
            SCOPED_TRACE("time packet at " + std::to_string(checked[n]) + " ms");
            fs::path reference = folder / ("drawn" + std::to_string(n) + ".png");
            if (!c.screenSized) {
                const fs::path placed = folder / ("placed" + std::to_string(n) + ".png");
                const std::string offset =
                    "+" + std::to_string((320 - c.width) / 2) + "+" + std::to_string((240 - c.height) / 2);
                ASSERT_EQ(
                    kel::testsupport::runTool({convert, "-size", "320x240", "xc:white", reference.string(),
                                               "-geometry", offset, "-composite", "PNG24:" + placed.string()})
                        .exitCode,
                    0);
                reference = placed;
            }
            const fs::path shown = frames / frameName(frameAt(checked[n]));
            ASSERT_TRUE(fs::exists(shown)) << shown;
            EXPECT_EQ(differingPixels(compare, shown, reference), 0) << shown;
        }
    }
#endif
}

}  // namespace
}  // namespace keltest::convert::animation_show_test
