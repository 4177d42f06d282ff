// JPEG decoding against djpeg: Go's set (grey, every chroma layout, progressive) and cjpeg files
// with a restart interval.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ImageTestSupport.h"
#include "imagecodec/KelImage.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::imagecodec {
namespace {

// Holds JPEG decoding to the exact samples that djpeg produces, with no tolerance. The checker
// loads a file, requires that the load uses every byte and gives 24 bits without a palette, then
// compares the samples. One test feeds it the Go fixtures, the other a test-made picture that
// cjpeg writes with different options. A load that throws is recorded and ends the check of that
// file only, so the loops go on.
void checkJpeg(const std::filesystem::path& file) {
    const auto jpeg = test::readFile(file);
    KelImage image(24, 1, 1);
    try {
        EXPECT_EQ(image.load(KelImageCodec::Jpeg, jpeg), jpeg.size()) << file.filename();
    } catch (const std::runtime_error& error) {
        ADD_FAILURE() << file.filename() << ": " << error.what();
        return;
    }
    EXPECT_EQ(image.bitsPerPixel(), 24u);
    EXPECT_EQ(image.paletteEntryCount(), 0u);
    const auto reference = test::djpeg(file);
    ASSERT_TRUE(reference) << file.filename();
    EXPECT_EQ(test::maxDifference(test::rgbOf(image), *reference), 0) << file.filename();
}

TEST(JpegInterop, GoJpegsEqualDjpeg) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::imageTestdataDir() / "testdata")) {
        const std::string name = entry.path().filename().string();
        // CMYK fails (see the table of damaged files).
        if (entry.path().extension() != ".jpeg" || name.find("cmyk") != std::string::npos) continue;
        checkJpeg(entry.path());
        ++checked;
    }
    // Without a minimum the test would pass on a directory that holds no matching file.
    EXPECT_GE(checked, 20);
}

TEST(JpegInterop, RestartIntervalsEqualDjpeg) {
    testsupport::ScratchDir dir("imagecodec");
    const auto source = dir.path() / "source.ppm";
    test::writePpm(source, test::makePicture(83, 61));
    for (const std::string options :
         {"-restart 1", "-restart 1 -progressive", "-restart 1 -grayscale", "-restart 1B -sample 2x1"}) {
        std::vector<std::string> argv{"/usr/bin/cjpeg"};
        for (std::size_t at = 0; at < options.size();) {
            // After the last option find gives npos, which min turns into the length. "-restart 1"
            // is cut at 0 to 8 and 9 to 10; then at becomes 11 and the loop ends.
            const std::size_t end = std::min(options.find(' ', at), options.size());
            argv.push_back(options.substr(at, end - at));
            at = end + 1;
        }
        const auto file = dir.path() / "restart.jpg";
        argv.insert(argv.end(), {"-outfile", file.string(), source.string()});
        const auto result = testsupport::runTool(argv);
        ASSERT_EQ(result.exitCode, 0) << options << ": " << result.errors;
        // Each pass overwrites restart.jpg, so the file name in a failure does not tell which
        // options made it.
        SCOPED_TRACE(options);
        checkJpeg(file);
    }
}

}  // namespace
}  // namespace kel::imagecodec
