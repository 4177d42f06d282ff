// The settings profile: defaults, the rate rules, store and load, the file as another INI
// reader sees it, and hand-edited values brought into their ranges.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "kelforgedoc/SettingsProfile.h"
#include "kelforgedoc/WorkspaceSettingsCheck.h"
#include "testsupport/Tools.h"

namespace kel::forge::doc::test {
namespace {

// Runs the settings profile against an INI file in a scratch folder, reached by pointing
// XDG_CONFIG_HOME there. The tests either write the file's text by hand or let the profile store a
// record, then load it into a fresh record and compare the values. Two tests skip the file and
// call the rate setters and the range check directly, and the last one builds a document on the
// same profile. The folder and the variable have to be in place before a profile looks for its
// path, which the order of the fixture's members ensures.
struct ProfileFixture {
    ProfileFixture() : dir("forgeprofile"), env("XDG_CONFIG_HOME", dir.path().string()) {}
    void write(const std::string& text) {
        // The profile's subfolders do not exist in a new scratch folder, and an ofstream does not
        // create them.
        std::filesystem::create_directories(std::filesystem::path(profile.path()).parent_path());
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before a load follows.
        std::ofstream(profile.path()) << text;
    }
    KelWorkspaceSettings load() {
        KelWorkspaceSettings settings;
        // These two start away from 0 and false, so a load that left them alone would show up in
        // the test of the defaults.
        settings.waveFormat = 2;
        settings.byteSwapAdpcm = true;
        profile.load(settings);
        return settings;
    }
    // Members are built in this order: env reads dir's path, and profile comes after both.
    kel::testsupport::ScratchDir dir;
    kel::testsupport::ScopedEnv env;
    SettingsProfile profile;
};

TEST(SettingsProfileTest, ThePathFollowsXdgConfigHome) {
    ProfileFixture f;
    EXPECT_EQ(f.profile.path(), (f.dir.path() / "Norvane" / "KSR" / "Kelforge.ini").string());
}

TEST(SettingsProfileTest, AnEmptyProfileGivesTheDefaults) {
    ProfileFixture f;
    const KelWorkspaceSettings s = f.load();
    EXPECT_EQ(s.simulatorWidth, 120);
    EXPECT_EQ(s.simulatorHeight, 160);
    EXPECT_EQ(s.audioRate, 8000);
    EXPECT_EQ(s.audioBlockSize, 256);
    EXPECT_EQ(s.engineLibrary, "orgel22.dll");
    EXPECT_EQ(s.majorVersion, 3);
    EXPECT_EQ(s.minorVersion, 0);
    EXPECT_TRUE(s.showVersionDialog);
    EXPECT_EQ(s.bitmapEncoding, 4);
    EXPECT_EQ(s.charsPerLine, 24);
    EXPECT_EQ(s.framesPerSecond, 5);
    EXPECT_EQ(s.waveFormat, 0);
    EXPECT_FALSE(s.byteSwapAdpcm);
    // Loading must not create the file.
    EXPECT_FALSE(std::filesystem::exists(f.profile.path()));
}

TEST(SettingsProfileTest, RateRules) {
    struct Case {
        int major;
        int rate;  // 0: setAudioRateForMajor
        int wantRate;
        int wantBlock;
    };
    // 11025 is not taken as a rate, so the major version picks one: 3 gives 8000, 4 gives 16000, 5
    // and -1 give 32000. A rate of 32000 is kept under major 4 here; the lowering to 16000 happens
    // on load. The block size goes with the resulting rate, 512 for 32000 and 256 for the two
    // lower ones.
    const std::vector<Case> cases = {
        {4, 11025, 16000, 256}, {5, 11025, 32000, 512},  {3, 11025, 8000, 256}, {4, 32000, 32000, 512},
        {3, 16000, 16000, 256}, {-1, 11025, 32000, 512}, {5, 0, 32000, 512},    {4, 0, 16000, 256},
        {3, 0, 8000, 256},      {-1, 0, 32000, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "major " << c.major << " rate " << c.rate);
        KelWorkspaceSettings s;
        // Set before the rate, because the fallback depends on it: 11025 becomes 16000 under major
        // 4 and 32000 under major 5.
        s.majorVersion = c.major;
        if (c.rate)
            s.setAudioRate(c.rate);
        else
            s.setAudioRateForMajor(c.major);
        EXPECT_EQ(s.audioRate, c.wantRate);
        EXPECT_EQ(s.audioBlockSize, c.wantBlock);
    }
}

TEST(SettingsProfileTest, StoreThenLoadGivesTheSameRecord) {
    ProfileFixture f;
    KelWorkspaceSettings s;
    s.bitmapEncoding = 2;
    s.simulatorWidth = 240;
    s.simulatorHeight = 320;
    s.charsPerLine = 30;
    s.framesPerSecond = 12;
    s.clearImage = true;
    s.displayGridlines = true;
    s.showVersionDialog = false;
    s.engineLibrary = "orgel40.dll";
    s.majorVersion = 5;
    s.minorVersion = 0;
    // Major 5 is needed for this rate to survive the load; under major 4 it would come back as
    // 16000. The block size of 512 expected below comes from this call.
    s.setAudioRate(32000);
    ASSERT_TRUE(f.profile.store(s));
    const KelWorkspaceSettings back = f.load();
    EXPECT_EQ(back.bitmapEncoding, 2);
    EXPECT_EQ(back.simulatorWidth, 240);
    EXPECT_EQ(back.simulatorHeight, 320);
    EXPECT_EQ(back.charsPerLine, 30);
    EXPECT_EQ(back.framesPerSecond, 12);
    EXPECT_TRUE(back.clearImage);
    EXPECT_TRUE(back.displayGridlines);
    EXPECT_FALSE(back.showVersionDialog);
    EXPECT_EQ(back.engineLibrary, "orgel40.dll");
    EXPECT_EQ(back.audioRate, 32000);
    EXPECT_EQ(back.audioBlockSize, 512);
    EXPECT_EQ(back.majorVersion, 5);
    EXPECT_EQ(back.minorVersion, 0);
}

TEST(SettingsProfileTest, TheFileHoldsTheValueNamesAsAnotherIniReaderSeesThem) {
    const std::string python = kel::testsupport::findProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    ProfileFixture f;
    KelWorkspaceSettings s;
    s.simulatorWidth = 176;
    s.engineLibrary = "orgel30.dll";
    s.majorVersion = 4;
    s.minorVersion = 1;
    s.setAudioRate(16000);
    ASSERT_TRUE(f.profile.store(s));
    // configparser lowers the case of names unless optionxform is replaced, and interpolation
    // would treat a percent sign in a value specially. A missing section or a name stored twice
    // raises an error in Python, which shows as a non-zero exit code.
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
        // Splits at the first equals sign, so a value may hold further ones.
        const auto equals = line.find('=');
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    // The whole map is compared, so a renamed, missing or additional value fails. Settings the
    // test did not touch are stored too, with their defaults, and switches are written as 0 or 1.
    const std::map<std::string, std::string> expected = {
        {"Bitmap encoding", "4"},         {"Simulator width", "176"},   {"Simulator height", "160"},
        {"Chars per line", "24"},         {"Frames per second", "5"},   {"Clear Image", "0"},
        {"Display gridlines", "0"},       {"Show Version Dialog", "1"}, {"Vorsyn library", "orgel30.dll"},
        {"Audio sampling rate", "16000"}, {"Audio block size", "256"},  {"Kel Major Version", "4"},
        {"Kel Minor Version", "1"},
    };
    EXPECT_EQ(values, expected);
}

TEST(SettingsProfileTest, HandEditedValuesAreBroughtIntoTheirRanges) {
    ProfileFixture f;
    f.write(
        "[Settings]\n"
        "Audio sampling rate=11025\n"
        "Audio block size=7\n"
        "Frames per second=0\n"
        "Simulator width=999\n"
        "Simulator height=-4\n"
        "Vorsyn library=/opt/other/engine.so\n"
        "Chars per line=not a number\n");
    // Values out of range go back to their defaults and are not clamped to the nearest limit: a
    // width of 999 gives 120, not 320. Text that is no number is treated the same way. The block
    // size of 7 is replaced by the one belonging to the rate.
    const KelWorkspaceSettings s = f.load();
    EXPECT_EQ(s.audioRate, 8000);
    EXPECT_EQ(s.audioBlockSize, 256);
    EXPECT_EQ(s.framesPerSecond, 5);
    EXPECT_EQ(s.simulatorWidth, 120);
    EXPECT_EQ(s.simulatorHeight, 160);
    EXPECT_EQ(s.engineLibrary, "orgel22.dll");
    EXPECT_EQ(s.charsPerLine, 24);
}

TEST(SettingsProfileTest, RatesBeforeMajorFiveAreAPairOfTheRateTable) {
    struct Case {
        std::string text;
        int rate;
        int block;
        int major;
        int minor;
    };
    // The rate decides and the block size follows: 16000 with 512 loads as 16000 with 256. Under
    // major 5 an unknown rate such as 44100 becomes 32000 with 512, but a file without a rate
    // keeps the default 8000, as the last case shows. That case also shows that minor version 30
    // is kept.
    const std::vector<Case> cases = {
        // 32000 Hz needs major 5: 16000 with its own block size.
        {"Kel Major Version=4\nAudio sampling rate=32000\nAudio block size=512\n", 16000, 256, 4, 0},
        {"Kel Major Version=5\nAudio sampling rate=32000\nAudio block size=512\n", 32000, 512, 5, 0},
        {"Kel Major Version=5\nAudio sampling rate=16000\nAudio block size=512\n", 16000, 256, 5, 0},
        {"Kel Major Version=5\nAudio sampling rate=44100\nAudio block size=256\n", 32000, 512, 5, 0},
        // A version without an identifier is read as 3.0.
        {"Kel Major Version=9\nKel Minor Version=9\nAudio sampling rate=32000\nAudio block size=512\n", 16000,
         256, 3, 0},
        {"Kel Major Version=5\nKel Minor Version=30\n", 8000, 256, 5, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new fixture for each case, so no value from the previous file is left over.
        ProfileFixture f;
        f.write("[Settings]\n" + c.text);
        const KelWorkspaceSettings s = f.load();
        EXPECT_EQ(s.audioRate, c.rate);
        EXPECT_EQ(s.audioBlockSize, c.block);
        EXPECT_EQ(s.majorVersion, c.major);
        EXPECT_EQ(s.minorVersion, c.minor);
    }
}

TEST(SettingsProfileTest, CheckKeepsTheEdgesOfEachRange) {
    struct Case {
        int width, height, fps;
        int wantWidth, wantHeight, wantFps;
    };
    // Sizes from 0 to 320 and frame rates from 1 to 1000 are kept, both ends included. One step
    // outside gives the default, so 321 or -1 becomes 120 for the width and 160 for the height,
    // and 1001 becomes 5.
    const std::vector<Case> cases = {
        {0, 320, 1, 0, 320, 1},
        {320, 0, 1000, 320, 0, 1000},
        {321, -1, 1001, 120, 160, 5},
        {-1, 321, -5, 120, 160, 5},
    };
    for (const Case& c : cases) {
        KelWorkspaceSettings s;
        s.simulatorWidth = c.width;
        s.simulatorHeight = c.height;
        s.framesPerSecond = c.fps;
        checkWorkspaceSettings(s);
        EXPECT_EQ(s.simulatorWidth, c.wantWidth);
        EXPECT_EQ(s.simulatorHeight, c.wantHeight);
        EXPECT_EQ(s.framesPerSecond, c.wantFps);
    }
}

TEST(SettingsProfileTest, StoringTheVersionDialogSettingWritesOnlyIt) {
    ProfileFixture f;
    f.write("[Settings]\nSimulator width=200\n");
    KelWorkspaceSettings s;
    // Differs from the 200 in the file on purpose: if the whole record were written, the load
    // below would give 50.
    s.simulatorWidth = 50;
    s.showVersionDialog = false;
    ASSERT_TRUE(f.profile.storeShowVersionDialog(s));
    const KelWorkspaceSettings back = f.load();
    EXPECT_FALSE(back.showVersionDialog);
    EXPECT_EQ(back.simulatorWidth, 200);
}

TEST(SettingsProfileTest, RecentFilesAndTextsShareTheFileWithTheSettings) {
    ProfileFixture f;
    f.write(
        "[Settings]\nSimulator width=176\nBug tracker=https://bugs.example.org/\n"
        "[Recent File List]\nFile1=/a/song one.kfp\nFile2=\nFile3=/b/two.jiv\n");
    EXPECT_EQ(f.profile.text("Bug tracker"), "https://bugs.example.org/");
    // A name that is not in the file gives an empty text, not an error.
    EXPECT_EQ(f.profile.text("No such value"), "");
    // Empty entries are skipped; at most max paths.
    EXPECT_EQ(f.profile.loadRecentFiles(6), (std::vector<std::string>{"/a/song one.kfp", "/b/two.jiv"}));
    EXPECT_EQ(f.profile.loadRecentFiles(1), std::vector<std::string>{"/a/song one.kfp"});
    // Storing the list replaces it whole and leaves the settings and texts as they were.
    ASSERT_TRUE(f.profile.storeRecentFiles({"/c/three.kfp"}));
    // The old list had entries up to File3, so a store that only overwrote the first one would
    // still show /b/two.jiv here.
    EXPECT_EQ(f.profile.loadRecentFiles(6), std::vector<std::string>{"/c/three.kfp"});
    EXPECT_EQ(f.load().simulatorWidth, 176);
    EXPECT_EQ(f.profile.text("Bug tracker"), "https://bugs.example.org/");
    // Storing the settings keeps the list.
    ASSERT_TRUE(f.profile.store(f.load()));
    EXPECT_EQ(f.profile.loadRecentFiles(6), std::vector<std::string>{"/c/three.kfp"});
}

TEST(SettingsProfileTest, ANewDocumentTakesTheProfile) {
    ProfileFixture f;
    f.write("[Settings]\nSimulator width=200\nFrames per second=0\n");
    ScriptedUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    // The document gets a profile of its own, which finds the same file because the fixture's
    // environment variable is still set. The text has to be written before this line, since the
    // document takes its settings from the profile it is given.
    KelMixerDoc doc(ui, SettingsProfile(), registry);
    int width = 0, height = 0;
    doc.getSimulatorSize(width, height);
    EXPECT_EQ(width, 200);
    // The document sees checked values as well: the 0 in the file arrives as the default 5.
    EXPECT_EQ(doc.settings().framesPerSecond, 5);
}

}  // namespace
}  // namespace kel::forge::doc::test
