// kelforge-cli with pictures: built files pass the checker and come back as the same pictures;
// damaged pictures stop the build before anything is written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagecodec/KelImage.h"
#include "kelforge/KelData.h"
#include "kelforgecli/KelForgeCli.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelFile.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

#include "CliRun.h"
#include "FrameImages.h"

namespace kel::forge::cli {
namespace {

using imagecodec::KelImage;
using imagecodec::KelImageCodec;

// Writes a small colour gradient in the given format. The horizontal step fills the upper byte and
// the vertical step the middle one, so a picture may be at most 37 wide (36 * 7 = 252) and 52 high
// (51 * 5 = 255) before a value spills into its neighbour.
void writePicture(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                  KelImageCodec codec) {
    KelImage image(24, width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) image.setPixel(x, y, (x * 7) << 16 | (y * 5) << 8 | 0x40);
    Bytes bytes;
    // ASSERT leaves this helper, not the test that called it. After a failed save no file is
    // written, the test is marked as failed and its later lines still run.
    ASSERT_EQ(image.save(codec, bytes), 0);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The search goes on one character after each hit, so overlapping hits count separately: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The same two pictures are built for two versions, which differ in how they hold the JPEG. The
// packets are checked in the file itself, then by the checker program, then through the import.
TEST(PictureBuild, PicturesAtTheirTimesPassTheCheckerAndImportAgain) {
    kel::testsupport::ScratchDir dir("cli-pictures");
    writePicture(dir.path() / "a.png", 30, 20, KelImageCodec::Png);
    writePicture(dir.path() / "b.jpg", 24, 16, KelImageCodec::Jpeg);
    for (const std::string version : {"0510", "0530"}) {
        SCOPED_TRACE(version);
        const auto out = (dir.path() / ("pictures" + version + ".jiv")).string();
        // The first picture sets its place and asks for a clear; the second leaves both at their
        // defaults and has a length. The import below must tell them apart by these values.
        const CliRun built = run({"build", out, "--version", version, "picture",
                                  (dir.path() / "a.png").string(), "at", "0", "align", "left", "40", "clear",
                                  "picture", (dir.path() / "b.jpg").string(), "at", "2000", "length", "500"});
        ASSERT_EQ(built.exitCode, 0) << built.err;
        kel::model::KelFile file;
        file.parse(readFile(out));
        kel::model::KelFile::computeEventTimes(file.tracks);
        // Time and format are collected in file order. Comparing the whole list also fixes the
        // number of packets at one per picture.
        std::vector<std::pair<std::uint32_t, int>> packets;
        for (const auto& event : file.tracks.at(0))
            if (const auto* p = dynamic_cast<const kel::model::KelEventPicturePkt*>(event.get()))
                packets.emplace_back(p->getTime(), p->getFormat());
        // Sent their lead times early (PNG 200 ms, JPEG 250 ms); the first picture starts before
        // its lead time and is sent at 0.
        const std::vector<std::pair<std::uint32_t, int>> expected =
            version == "0530" ? std::vector<std::pair<std::uint32_t, int>>{{0, 2}, {1750, 3}}
                              : std::vector<std::pair<std::uint32_t, int>>{{0, 2}, {1800, 2}};
        // In 0530 the JPEG stays a JPEG, format 3, and is sent at 2000 - 250 = 1750. In 0510 it
        // goes out as PNG, format 2, so the shorter lead time applies: 2000 - 200 = 1800.
        EXPECT_EQ(packets, expected);

        const auto kelcheck = std::filesystem::path(KEL_BINARY_DIR) / "bin" / "kelcheck";
        // Where the checker isn't built this step is left out, and the import checks below still
        // run.
        if (std::filesystem::exists(kelcheck)) {
            const auto checked = kel::testsupport::runTool({kelcheck.string(), "-r", out});
            EXPECT_EQ(checked.exitCode, 0) << checked.output;
            EXPECT_EQ(checked.output.find("ERROR"), std::string::npos) << checked.output;
            EXPECT_EQ(checked.output.find("WARNING"), std::string::npos) << checked.output;
        }

        const CliRun imported = run({"import", out});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        EXPECT_EQ(count(imported.out, "picture format"), 2u) << imported.out;
        // "align left 40" comes back as the pair 1 4 with 40 as the second position value. The
        // picture given without align, below, has 2 2 and position 0 0.
        EXPECT_NE(imported.out.find("size 30x20 align 1 4 position 0 40 clear 1"), std::string::npos)
            << imported.out;
        EXPECT_NE(imported.out.find("size 24x16 align 2 2 position 0 0 clear 0"), std::string::npos)
            << imported.out;
        // Pictures have a maker, so the import may not list these kinds among those it can't make.
        EXPECT_EQ(imported.out.find("no maker for kind 27"), std::string::npos);
        EXPECT_EQ(imported.out.find("no maker for kind 33"), std::string::npos);
    }
}

// The program as built (a static one where the tree links it so) loads the GIF decoder plug-in
// from its library folder and writes what the library writes in this process.
TEST(PictureBuild, TheProgramDecodesGifThroughThePluginAsTheLibraryDoes) {
#ifndef KEL_KELFORGE_CLI
    // The macro holds the path of the built program and is used as the command to run below;
    // without it there is nothing to start.
    GTEST_SKIP() << "kelforge-cli is not built";
#else
    kel::testsupport::ScratchDir dir("cli-gif");
    const std::string gif = (dir.path() / "two.gif").string();
    // Two frames of the same size, a gradient and a plain colour, each with a delay of 50
    // hundredths of a second.
    if (!kel::filters::test::runMagick({"convert", "-size", "40x30", "gradient:#d02010-#1040e0", "-size",
                                        "40x30", "xc:#20c040", "-set", "delay", "50", gif}))
        GTEST_SKIP() << "ImageMagick is not installed";
    const auto library = (dir.path() / "library.jiv").string();
    const auto program = (dir.path() / "program.jiv").string();
    // The library's result in this process is the reference. The separate program then gets the
    // same words apart from the output path, so a difference comes from how the program loads or
    // runs its decoder.
    const CliRun inProcess = run({"build", library, "--version", "0530", "picture", gif});
    ASSERT_EQ(inProcess.exitCode, 0) << inProcess.err;
    const auto ran =
        kel::testsupport::runTool({KEL_KELFORGE_CLI, "build", program, "--version", "0530", "picture", gif});
    ASSERT_EQ(ran.exitCode, 0) << ran.errors;
    EXPECT_EQ(ran.errors, "");
    // The output names the file written.
    std::string expected = inProcess.out;
    // One occurrence of the path is swapped, so the output must name the file once for the texts
    // to agree.
    expected.replace(expected.find(library), library.size(), program);
    EXPECT_EQ(ran.output, expected);
    const Bytes built = readFile(program);
    EXPECT_EQ(built, readFile(library));
    kel::model::KelFile file;
    file.parse(built);
    std::size_t pictures = 0;
    // The cast gives null for other events, so each comparison adds 0 or 1. Two equal files could
    // both be without pictures; the count shows that the GIF really was decoded into some.
    for (const auto& event : file.tracks.at(0))
        pictures += dynamic_cast<const kel::model::KelEventPicturePkt*>(event.get()) != nullptr;
    EXPECT_GT(pictures, 0u);
#endif
}

// Four picture types are tried, each as a file that breaks off after a few bytes. The build must
// fail with a numbered error and leave no output.
TEST(PictureBuild, DamagedPicturesFailWithoutWritingAnything) {
    kel::testsupport::ScratchDir dir("cli-bad-pictures");
    writePicture(dir.path() / "good.png", 8, 8, KelImageCodec::Png);
    const std::vector<std::pair<std::string, Bytes>> damaged = {
        {"cut.png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0}},
        {"cut.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 1, 1}},
        {"cut.bmp", {'B', 'M', 1, 2, 3}},
        {"cut.tif", {'I', 'I', '*', 0, 8, 0, 0, 0}},
    };
    for (const auto& [name, bytes] : damaged) {
        SCOPED_TRACE(name);
        std::ofstream(dir.path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const auto out = dir.path() / "out.jiv";
        // The good picture comes first, so the failure arrives after one item has already been
        // accepted. The output must still be absent, which means that nothing may be written until
        // the items have been read.
        const CliRun built =
            run({"build", out.string(), "--version", "0530", "picture", (dir.path() / "good.png").string(),
                 "picture", (dir.path() / name).string()});
        EXPECT_EQ(built.exitCode, 1);
        EXPECT_EQ(built.err.rfind("ERROR: ", 0), 0u) << built.err;
        // An id of 0 would mean that a failure was passed on without a message of its own.
        EXPECT_EQ(built.err.rfind("ERROR: 0 ", 0), std::string::npos)
            << "every failure has its id: " << built.err;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Words that name no alignment are refused although the picture itself is good.
    const CliRun badAlign = run({"build", (dir.path() / "x.jiv").string(), "picture",
                                 (dir.path() / "good.png").string(), "align", "middle", "top"});
    EXPECT_EQ(badAlign.exitCode, 1);
}

// The limit applies to the picture as the file will hold it, not to the JPEG on disk, and it is
// reported when the picture is inserted.
TEST(PictureBuild, PicturesLargerThanAPacketAreRefusedWhenInserted) {
    // A 320 x 320 JPEG of noise: as the palette PNG a 5.10 file holds it is well above a
    // packet's 65530 bytes.
    kel::testsupport::ScratchDir dir("cli-big-pictures");
    KelImage image(24, 320, 320);
    std::uint32_t state = 7;
    for (std::uint32_t y = 0; y < 320; ++y)
        for (std::uint32_t x = 0; x < 320; ++x) {
            // Unsigned arithmetic wraps at 32 bits and the start value is fixed, so the noise is
            // the same in each run. The shift by 8 leaves 24 bits, one pixel's worth. Noise hardly
            // compresses: 320 * 320 pixels at one palette byte each are 102400 bytes before
            // packing, against the limit of 65530.
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, state >> 8);
        }
    Bytes bytes;
    ASSERT_EQ(image.save(KelImageCodec::Jpeg, bytes), 0);
    const auto big = dir.path() / "noise.jpg";
    std::ofstream(big, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    writePicture(dir.path() / "good.png", 8, 8, KelImageCodec::Png);
    const auto out = dir.path() / "out.jiv";
    // Version 0510 is what brings about the change to PNG. The small picture before the big one
    // shows that a good item doesn't lead to a partly written file.
    const CliRun built = run({"build", out.string(), "--version", "0510", "picture",
                              (dir.path() / "good.png").string(), "picture", big.string()});
    EXPECT_EQ(built.exitCode, 1);
    // The message gives the file's name without its folder. The size in the brackets is left
    // unchecked, since it depends on how well the encoder packs the noise.
    EXPECT_EQ(built.err.rfind("ERROR: 69080 The picture noise.jpg (", 0), 0u) << built.err;
    EXPECT_NE(built.err.find(" bytes as PNG) is larger than a picture packet holds (65530 bytes)"),
              std::string::npos)
        << built.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace kel::forge::cli
