/*
 * Runs the PNG engine over the .png fixtures of two directories and judges the outcome twice, once
 * against libpng's decoded image and once against pngcheck's exit status. Both tests walk the same
 * name-sorted list and read each file whole. They tell interlaced images apart by a header byte:
 * the first test expects those to fail, the second skips them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PngTestSupport.h"
#include "animengines/EngineProtocol.h"

namespace kel::animengines {
namespace {

struct Fixture {
    std::string path;
    std::string name;
};

std::vector<Fixture> pngFixtures() {
    std::vector<Fixture> fixtures;
    const std::string root = test::imageTestdataDir();
    // The lookup has already recorded a test failure when the root is empty.
    if (root.empty()) return fixtures;
    for (const char* dir : {"/png/testdata", "/png/testdata/pngsuite"}) {
        // The iterator does not descend, so the nested directory is listed separately.
        for (const auto& entry : std::filesystem::directory_iterator(root + dir)) {
            if (entry.path().extension() == ".png")
                fixtures.push_back({entry.path().string(), entry.path().filename().string()});
        }
    }
    // Directory order is unspecified; sorting keeps runs comparable.
    std::sort(fixtures.begin(), fixtures.end(),
              [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
    return fixtures;
}

// Byte 28 is IHDR's interlace method: 8 signature bytes, 8 of length and type, 8 of width and
// height, then four single-byte fields. Shorter files count as not interlaced.
bool interlaced(const std::vector<std::uint8_t>& png) {
    return png.size() > 28 && png[28] != 0;
}

TEST(PngSuite, NonInterlacedFixturesDecodeToLibpngRowsAndTheRestFail) {
    const std::vector<Fixture> fixtures = pngFixtures();
    // Stops the loop from passing on an empty or stripped fixture set.
    ASSERT_GT(fixtures.size(), 40u);
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::vector<std::uint8_t> png = test::readFile(f.path);
        const auto ours = test::decodeWithEngine(png);
        const bool invalid = f.name.starts_with("invalid-") && f.name != "invalid-palette.png";
        if (interlaced(png) || invalid) {
            EXPECT_EQ(ours.finalKind, PNG_KEL_FAIL);
            continue;
        }
        const auto reference = test::decodeWithLibpng(png);
        ASSERT_TRUE(reference.ok);
        ASSERT_EQ(ours.finalKind, PNG_KEL_DONE) << ours.error;
        EXPECT_EQ(ours.image.colourType, reference.colourType);
        EXPECT_EQ(ours.image.width, reference.width);
        EXPECT_EQ(ours.image.height, reference.height);
        EXPECT_EQ(ours.image.palette, reference.palette);
        EXPECT_EQ(ours.image.trns, reference.trns);
        EXPECT_EQ(ours.image.bkgd, reference.bkgd);
        // Comparing inside EXPECT_TRUE keeps row bytes out of the failure message.
        EXPECT_TRUE(ours.image.rows == reference.rows);
    }
}

// pngcheck is the second opinion on validity; interlaced images are valid but refused by design.
TEST(PngSuite, PngcheckAgreesOnWhichFixturesAreValid) {
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0)
        GTEST_FAIL() << "pngcheck missing: run scripts/setup";
    int checked = 0;
    for (const Fixture& f : pngFixtures()) {
        SCOPED_TRACE(f.name);
        const std::vector<std::uint8_t> png = test::readFile(f.path);
        if (interlaced(png)) continue;
        ++checked;
        const std::string command = "pngcheck -q '" + f.path + "' >/dev/null 2>&1";
        const bool valid = std::system(command.c_str()) == 0;
        // Checks both directions: the engine must finish valid files and must not finish invalid
        // ones.
        EXPECT_EQ(test::decodeWithEngine(png).finalKind == PNG_KEL_DONE, valid);
    }
    EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace kel::animengines
