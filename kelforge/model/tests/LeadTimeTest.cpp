/*
 * Checks the lead times that pictures and animation frames report for their decoding, the values
 * that loops and vibrations give for lists, and the reading of PNG headers. A picture's estimate
 * depends on the format version, its kind and, for PNG data, the size. That size is read from the
 * encoded bytes, so a header cut short is refused, and the sizes read are compared with those of
 * an outside tool.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "StoredBytes.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/ModelError.h"
#include "kelforge/PictureDecodeTime.h"
#include "testsupport/ImageTestData.h"
#include "testsupport/Tools.h"

namespace kel::forge::test {
namespace {

TEST(LeadTime, PictureEstimates) {
    struct Case {
        unsigned major, minor;
        int kind;
        unsigned w, h;
        std::int64_t ms;
    };
    // Kind 1 goes by version here, from 5000 ms at 5.10 down to 250 at 5.20. Kind 2 grows with the
    // area before 5.0: 354 ms for no pixels, 858 for 10000 and 1321 for 19200. Kind 0 has no lead.
    for (const Case& c :
         {Case{5, 10, 1, 0, 0, 5000}, Case{5, 20, 1, 0, 0, 250}, Case{4, 1, 1, 0, 0, 1000},
          Case{4, 0, 1, 0, 0, 5000}, Case{3, 0, 1, 0, 0, 5000}, Case{6, 0, 1, 0, 0, 250},
          Case{4, 0, 2, 100, 100, 858}, Case{5, 0, 2, 100, 100, 200}, Case{4, 0, 2, 120, 160, 1321},
          Case{3, 0, 2, 0, 0, 354}, Case{4, 0, 0, 100, 100, 0}})
        EXPECT_EQ(estimatePictureDecodeTime(c.major, c.minor, c.kind, c.w, c.h), c.ms)
            << c.major << "." << c.minor << " kind " << c.kind;
}

TEST(LeadTime, DataObjectsReportTheirLeadAndListValue) {
    KelDataPicture png;
    png.setEncoded(pngHead(100, 100), KelDataPicture::kFormatPng);
    png.setFormatVersion(4, 0);
    EXPECT_EQ(png.getDecodeTimeMs(), 858);
    png.setFormatVersion(5, 0);
    EXPECT_EQ(png.getDecodeTimeMs(), 200);

    KelDataAnimationFrame orphan;
    EXPECT_EQ(orphan.getDecodeTimeMs(), 0);
    auto animation = std::make_unique<KelDataAnimation>();
    animation->decodeTimeMs = 300;
    KelDataAnimationFrame frame(animation.get());
    EXPECT_EQ(frame.getDecodeTimeMs(), 300);
    // The frame points to its animation without owning it, so the pointer has to be cleared when
    // the animation goes, before the frame is asked again.
    animation.reset();
    EXPECT_EQ(frame.getDecodeTimeMs(), 0) << "a destroyed animation detaches its frames";

    KelDataLoop loop;
    loop.count = 5;
    // Infinite wins over the count of 5 and is listed as 0; the -7 below shows that the value was
    // really written.
    loop.infinite = true;
    int value = -7;
    loop.getListAttribute(value);
    EXPECT_EQ(value, 0);
    KelDataVibrate vib;
    vib.pattern = 0;
    vib.getListAttribute(value);
    EXPECT_EQ(value, 1);
}

TEST(LeadTime, PngCutInsideItsHeaderIsRefused) {
    const auto head = pngHead(10, 10);
    // A PNG begins with 8 bytes of signature, 8 of chunk length and type and 13 of header fields,
    // 29 in all. Each shorter cut, the empty one included, misses some of them.
    for (std::size_t cut = 0; cut < 29; ++cut) {
        KelDataPicture picture;
        try {
            picture.setEncoded(Bytes(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(cut)),
                               KelDataPicture::kFormatPng);
            ADD_FAILURE() << "cut at " << cut << " accepted";
        } catch (const KelModelError& e) {
            EXPECT_EQ(e.messageId(), msg::kBadPngHeader);
        }
    }
}

// The size read from each test image's header (PngSuite and damaged files) equals pngcheck's.
TEST(LeadTime, PngSizeAgreesWithPngcheck) {
    const std::string pngcheck = kel::testsupport::findProgram("pngcheck");
    if (pngcheck.empty()) GTEST_SKIP() << "pngcheck is not installed";
    const auto testdata = kel::testsupport::imageTestData() / "png" / "testdata";
    const std::regex size(R"((\d+) x (\d+) image)");
    int compared = 0;
    std::vector<std::filesystem::path> files;
    for (const auto& folder : {testdata, testdata / "pngsuite"})
        for (const auto& file : std::filesystem::directory_iterator(folder))
            if (file.path().extension() == ".png") files.push_back(file.path());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        const auto result = kel::testsupport::runTool({pngcheck, "-v", path.string()});
        std::smatch match;
        const auto ours = readPngSize(bytes);
        // Files for which pngcheck prints no size are left out; where it prints one, our reader
        // must find a size too.
        if (!std::regex_search(result.output, match, size)) continue;
        ASSERT_TRUE(ours.has_value()) << path;
        EXPECT_EQ(ours->width, std::stoul(match[1])) << path;
        EXPECT_EQ(ours->height, std::stoul(match[2])) << path;
        ++compared;
    }
    // Keeps the test from passing when hardly a file was compared.
    EXPECT_GT(compared, 30);
}

}  // namespace
}  // namespace kel::forge::test
