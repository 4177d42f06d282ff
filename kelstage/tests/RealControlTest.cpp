// kelstage over the real player control of the build's store: captions, damaged content
// and closing while playing.

#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StageTestSupport.h"
#include "com/Activation.h"
#include "com/ComPtr.h"
#include "kelstage/CPlayerShellApp.h"
#include "kelstage/CPlayerShellDlg.h"
#include "kelwidget/IKELPlayCtl.h"

namespace {

namespace fs = std::filesystem;
using kel::stage::CPlayerShellApp;
using kel::stage::CPlayerShellDlg;

// kelstage over the real control, created from the build's registry with the whole build's
// servers.
class RealControl : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelstage-real-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        ::setenv("KEL_REGISTRY", KEL_BINARY_DIR "/registry", 1);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        kel::com::ComPtr<kel::com::IDispatch> control;
        if (kel::base::FAILED(kel::com::CoCreateInstance(kel::widget::CLSID_KELPlayCtl, nullptr,
                                                         kel::com::CLSCTX_INPROC_SERVER,
                                                         kel::com::IDispatch::kIid, control.putVoid())))
            GTEST_SKIP() << "the player control is not registered in the build's store";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Runs kelstage in this process; message boxes are answered and their texts kept.
    int run(const std::vector<std::string>& words, const std::function<void(CPlayerShellDlg&)>& check) {
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_messages.push_back(box->text().toStdString());
                box->accept();
            }
        });
        answerer.start(20);
        return CPlayerShellApp::InitInstance(
            words, [&](const std::string& text) { m_errors.push_back(text); },
            [&](CPlayerShellDlg& dialog) {
                check(dialog);
                dialog.close();
            });
    }

    fs::path m_root;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_errors;
};

TEST_F(RealControl, CaptionNamesTheOpenedFile) {
    const std::string song = KEL_SOURCE_DIR "/examples/song.jiv";
    EXPECT_EQ(run({"-f", song},
                  [&](CPlayerShellDlg& dialog) {
                      EXPECT_EQ(dialog.windowTitle(), "Kelstage - song.jiv");
                      ASSERT_NE(dialog.controlWindow(), nullptr);
                      // The dialog's client area is the control's window.
                      EXPECT_EQ(dialog.size(), dialog.controlWindow()->size());
                  }),
              0);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(m_errors.empty());
}

TEST_F(RealControl, DamagedContentShowsAMessageAndThePlayerLives) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(KEL_SOURCE_DIR "/kelmodel/tests/malformed"))
        if (entry.path().filename().string().rfind("ok-", 0) != 0) files.push_back(entry.path());
    // Examples cut short.
    for (const char* example : {"song.jiv", "pictures.jiv"}) {
        std::ifstream in(fs::path(KEL_SOURCE_DIR "/examples") / example, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const fs::path cut = m_root / (std::string("cut-") + example);
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        files.push_back(cut);
    }
    for (const fs::path& file : files) {
        m_messages.clear();
        bool shown = false;
        EXPECT_EQ(
            run({"-f", file.string(), "-play"}, [&](CPlayerShellDlg& dialog) { shown = dialog.isVisible(); }),
            0)
            << file;
        EXPECT_TRUE(shown) << file;
        // A damaged file the control still plays says nothing; one cut short always fails to open.
        if (file.filename().string().rfind("cut-", 0) == 0) {
            EXPECT_FALSE(m_messages.empty()) << file;
        }
    }
}

TEST_F(RealControl, ClosingWhilePlayingEndsCleanly) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"-f", KEL_SOURCE_DIR "/examples/tune-with-waves.jiv", "-play"},
                  [&](CPlayerShellDlg&) {
                      stagetest::pumpUntil([] { return false; }, std::chrono::milliseconds(500));
                  }),
              0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(m_messages.empty());
}

}  // namespace
