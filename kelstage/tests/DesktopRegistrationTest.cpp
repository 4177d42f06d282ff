// The desktop registration, checked with the desktop's own tools.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "StageTestSupport.h"
#include "base/Process.h"
#include "kelstage/DesktopRegistration.h"
#include "testsupport/Tools.h"

namespace {

namespace fs = std::filesystem;
using kel::base::CaptureOutput;
using kel::base::Process;
using kel::stage::desktopExecArgument;
using kel::stage::RegisterDocumentTypes;
using stagetest::StageFolder;

// The screen of the X server each desktop opener runs on.
const char* const kScreen = "-screen 0 1024x768x24";
// Just the PNG signature with no image after it: the tests check that an icon file exists, not
// that it can be drawn.
const std::vector<std::uint8_t> kIcon = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The exit code of a tool and its text, with standard error following standard output.
struct Output {
    int code;
    std::string out;
};

// Runs a tool to its end. Newlines at the end of standard output are dropped, so
// "kelstage.desktop\n" compares equal to "kelstage.desktop". Standard error is added after that,
// so a complaint makes the text differ from the expected answer even when the exit code is 0.
Output runTool(const std::vector<std::string>& argv) {
    auto child = Process::start(argv, CaptureOutput::Yes);
    const int code = child->wait();
    std::string out = child->standardOutput();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return {code, out + child->standardError()};
}

// Looks only in /usr/bin, because the tests call their tools by that path; one found elsewhere on
// PATH counts as not installed.
bool have(const char* tool) {
    return fs::exists(fs::path("/usr/bin") / tool);
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // return. A failed write is not reported.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Each pair holds a program path and the text expected for it in the Exec line. A percent sign is
// doubled because a single one starts a field code such as %f, and that alone needs no quotes. In
// the longest case the backslash in d\e becomes two inside the quotes and then four in the file.
TEST(DesktopRegistration, ExecArgumentsFollowTheDesktopEntryRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/kelstage", "/usr/bin/kelstage"},
        {"/opt/my apps/kelstage", "\"/opt/my apps/kelstage\""},
        {"/opt/100%/kelstage", "/opt/100%%/kelstage"},
        {"/opt/semi;colon/kelstage", "\"/opt/semi;colon/kelstage\""},
        {"/opt/q'uote/kelstage", "\"/opt/q'uote/kelstage\""},
        // '"', '$', '`' and '\' escaped inside the quotes, then every '\' doubled in the file
        {"/opt/a\"b$c`d\\e/kelstage", "\"/opt/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e/kelstage\""},
        {"/opt/line\nbreak", "\"/opt/line\\nbreak\""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(desktopExecArgument(path), expected) << path;
}

TEST(DesktopRegistration, TheDesktopKnowsTheThreeTypesAndTheOpenCommand) {
    if (!have("xdg-mime") || !have("desktop-file-validate") || !have("update-mime-database"))
        GTEST_SKIP() << "the desktop tools are not installed";
    StageFolder folder;
    // The blank in the folder name brings out the quoted form of Exec checked below. The test puts
    // no program at this path.
    const fs::path program = "/opt/kel suite/bin/kelstage";
    ASSERT_TRUE(RegisterDocumentTypes(program, folder.dataHome(), kIcon));

    const fs::path entry = folder.dataHome() / kel::stage::kDesktopEntryPath;
    const Output validated = runTool({"/usr/bin/desktop-file-validate", entry.string()});
    EXPECT_EQ(validated.code, 0) << validated.out;
    // The validator can print warnings and still exit with 0, so its silence is checked as well.
    EXPECT_TRUE(validated.out.empty()) << validated.out;
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Exec=\"/opt/kel suite/bin/kelstage\" -f %f -play\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(folder.dataHome() / kel::stage::kIconPath));

    const fs::path files = folder.root() / "files";
    fs::create_directories(files);
    writeBytes(files / "song.jiv", "ludo\0\0\0\x10");
    // Neither this content nor that of sound.dwa has a signature, so only the extension can tell
    // the type.
    writeBytes(files / "song.zeb", "anything");
    writeBytes(files / "sound.dwa", "whatever");
    // This file and the next have no extension, so the type has to come from their first bytes.
    // The lengths are given because the bytes include zeros, at which a plain literal would end: 4
    // + 4 + 4 = 12 here and four groups of 4 = 16 below.
    writeBytes(files / "content", std::string("ludo\0\0\0\x10verz", 12));
    writeBytes(files / "sound", std::string("RIFF\x10\0\0\0DWAVfmt ", 16));
    const std::pair<const char*, const char*> types[] = {
        {"song.jiv", "application/x-kel"}, {"song.zeb", "application/x-kel-zeb"},
        {"sound.dwa", "audio/x-dwa"},      {"content", "application/x-kel"},
        {"sound", "audio/x-dwa"},
    };
    for (const auto& [name, type] : types) {
        const Output found = runTool({"/usr/bin/xdg-mime", "query", "filetype", (files / name).string()});
        // Cuts off parameters after the type, as in "text/plain; charset=utf-8". Without a
        // semicolon find gives npos and the whole text is compared.
        EXPECT_EQ(found.out.substr(0, found.out.find(';')), type) << name;
    }
    // The answer is the name of the desktop entry, which ties the type to the Exec line checked
    // above.
    const Output handler = runTool({"/usr/bin/xdg-mime", "query", "default", "application/x-kel"});
    EXPECT_EQ(handler.out, "kelstage.desktop");
}

TEST(DesktopRegistration, UnchangedFilesAreNotWrittenAgain) {
    StageFolder folder;
    RegisterDocumentTypes("/usr/bin/kelstage", folder.dataHome(), kIcon);
    struct stat before {};
    const fs::path entry = folder.dataHome() / kel::stage::kDesktopEntryPath;
    ASSERT_EQ(::stat(entry.c_str(), &before), 0);
    // Having nothing to write still counts as success.
    EXPECT_TRUE(RegisterDocumentTypes("/usr/bin/kelstage", folder.dataHome(), kIcon));
    struct stat after {};
    ASSERT_EQ(::stat(entry.c_str(), &after), 0);
    // A new file put in place of the entry would have another inode number, so equal numbers show
    // that the old one stayed.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A new program path replaces the entry.
    RegisterDocumentTypes("/usr/local/bin/kelstage", folder.dataHome(), kIcon);
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // This path has no character that needs quoting, so it stands bare in the Exec line.
    EXPECT_NE(text.find("Exec=/usr/local/bin/kelstage -f %f -play\n"), std::string::npos);
}

// A data home that is a plain file can hold no folders, and an empty path names no place at all.
// Both must come back as false; an exception would fail the test.
TEST(DesktopRegistration, AFailureEndsItSilently) {
    StageFolder folder;
    writeBytes(folder.root() / "plain-file", "x");
    EXPECT_FALSE(RegisterDocumentTypes("/usr/bin/kelstage", folder.root() / "plain-file", kIcon));
    EXPECT_FALSE(RegisterDocumentTypes("/usr/bin/kelstage", {}, kIcon));
}

}  // namespace

namespace {

// kelstage over the stand-in as the desktop starts it; KELSTAGE_FIRST_FRAME makes it quit
// once the stand-in's picture shows. Returns once the stand-in was given the file.
bool openedBy(const std::vector<std::string>& opener, const StageFolder& folder, const fs::path& file) {
    auto child = Process::start(opener, CaptureOutput::Yes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The log has one line for each put, two numbers and then the value; "1 8" leads the one that
    // carries the file's path.
    const std::string wanted = "1 8 " + file.string();
    bool opened = false;
    while (!opened && std::chrono::steady_clock::now() < deadline) {
        // The whole log is read again in each round and a match anywhere in it counts, so puts
        // logged after the file's do not hide it.
        for (const std::string& line : stagetest::putLines(folder.log())) opened = opened || line == wanted;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Waited for whether or not the line came, so the opener has ended before the caller removes
    // the log or starts another.
    child->wait();
    return opened;
}

// Goes the whole way twice: a plain start of kelstage registers it, then a desktop opener is given
// only the song and has to find the program through that registration. The log shows whether the
// song arrived.
TEST(DesktopRegistration, XdgOpenAndGioOpenStartKelstageOnTheFile) {
    if (!have("xdg-open") || !have("gio") || !kel::testsupport::haveOwnXServer())
        GTEST_SKIP() << "the desktop tools are not installed";
    StageFolder folder;
    // The destructor clears the variable even when a failed ASSERT leaves the test early, so tests
    // run later in this process do not inherit it.
    struct QuitAtFirstFrame {
        QuitAtFirstFrame() { ::setenv("KELSTAGE_FIRST_FRAME", "1", 1); }
        ~QuitAtFirstFrame() { ::unsetenv("KELSTAGE_FIRST_FRAME"); }
    } quitAtFirstFrame;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const fs::path files = folder.root() / "files";
    fs::create_directories(files);
    fs::copy_file(KEL_SOURCE_DIR "/examples/song.jiv", files / "song.jiv");

    // Each start registers the program that runs: first the build's, then a copy in a
    // folder with a blank in its name.
    ASSERT_EQ(Process::start({KELSTAGE_PROGRAM})->wait(), 0);
    EXPECT_TRUE(openedBy(
        kel::testsupport::underOwnXServer(kScreen, {"/usr/bin/xdg-open", (files / "song.jiv").string()}),
        folder, files / "song.jiv"));

    // The blank sends this path through the quoted form of Exec, this time read by a real opener
    // and not just compared as text.
    const fs::path spaced = folder.root() / "kel suite" / "kelstage";
    fs::create_directories(spaced.parent_path());
    fs::copy_file(KELSTAGE_PROGRAM, spaced);
    // On a full disk the library's copy can stop short and still report success.
    ASSERT_EQ(fs::file_size(spaced), fs::file_size(KELSTAGE_PROGRAM)) << "the copy was cut short";
    ASSERT_EQ(Process::start({spaced.string()})->wait(), 0);
    // The first opening left the very line that openedBy looks for. With the old log in place the
    // second check would pass at once, even if gio started nothing.
    fs::remove(folder.log());
    EXPECT_TRUE(openedBy(
        kel::testsupport::underOwnXServer(kScreen, {"/usr/bin/gio", "open", (files / "song.jiv").string()}),
        folder, files / "song.jiv"));
}

}  // namespace
