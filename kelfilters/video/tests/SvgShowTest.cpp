// Static SVG drawings in a Kel file, from its animation chunk and from animation packets,
// rendered by `kelgraph frames` through the registered filters: each frame command shows the
// drawing at its placement over the picture, pixel for pixel the frame that `svgframe` draws
// of the same document, composited there by ImageMagick.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FrameImages.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::filters::test {
namespace {

namespace fs = std::filesystem;
using kel::testsupport::KelFixture;

constexpr int kPngPicture = 2;
constexpr int kSvgAnimation = 4;

// Filled and stroked shapes under a scaling viewBox, group opacity on a shape, a transform.
const std::string kChunkDrawing =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120" viewBox="0 0 80 60">)svg"
    R"svg(<rect x="5" y="5" width="50" height="30" fill="#3060c0" stroke="red" stroke-width="3"/>)svg"
    R"svg(<circle cx="58" cy="38" r="16" fill="green" opacity="0.5"/>)svg"
    R"svg(<g transform="rotate(20 40 30)"><path d="M10 50 L70 50 L40 20 Z" fill="none" stroke="#804000"/></g>)svg"
    R"svg(</svg>)svg";
const std::string kPacketDrawing =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="90" height="70">)svg"
    R"svg(<ellipse cx="45" cy="35" rx="40" ry="25" fill="yellow" stroke="black" stroke-width="4"/>)svg"
    R"svg(<polyline points="5,65 25,10 45,60 65,15 85,65" fill="none" stroke="blue" stroke-width="2"/>)svg"
    R"(</svg>)";

kel::model::KelBytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

struct ShownDrawing {
    std::uint32_t time;  // ms
    const std::string* drawing;
    int horizAlign, vertAlign, x, y;  // as the file holds them
    std::int32_t atX, atY;            // where the drawing lands on the 320 x 320 screen
};

TEST(SvgShow, KelgraphFramesOfStaticDrawingsEqualSvgframesFramesAtTheirPlacement) {
#if !defined(KEL_KELGRAPH) || !defined(KEL_SVGFRAME)
    GTEST_SKIP() << "kelgraph or svgframe is not built";
#else
    kel::testsupport::ScratchDir dir("svgshow");
    const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    if (!runMagick(
            {"convert", "-size", "320x320", "gradient:#30a0f0-#f0e0a0", "PNG24:" + at("backdrop.png")}))
        GTEST_SKIP() << "ImageMagick is not installed";

    // svgframe's frames of both documents, at their own size.
    for (const auto& [name, text] :
         {std::pair{"chunk", &kChunkDrawing}, std::pair{"packet", &kPacketDrawing}}) {
        std::ofstream(at(std::string(name) + ".svg"), std::ios::binary) << *text;
        const auto run = kel::testsupport::runTool(
            {KEL_SVGFRAME, at(std::string(name) + ".svg"), at(std::string(name) + ".png")});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
    }
    const auto reference = [&](const std::string* drawing) {
        return at(drawing == &kChunkDrawing ? "chunk.png" : "packet.png");
    };

    // The chunk's drawing at the top left, centred, at the bottom right; then the packet's
    // drawing at a pixel position and centred.
    const std::vector<ShownDrawing> shown = {
        {1000, &kChunkDrawing, 1, 1, 0, 0, 0, 0},      {2000, &kChunkDrawing, 2, 2, 0, 0, 80, 100},
        {3000, &kChunkDrawing, 3, 3, 0, 0, 160, 200},  {4000, &kPacketDrawing, 4, 4, 37, 211, 37, 211},
        {5000, &kPacketDrawing, 2, 2, 0, 0, 115, 125},
    };
    KelFixture file = KelFixture::placed(5, 30);
    file.picturePositions(true)
        .animationChunk(2, bytesOf(kChunkDrawing))
        .pictureAt(0, kPngPicture, readBytes(dir.path() / "backdrop.png"), 2, 2);
    for (const ShownDrawing& s : shown) {
        if (s.time == 4000) file.animationAt(3500, kSvgAnimation, bytesOf(kPacketDrawing));
        file.animationFrameAt(s.time, kSvgAnimation, 0, s.horizAlign, s.vertAlign, s.x, s.y);
    }
    file.noteAt(6000, 0, 0, 10);
    const fs::path kel = dir.path() / "show.jiv";
    writeBytes(kel, file.bytes());
    const fs::path frames = dir.path() / "frames";
    const auto run = kel::testsupport::runTool({KEL_KELGRAPH, "frames", kel.string(), frames.string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ShownDrawing& s = shown[i];
        SCOPED_TRACE("frame command at " + std::to_string(s.time) + " ms");
        const std::string name = "expected" + std::to_string(i) + ".png";
        ASSERT_TRUE(runMagick({"convert", at("backdrop.png"), reference(s.drawing), "-geometry",
                               magickOffset(s.atX, s.atY), "-composite", "PNG24:" + at(name)}));
        const std::int64_t holding = std::int64_t(s.time) * 10000 / kFrameUnits;
        const fs::path after = frames / frameName(holding);
        ASSERT_TRUE(fs::exists(after)) << after;
        EXPECT_EQ(differingPixels(after, at(name)), 0) << after;
        // The frame before the command still shows what came before.
        EXPECT_NE(differingPixels(frames / frameName(holding - 1), at(name)), 0);
    }
#endif
}

}  // namespace
}  // namespace kel::filters::test
