// The workspace type's registration, checked with the desktop's own tools in a data folder
// of the test's own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "base/Process.h"
#include "kelforgeshell/KelDesktopRegistration.h"

namespace kel::forge::shell::test {
namespace {

namespace fs = std::filesystem;

// Returns standard output without its trailing line feeds, followed by standard error, so an empty
// result means the tool had nothing to say on either. The exit status is stored only if code is
// given.
std::string runTool(const std::vector<std::string>& argv, int* code = nullptr) {
    auto child = kel::base::Process::start(argv, kel::base::CaptureOutput::Yes);
    const int status = child->wait();
    if (code) *code = status;
    std::string out = child->standardOutput();
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out + child->standardError();
}

// Looks just in /usr/bin, the folder from which the tests start these tools.
bool have(const char* tool) {
    return fs::exists(fs::path("/usr/bin") / tool);
}

class ShellDesktopTest : public PrivateHome {
protected:
    // Names the folder without creating it.
    fs::path data() const { return home() / "data"; }
};

TEST_F(ShellDesktopTest, TheDesktopKnowsTheWorkspaceTypeAndTheOpenCommand) {
    if (!have("xdg-mime") || !have("desktop-file-validate") || !have("update-mime-database"))
        GTEST_SKIP() << "the desktop tools are not installed";
    // The space in the program's path is deliberate: it makes the quoting in the Exec line matter.
    ASSERT_TRUE(registerWorkspaceType("/opt/kel suite/bin/kelforge", data()));

    const fs::path entry = data() / kDesktopEntryPath;
    // Starts at -1 so that a status never stored cannot pass for success.
    int code = -1;
    const std::string validated = runTool({"/usr/bin/desktop-file-validate", entry.string()}, &code);
    EXPECT_EQ(code, 0) << validated;
    EXPECT_TRUE(validated.empty()) << validated;
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Exec=\"/opt/kel suite/bin/kelforge\" %f\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(data() / kIconPath));
    // No default application: the person's choice stays theirs.
    EXPECT_FALSE(fs::exists(data() / "applications" / "mimeapps.list"));

    const fs::path files = home() / "files";
    fs::create_directories(files);
    // The content says nothing here, so the type has to be found by the file's ending. The next
    // file has no ending and has to be known by its first bytes.
    std::ofstream(files / "x.kfp") << "anything";
    // The length of 12 is given because the string would otherwise stop at the first zero byte.
    std::ofstream(files / "workspace") << std::string("kfpd\0\0\0\0\1\0\x10\0", 12);
    std::ofstream(files / "song.jiv") << std::string("ludo\0\0\0\x10", 8);
    for (const char* name : {"x.kfp", "workspace"}) {
        const std::string found =
            runTool({"/usr/bin/xdg-mime", "query", "filetype", (files / name).string()});
        // Drops parameters after a semicolon, such as a charset; without a semicolon find gives
        // npos and the whole answer is compared.
        EXPECT_EQ(found.substr(0, found.find(';')), kWorkspaceMimeType) << name;
    }
    const std::string jiv =
        runTool({"/usr/bin/xdg-mime", "query", "filetype", (files / "song.jiv").string()});
    // A .jiv file must not be claimed as a workspace, though the application's open prompt offers
    // both.
    EXPECT_NE(jiv.substr(0, jiv.find(';')), kWorkspaceMimeType);
}

TEST_F(ShellDesktopTest, ASecondRegistrationRewritesNoFile) {
    ASSERT_TRUE(registerWorkspaceType("/usr/bin/kelforge", data()));
    // The two cache files are included, so running the desktop's update tools again would show up
    // as well.
    const std::vector<fs::path> written = {data() / kDesktopEntryPath, data() / kMimePackagePath,
                                           data() / kIconPath, data() / "mime" / "mime.cache",
                                           data() / "applications" / "mimeinfo.cache"};
    std::vector<struct stat> before(written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
        ASSERT_EQ(::stat(written[i].c_str(), &before[i]), 0) << written[i];
    EXPECT_TRUE(registerWorkspaceType("/usr/bin/kelforge", data()));
    for (std::size_t i = 0; i < written.size(); ++i) {
        struct stat after {};
        ASSERT_EQ(::stat(written[i].c_str(), &after), 0);
        // A file replaced by a new one changes its inode, and one written in place changes its
        // modification time; checking both covers either way.
        EXPECT_EQ(after.st_ino, before[i].st_ino) << written[i];
        EXPECT_EQ(after.st_mtim.tv_nsec, before[i].st_mtim.tv_nsec) << written[i];
        EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << written[i];
    }
    // A plain file where the folder should be: silently refused.
    std::ofstream(home() / "plain") << "x";
    EXPECT_FALSE(registerWorkspaceType("/usr/bin/kelforge", home() / "plain"));
}

}  // namespace
}  // namespace kel::forge::shell::test
