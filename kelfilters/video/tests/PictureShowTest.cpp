// Kel files with pictures rendered by `kelgraph frames` through the registered filters: each
// picture at its placement, from the frame of its sample time on, and white after a clear,
// each frame equal to the one ImageMagick composes; `frames --discard` renders as many frames
// as `frames` writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FrameImages.h"
#include "kelmodel/KelEventWavePkt.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::filters::test {
namespace {

namespace fs = std::filesystem;
using kel::testsupport::KelFixture;

// Picture formats of the file.
constexpr int kBmp = 1, kPng = 2, kJpeg = 3;

// One row per change on screen. `time` is when the change shows, not when the file's event occurs:
// the PNG event at 1000 ms is listed at 1200 because of its 200 ms decode delay.
struct Shown {
    std::uint32_t time;  // ms: the event's time plus the handset's decode delay
    const char* picture;
    std::int32_t x, y;  // where ImageMagick puts it; none for a clear
    bool clear = false;
};

// Builds one file that uses several picture formats and alignments, renders it once with pixel
// positions and once with per-cent positions, and compares the frames around each change with
// ImageMagick's composites. The source images are all lossless except the JPEG, which both sides
// decode from the same bytes.
TEST(PictureShow, KelgraphFramesEqualImageMagicksCompositesAtTheSampleTimes) {
#ifndef KEL_KELGRAPH
    GTEST_SKIP() << "kelgraph is not built";
#else
    kel::testsupport::ScratchDir dir("pictureshow");
    const auto at = [&](const char* name) { return (dir.path() / name).string(); };
    // The chain stops at the first command that fails, and any failure skips the test instead of
    // failing it. The screen is 240x320; `big.bmp` at 300x400 is larger than that on purpose, so
    // its composite has to be cropped on all four sides.
    if (!runMagick(
            {"convert", "-size", "240x320", "gradient:#30a0f0-#f0e0a0", "PNG24:" + at("backdrop.png")}) ||
        !runMagick({"convert", "-size", "100x50", "gradient:#d02010-#1040e0", "PNG24:" + at("pic.png")}) ||
        !runMagick(
            {"convert", "-size", "100x50", "gradient:#20c040-#f0f020", "-quality", "90", at("pic.jpg")}) ||
        !runMagick({"convert", "-size", "100x50", "gradient:#8020f0-#20f0f0", "BMP3:" + at("pic.bmp")}) ||
        !runMagick({"convert", "-size", "300x400", "pattern:checkerboard", "-colors", "2", "-type", "Palette",
                    "BMP3:" + at("big.bmp")}) ||
        !runMagick({"convert", "-size", "240x320", "xc:white", "PNG24:" + at("white.png")}))
        GTEST_SKIP() << "ImageMagick is not installed";
    const auto bytes = [&](const char* name) { return readBytes(dir.path() / name); };

    // The flag is the only thing that differs between the rounds, and only the picture with
    // alignment 4, 4 is expected to move because of it.
    for (bool pixelPositions : {true, false}) {
        SCOPED_TRACE(pixelPositions ? "pixel positions" : "per-cent positions");
        // Version 5.30: PNG pictures show 200 ms after their event, JPEG ones 250 ms, BMP at once.
        const auto file = KelFixture::placed(5, 30)
                              .picturePositions(pixelPositions)
                              .pictureAt(0, kPng, bytes("backdrop.png"), 2, 2)
                              .pictureAt(1000, kPng, bytes("pic.png"), 3, 3)
                              .pictureAt(2000, kJpeg, bytes("pic.jpg"), 2, 2)
                              .pictureAt(3000, kBmp, bytes("pic.bmp"), 4, 4, 10, 20)
                              .pictureAt(4000, kBmp, bytes("big.bmp"), 2, 2)
                              .pictureControlAt(5000, 3)
                              .pictureAt(6000, kBmp, bytes("pic.bmp"), 1, 3)
                              .noteAt(7000, 0, 0, 10)
                              .bytes();
        // Offsets follow from the 240x320 screen. Alignment 3 gives 240 - 100 = 140 and 320 - 50 =
        // 270; alignment 2 gives 140 / 2 = 70 and 270 / 2 = 135, and for the larger picture (240 -
        // 300) / 2 = -30 and (320 - 400) / 2 = -40. Position 10, 20 is taken as it is in pixels;
        // as per cent the expected 10, 10 equals 10% of the picture's width of 100 and 20% of its
        // height of 50.
        const std::vector<Shown> shown = {
            {200, "backdrop.png", 0, 0}, {1200, "pic.png", 140, 270},
            {2250, "pic.jpg", 70, 135},  {3000, "pic.bmp", 10, pixelPositions ? 20 : 10},
            {4000, "big.bmp", -30, -40}, {5000, "white.png", 0, 0, true},
            {6000, "pic.bmp", 0, 270},
        };
        const fs::path kel = dir.path() / "show.jiv";
        writeBytes(kel, file);
        // Each round gets its own frame directory, so a frame left by the first round can't stand
        // in for one the second failed to write.
        const fs::path frames = dir.path() / (pixelPositions ? "pixels" : "percent");
        const auto run = kel::testsupport::runTool({KEL_KELGRAPH, "frames", kel.string(), frames.string()});
        ASSERT_EQ(run.exitCode, 0) << run.errors;

        for (std::size_t i = 0; i < shown.size(); ++i) {
            const Shown& s = shown[i];
            SCOPED_TRACE(s.picture);
            // The names repeat in the second round. That is why the copy for the clear must
            // overwrite: `expected5.png` exists by then, and a plain `copy_file` would throw.
            const fs::path expected = dir.path() / ("expected" + std::to_string(i) + ".png");
            if (s.clear)
                fs::copy_file(dir.path() / s.picture, expected, fs::copy_options::overwrite_existing);
            else
                ASSERT_TRUE(magickComposite(240, 320, dir.path() / s.picture, s.x, s.y, expected));
            // The frame that holds the sample time shows it; the one before still shows what
            // came before.
            const std::int64_t holding = std::int64_t(s.time) * 10000 / kFrameUnits;
            // The factor 10000 turns milliseconds into 100 ns units, and the integer division
            // rounds down, so `holding` is the frame whose span contains the sample time, not the
            // next one to start.
            const fs::path after = frames / frameName(holding);
            ASSERT_TRUE(fs::exists(after)) << after;
            EXPECT_EQ(differingPixels(after, expected), 0) << after;
            // Frame 0 has no frame before it. For the others this check catches a picture that
            // shows too early, which the comparison above can't notice. It relies on neighbouring
            // rows of `shown` looking different.
            if (holding >= 1) {
                EXPECT_NE(differingPixels(frames / frameName(holding - 1), expected), 0);
            }
        }
    }
#endif
}

// Runs the tool twice on the same file, once writing PNGs and once with `--discard`, and takes the
// number of files from the first run as the count the second must print. No frame count is fixed
// here, so a change in the length of the output doesn't break the test.
TEST(PictureShow, DiscardingFramesRendersAsManyAsFramesWrites) {
#ifndef KEL_KELGRAPH
    GTEST_SKIP() << "kelgraph is not built";
#else
    kel::testsupport::ScratchDir dir("pictureshow-discard");
    const fs::path picture = dir.path() / "pic.png";
    if (!runMagick({"convert", "-size", "60x40", "gradient:#d02010-#1040e0", "PNG24:" + picture.string()}))
        GTEST_SKIP() << "ImageMagick is not installed";
    const auto bytes = readBytes(picture);
    struct Case {
        const char* name;
        KelFixture file;
        bool audio;
    };
    // Without audio, and with a wave packet (two silent IMA ADPCM blocks) that brings the audio
    // mixer and its renderer.
    Case cases[] = {
        {"pictures only",
         KelFixture::placed(5, 30).pictureAt(0, kPng, bytes, 2, 2).pictureAt(900, kPng, bytes, 1, 1), false},
        {"pictures and a wave",
         KelFixture::placed(5, 30)
             .pictureAt(0, kPng, bytes, 2, 2)
             .pictureAt(1500, kPng, bytes, 3, 3)
             .waveAt(200, kel::model::KelEventWavePkt::kFormatAdpcm, 8000, kel::model::KelBytes(512, 0)),
         true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path kel = dir.path() / (std::string(c.name) + ".jiv");
        const auto file = c.file.bytes();
        writeBytes(kel, file);
        const fs::path frames = dir.path() / (std::string(c.name) + " frames");
        const auto written =
            kel::testsupport::runTool({KEL_KELGRAPH, "frames", kel.string(), frames.string()});
        ASSERT_EQ(written.exitCode, 0) << written.errors;
        // The wave file must be there exactly when the case has a wave packet; a silent file for
        // the pictures-only case would fail too.
        EXPECT_EQ(fs::exists(frames / "audio.wav"), c.audio);
        // Only PNGs are counted, because `audio.wav` lies in the same directory.
        std::size_t pngs = 0;
        for (const auto& entry : fs::directory_iterator(frames))
            if (entry.path().extension() == ".png") ++pngs;
        // Guards the comparison below: two runs that both rendered next to nothing would otherwise
        // agree.
        ASSERT_GT(pngs, 10u);

        const auto discarded = kel::testsupport::runTool({KEL_KELGRAPH, "frames", "--discard", kel.string()});
        ASSERT_EQ(discarded.exitCode, 0) << discarded.errors;
        // The whole output is compared, so any extra line on it fails the test as well.
        EXPECT_EQ(discarded.output, std::to_string(pngs) + " frames\n");
    }
    // With `--discard` the input file is still required; leaving it out must give exit code 2, not
    // an empty run with 0 frames.
    const auto noFile = kel::testsupport::runTool({KEL_KELGRAPH, "frames", "--discard"});
    EXPECT_EQ(noFile.exitCode, 2);
#endif
}

}  // namespace
}  // namespace kel::filters::test
