// Pictures built by kelforge-cli, rendered by `kelgraph frames`: each picture shows from the
// frame that holds the time it was placed at, equal to ImageMagick's decode of the bytes the
// file stores, composed where the renderer's own tests compose pictures.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FrameImages.h"
#include "kelforge/KelData.h"
#include "kelforgecli/KelForgeCli.h"
#include "kelmodel/KelEventPicturePkt.h"
#include "kelmodel/KelFile.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

#include "CliRun.h"

namespace kel::forge::cli {
namespace {

namespace fs = std::filesystem;
using kel::filters::test::differingPixels;
using kel::filters::test::frameName;
using kel::filters::test::kFrameUnits;
using kel::filters::test::magickComposite;
using kel::filters::test::runMagick;
using kel::filters::test::writeBytes;

// The stored pictures, in the order of their packets, as files ImageMagick reads.
std::vector<fs::path> storedPictures(const Bytes& kel, const fs::path& dir) {
    kel::model::KelFile file;
    file.parse(kel);
    std::vector<fs::path> pictures;
    for (const auto& event : file.tracks.at(0)) {
        const auto* packet = dynamic_cast<const kel::model::KelEventPicturePkt*>(event.get());
        if (!packet) continue;
        kel::model::KelBytes data;
        packet->getImageData(data);
        const char* extension = packet->getFormat() == 3   ? ".jpg"
                                : packet->getFormat() == 2 ? ".png"
                                                           : ".bmp";
        pictures.push_back(dir / ("stored" + std::to_string(pictures.size()) + extension));
        writeBytes(pictures.back(), data);
    }
    return pictures;
}

TEST(PictureFrames, BuiltPicturesShowAtTheirTimesAsImageMagickDecodesTheStoredBytes) {
#ifndef KEL_KELGRAPH
    GTEST_SKIP() << "kelgraph is not built";
#else
    kel::testsupport::ScratchDir dir("cli-picture-frames");
    const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
    if (!runMagick({"convert", "-size", "100x50", "gradient:#d02010-#1040e0", "PNG24:" + at("a.png")}) ||
        !runMagick({"convert", "-size", "80x60", "gradient:#20c040-#f0f020", "-quality", "90", at("b.jpg")}))
        GTEST_SKIP() << "ImageMagick is not installed";
    const auto kelcheck = fs::path(KEL_BINARY_DIR) / "bin" / "kelcheck";

    // 5.10 stores the JPEG as a palette PNG, 5.30 keeps it. The screen is the largest picture,
    // 100 x 60, each picture centred on it.
    for (const std::string version : {"0510", "0530"}) {
        SCOPED_TRACE(version);
        const fs::path out = dir.path() / ("pictures" + version + ".jiv");
        const CliRun built = run({"build", out.string(), "--version", version, "picture", at("a.png"), "at",
                                  "0", "picture", at("b.jpg"), "at", "2000"});
        ASSERT_EQ(built.exitCode, 0) << built.err;
        const std::vector<fs::path> stored = storedPictures(readFile(out), dir.path());
        ASSERT_EQ(stored.size(), 2u);
        EXPECT_EQ(stored[1].extension(), version == "0510" ? ".png" : ".jpg");

        if (fs::exists(kelcheck)) {
            const auto checked = kel::testsupport::runTool({kelcheck.string(), "-r", out.string()});
            EXPECT_EQ(checked.exitCode, 0) << checked.output;
            EXPECT_EQ(checked.output.find("ERROR"), std::string::npos) << checked.output;
            EXPECT_EQ(checked.output.find("WARNING"), std::string::npos) << checked.output;
        }

        const fs::path frames = dir.path() / ("frames" + version);
        const auto rendered =
            kel::testsupport::runTool({KEL_KELGRAPH, "frames", out.string(), frames.string()});
        ASSERT_EQ(rendered.exitCode, 0) << rendered.errors;

        struct Shown {
            std::uint32_t time;  // ms: where the timing rules placed it (a.png moves from 0 to its lead time)
            std::int32_t x, y;
        };
        const Shown shown[] = {{200, 0, 5}, {2000, 10, 0}};
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(stored[i].filename().string());
            const fs::path expected = dir.path() / ("expected" + version + std::to_string(i) + ".png");
            ASSERT_TRUE(magickComposite(100, 60, stored[i], shown[i].x, shown[i].y, expected));
            const std::int64_t holding = std::int64_t{shown[i].time} * 10000 / kFrameUnits;
            const fs::path frame = frames / frameName(holding);
            ASSERT_TRUE(fs::exists(frame)) << frame;
            EXPECT_EQ(differingPixels(frame, expected), 0) << frame;
            // The frame before still shows what came before.
            EXPECT_GT(differingPixels(frames / frameName(holding - 1), expected), 0);
        }
    }
#endif
}

}  // namespace
}  // namespace kel::forge::cli
