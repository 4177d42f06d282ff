// A Kel file with a picture and a Wex animation rendered by `kelgraph frames` through the
// registered filters (on the 320 x 320 screen that the SVG chunk asks for): each animation
// frame at its placement over the picture, its transparent
// indices showing the picture, equal to ImageMagick's composite of wexrender's frame in the
// stream's colours over the picture. The file's SVG chunk and SVG packets, which no engine
// here shows, leave the Wex frames and the end of the file as they are.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AnimationStreams.h"
#include "FrameImages.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::filters::test {
namespace {

namespace fs = std::filesystem;
using kel::testsupport::KelFixture;

constexpr int kPngFormat = 2;
constexpr int kWexFormat = 1, kSvgFormat = 4;
const std::string kWexRender = std::string(KEL_BINARY_DIR) + "/bin/wexrender";

// The frame's colours with their alpha, as a PAM ImageMagick reads.
void writePam(const std::vector<std::uint32_t>& pixels, unsigned width, unsigned height,
              const fs::path& path) {
    std::string bytes = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                        "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (std::uint32_t p : pixels)
        for (int shift : {16, 8, 0, 24}) bytes.push_back(static_cast<char>((p >> shift) & 0xFF));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct ShownFrame {
    std::uint32_t time;  // ms
    unsigned frame;
    int horizAlign, vertAlign, x, y;  // as the file holds them
    std::int32_t atX, atY;            // where ImageMagick puts the frame
};

TEST(AnimationShow, KelgraphFramesEqualImageMagicksCompositeOfWexrendersFramesOverThePicture) {
#ifndef KEL_KELGRAPH
    GTEST_SKIP() << "kelgraph is not built";
#else
    kel::testsupport::ScratchDir dir("animationshow");
    const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    if (!runMagick(
            {"convert", "-size", "320x320", "gradient:#30a0f0-#f0e0a0", "PNG24:" + at("backdrop.png")}))
        GTEST_SKIP() << "ImageMagick is not installed";

    const StreamSpec spec{.depth = 8, .palette = true, .transparent = {0, 150}};
    const AnimBytes stream = animationStream(spec);
    const std::vector<ShownFrame> shown = {
        {1000, 0, 2, 3, 0, 0, 120, 260},
        {2000, 1, 1, 1, 0, 0, 0, 0},
        {3000, 2, 4, 4, 250, 200, 250, 200},
        {4000, 0, 3, 2, 0, 0, 240, 130},
    };
    KelFixture file = KelFixture::placed(5, 30);
    file.picturePositions(true)
        .animationChunk(2, {'<', 's', 'v', 'g', '/', '>'})
        .pictureAt(0, kPngFormat, readBytes(dir.path() / "backdrop.png"), 2, 2)
        .animationAt(100, kSvgFormat, {'<', 's', 'v', 'g', '/', '>'})
        .animationFrameAt(300, kSvgFormat, 200)
        .animationAt(500, kWexFormat, stream);
    for (const ShownFrame& s : shown)
        file.animationFrameAt(s.time, kWexFormat, s.frame, s.horizAlign, s.vertAlign, s.x, s.y);
    file.noteAt(5000, 0, 0, 10);
    const fs::path kel = dir.path() / "show.jiv";
    writeBytes(kel, file.bytes());
    const fs::path frames = dir.path() / "frames";
    const auto run = kel::testsupport::runTool({KEL_KELGRAPH, "frames", kel.string(), frames.string()});
    ASSERT_EQ(run.exitCode, 0) << run.errors;

    for (std::size_t i = 0; i < shown.size(); ++i) {
        const ShownFrame& s = shown[i];
        SCOPED_TRACE("frame command at " + std::to_string(s.time) + " ms");
        const auto reference = wexrenderFrame(kWexRender, stream, spec.depth, s.frame, dir.path());
        ASSERT_TRUE(reference);
        std::vector<std::uint32_t> colours;
        for (std::uint8_t index : reference->indices) colours.push_back(referenceColour(spec, index));
        const std::string name = "anim" + std::to_string(i);
        writePam(colours, reference->width, reference->height, dir.path() / (name + ".pam"));
        ASSERT_TRUE(runMagick({"convert", at("backdrop.png"), at(name + ".pam"), "-geometry",
                               magickOffset(s.atX, s.atY), "-composite", "PNG24:" + at(name + ".png")}));
        const std::int64_t holding = std::int64_t(s.time) * 10000 / kFrameUnits;
        const fs::path after = frames / frameName(holding);
        ASSERT_TRUE(fs::exists(after)) << after;
        EXPECT_EQ(differingPixels(after, dir.path() / (name + ".png")), 0) << after;
        EXPECT_NE(differingPixels(frames / frameName(holding - 1), dir.path() / (name + ".png")), 0);
    }
    // The video goes on to the last frame command, and its frame is the last one shown.
    std::int64_t last = 0;
    while (fs::exists(frames / frameName(last + 1))) ++last;
    EXPECT_GE(last, std::int64_t(shown.back().time) * 10000 / kFrameUnits);
    EXPECT_EQ(differingPixels(frames / frameName(last), dir.path() / "anim3.png"), 0);
#endif
}

}  // namespace
}  // namespace kel::filters::test
