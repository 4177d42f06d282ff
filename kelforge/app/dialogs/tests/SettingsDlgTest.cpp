// The Workspace Settings dialog's logic: presets, the rate list of each format version, the
// engine library check against the built engines, and what OK and "Set as Default" store.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "base/DynamicLibrary.h"
#include "kelforgedialogs/KelSettingsDlg.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::forge::dialogs {
namespace {

// Drives the settings dialog as a plain object: the tests set its public fields, call its handlers
// and read the results back, with no window involved. The dialog takes its values from the
// settings when dialog() makes it, and ok() writes to that same record, so a test prepares the
// settings first. A lookup that knows two library names replaces the engine check. ok() and
// setAsDefault() return the refused value, or nothing on success, so a false result below means
// the call went through.
struct SettingsFixture {
    SettingsFixture() : dir("settingsdlg"), profile((dir.path() / "Kelforge.ini").string()) {}
    // The lookup captures this and the dialog writes to settings, so the fixture must outlive the
    // dialogs made from it.
    KelSettingsDlg dialog(int largestWidth = 0, int largestHeight = 0) {
        return KelSettingsDlg(settings, profile, largestWidth, largestHeight,
                              [this](const std::string& name) {
                                  ++checks;
                                  return name == "orgel41.dll" || name == "orgel22.dll"
                                             ? std::optional<std::string>("engine " + name)
                                             : std::nullopt;
                              });
    }
    // Declared before profile because members are initialised in declaration order and the
    // profile's path is built from dir.path().
    kel::testsupport::ScratchDir dir;
    doc::SettingsProfile profile;
    KelWorkspaceSettings settings;
    int checks = 0;
};

// A preset is selected only when both sides match exactly: 176 x 220 gives preset 2, while 177 x
// 220 gives kCustomSize.
TEST(SettingsDlgTest, TheSizeSelectsItsPresetAndPresetsSetTheSize) {
    struct Case {
        int width, height, preset;
    };
    for (const Case c : {Case{176, 220, 2},
                         {177, 220, KelSettingsDlg::kCustomSize},
                         {320, 240, 0},
                         {120, 80, 8},
                         {240, 320, 1}}) {
        SettingsFixture f;
        f.settings.simulatorWidth = c.width;
        f.settings.simulatorHeight = c.height;
        KelSettingsDlg d = f.dialog();
        EXPECT_EQ(d.presetIndex, c.preset) << c.width << "x" << c.height;
    }
    SettingsFixture f;
    KelSettingsDlg d = f.dialog();
    d.width = 177;
    d.height = 221;
    // Choosing the custom entry must keep the typed 177 x 221, whereas preset 3 overwrites both
    // fields with 128 x 160.
    d.takePreset(KelSettingsDlg::kCustomSize);
    EXPECT_EQ(d.width, 177);
    EXPECT_EQ(d.height, 221);
    d.takePreset(3);
    EXPECT_EQ(d.width, 128);
    EXPECT_EQ(d.height, 160);
    EXPECT_EQ(d.presetIndex, 3);
}

TEST(SettingsDlgTest, CalculateSizeTakesTheLargestPlacedImageOnly) {
    SettingsFixture f;
    // Zero for both sides stands for no placed image; the result is then 120 x 160, not an empty
    // screen.
    KelSettingsDlg none = f.dialog(0, 0);
    none.calculateSize();
    EXPECT_EQ(none.width, 120);
    EXPECT_EQ(none.height, 160);
    KelSettingsDlg some = f.dialog(200, 150);
    some.calculateSize();
    EXPECT_EQ(some.width, 200);
    EXPECT_EQ(some.height, 150);
}

TEST(SettingsDlgTest, TheRateListFollowsTheFormatVersion) {
    struct Case {
        int major;
        int rate;
        std::vector<std::string> items;
        bool enabled;
        int shownIndex;
        // What ok() stores. Version 4 does not list 32000, so the selection falls back to index 0
        // and ok() turns 32000 with block 512 into 8000 with block 256.
        int rateAfterOk;
        int blockAfterOk;
    };
    const std::vector<Case> cases = {
        {3, 8000, {"8000", "16000"}, false, 0, 8000, 256},
        {5, 32000, {"8000", "16000", "32000"}, true, 2, 32000, 512},
        {4, 32000, {"8000", "16000"}, true, 0, 8000, 256},
        {4, 16000, {"8000", "16000"}, true, 1, 16000, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.major);
        SettingsFixture f;
        f.settings.majorVersion = c.major;
        f.settings.audioRate = c.rate;
        f.settings.audioBlockSize = c.rate == 32000 ? 512 : 256;
        KelSettingsDlg d = f.dialog();
        EXPECT_EQ(d.rateItems(), c.items);
        EXPECT_EQ(d.audioEnabled(), c.enabled);
        EXPECT_EQ(d.rateIndex, c.shownIndex);
        EXPECT_FALSE(d.ok());
        EXPECT_EQ(f.settings.audioRate, c.rateAfterOk);
        EXPECT_EQ(f.settings.audioBlockSize, c.blockAfterOk);
        EXPECT_EQ(d.changed(), c.rate != c.rateAfterOk);
    }
}

// The four dialogs share one fixture and run in order: the second stores orgel41.dll, and the
// third relies on finding it there.
TEST(SettingsDlgTest, OnlyACheckedLibraryIsStored) {
    SettingsFixture f;
    {
        KelSettingsDlg d = f.dialog();
        EXPECT_TRUE(d.libraryVerified());
        EXPECT_EQ(d.versionText, "engine orgel22.dll");
        d.libraryFile = "orgel41.dll";
        // Editing the name voids the earlier check. ok() still succeeds but keeps the old library
        // until setLibrary() has checked the new name.
        d.libraryTextChanged();
        EXPECT_FALSE(d.ok());
        EXPECT_EQ(f.settings.engineLibrary, "orgel22.dll");
        EXPECT_FALSE(d.changed());
    }
    {
        KelSettingsDlg d = f.dialog();
        d.libraryFile = "orgel41.dll";
        d.libraryTextChanged();
        d.setLibrary();
        EXPECT_EQ(d.versionText, "engine orgel41.dll");
        EXPECT_TRUE(d.setAsDefaultEnabled());
        EXPECT_FALSE(d.ok());
        EXPECT_EQ(f.settings.engineLibrary, "orgel41.dll");
        EXPECT_TRUE(d.changed());
    }
    {
        KelSettingsDlg d = f.dialog();
        // A file name that fits no engine library puts an error in versionText, yet ok() does not
        // refuse; it leaves the stored library alone.
        d.libraryChosen("/tmp/evil/libsomething.so");
        EXPECT_EQ(d.versionText, "ERROR: name does not match valid synthesizer DLL");
        EXPECT_FALSE(d.ok());
        EXPECT_EQ(f.settings.engineLibrary, "orgel41.dll");
    }
    {
        KelSettingsDlg d = f.dialog();
        // The folder, the lib prefix and the .so ending are dropped and .dll is added, so
        // liborgel22.so becomes orgel22.dll; the check follows without a call to setLibrary().
        d.libraryChosen("/anywhere/liborgel22.so");
        EXPECT_EQ(d.libraryFile, "orgel22.dll");
        EXPECT_EQ(d.versionText, "engine orgel22.dll");
    }
}

TEST(SettingsDlgTest, TheBuiltEngineLibraryAnswersWithItsVersion) {
    const auto path = base::DynamicLibrary::libraryDirectory() / "liborgel41.so";
    // engineVersion() is called without the fixture's lookup, so the test needs the real library
    // file and is skipped where that is absent.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not built";
    const auto version = KelSettingsDlg::engineVersion("orgel41.dll");
    ASSERT_TRUE(version);
    EXPECT_FALSE(version->empty());
    // A name is accepted only in its stored form: neither the platform's file name nor a name with
    // a path gets an answer.
    EXPECT_FALSE(KelSettingsDlg::engineVersion("liborgel41.so"));
    EXPECT_FALSE(KelSettingsDlg::engineVersion("../orgel41.dll"));
    EXPECT_EQ(KelSettingsDlg::libraryNameOfFile(path.string()), "orgel41.dll");
    EXPECT_EQ(KelSettingsDlg::libraryNameOfFile("/x/libkelbase.so"), "");
}

TEST(SettingsDlgTest, AnInvalidValueAppliesNothing) {
    struct Case {
        int fps;
        int block;
        int control;
        std::string text;
    };
    for (const Case& c :
         {Case{0, 256, KelSettingsDlg::kFramesPerSecond, "Please enter an integer between 1 and 1000."},
          Case{1001, 256, KelSettingsDlg::kFramesPerSecond, "Please enter an integer between 1 and 1000."},
          Case{5, 4, KelSettingsDlg::kBlockSize, "Please enter an integer between 5 and 4095."}}) {
        SettingsFixture f;
        KelSettingsDlg d = f.dialog();
        // A valid edit beside the invalid one: it must not reach the settings, whose width stays
        // 120.
        d.width = 176;
        d.framesPerSecond = c.fps;
        d.blockSize = c.block;
        const auto invalid = d.ok();
        ASSERT_TRUE(invalid);
        EXPECT_EQ(invalid->control, c.control);
        EXPECT_EQ(invalid->messageId, KelSettingsDlg::kOutOfRange);
        EXPECT_EQ(invalid->text, c.text);
        EXPECT_TRUE(d.setAsDefault());
        EXPECT_EQ(f.settings.simulatorWidth, 120);
        EXPECT_FALSE(std::filesystem::exists(f.profile.path()));
        EXPECT_FALSE(d.changed());
    }
}

TEST(SettingsDlgTest, SetAsDefaultWritesTheWholeRecordAndGreysItself) {
    const std::string python = kel::testsupport::findProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    SettingsFixture f;
    // Version 5 offers the third rate, so rateIndex 2 below means 32000.
    f.settings.majorVersion = 5;
    f.settings.minorVersion = 10;
    KelSettingsDlg d = f.dialog();
    d.width = 176;
    d.height = 220;
    d.framesPerSecond = 10;
    d.frameGrid = true;
    d.rateIndex = 2;
    d.bitmapChoiceClicked(KelSettingsDlg::kLeaveBitmap);
    EXPECT_TRUE(d.setAsDefaultEnabled());
    EXPECT_FALSE(d.setAsDefault());
    EXPECT_FALSE(d.setAsDefaultEnabled());
    // Reads the profile with Python's INI parser, independently of the code that wrote it. Setting
    // optionxform to str keeps the capitals of the keys, which the parser would otherwise lower,
    // and interpolation is off so that percent signs stay literal.
    const auto result = kel::testsupport::runTool({python, "-c",
                                                   "import configparser, sys\n"
                                                   "p = configparser.ConfigParser(interpolation=None)\n"
                                                   "p.optionxform = str\n"
                                                   "p.read(sys.argv[1])\n"
                                                   "for k, v in p['Settings'].items(): print(k + '=' + v)\n",
                                                   f.profile.path()});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    std::map<std::string, std::string> values;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    const std::map<std::string, std::string> expected = {
        {"Bitmap encoding", "1"},         {"Simulator width", "176"},   {"Simulator height", "220"},
        {"Chars per line", "24"},         {"Frames per second", "10"},  {"Clear Image", "0"},
        {"Display gridlines", "1"},       {"Show Version Dialog", "1"}, {"Vorsyn library", "orgel22.dll"},
        {"Audio sampling rate", "32000"}, {"Audio block size", "512"},  {"Kel Major Version", "5"},
        {"Kel Minor Version", "10"},
    };
    // Comparing whole maps also catches a key that is missing or one too many.
    EXPECT_EQ(values, expected);
}

}  // namespace
}  // namespace kel::forge::dialogs
