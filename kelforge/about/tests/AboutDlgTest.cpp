/*
 * Tests the about box in two ways: its text through the static informationText, and the whole
 * dialog as real widgets that are clicked. The dialog meets the library in three states: the one
 * the build made, a copy whose permissions make it unacceptable, and a path where there is none.
 * Widgets are found by their object names, which are the dialog's ids as text, and the library's
 * windows by the name "stampwell". One QApplication, made by a global test environment, serves all
 * the tests.
 */
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "about/CStampwellAboutDlg.h"
#include "testsupport/ScratchDir.h"

namespace {

using kel::about::CStampwellAboutDlg;
using kel::about::ModuleVersion;
using kel::about::StampwellBuildRecord;
namespace fs = std::filesystem;

// The suite's own version: the one the build-information library confirms.
const ModuleVersion kThisBuild{"Kelforge", KEL_PROJECT_VERSION, KEL_PROJECT_VERSION_MAJOR,
                               KEL_PROJECT_VERSION_MINOR, KEL_PROJECT_VERSION_PATCH};

// The library's windows on the screen.
int buildWindows() {
    int count = 0;
    // Top-level widgets include hidden ones, hence the check for visibility.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "stampwell" && widget->isVisible()) ++count;
    return count;
}

// Widgets need a living QApplication, so it is made before the first test and destroyed after the
// last. Googletest owns the registered environment and deletes it.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QApplication keeps referring to argc and argv for as long as it lives, so they are
        // static rather than local to SetUp.
        static int argc = 1;
        static char name[] = "kelabout-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

TEST(AboutBox, LinesFollowTheModuleVersion) {
    struct Case {
        ModuleVersion version;
        QString expected;
    };
    // The last two cases sit on either side of the unstamped mark: 0xFFFFFFFF gives the special
    // line, while 0xFFFFFFFE is still an ordinary build, 4294967294.
    const Case cases[] = {
        {{"Kelstage", "4.0", 4, 0, 51}, "Kelstage for Linux\nBuild 4.0.51\nKelstage version 4.0\n(c) notice"},
        {{"Kelstage", "0.1.0", 0, 1, 0xFFFFFFFF},
         "Kelstage for Linux\n** UNSTAMPED BUILD **\nKelstage version 0.1.0\n(c) notice"},
        {{"Kelstage", "1.2", 1, 2, 0xFFFFFFFE},
         "Kelstage for Linux\nBuild 1.2.4294967294\nKelstage version 1.2\n(c) notice"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            CStampwellAboutDlg::informationText("Kelstage for Linux", "(c) notice", c.version).toStdString(),
            c.expected.toStdString());
    // A confirmed build's time stamp; a record that is no time adds nothing.
    const ModuleVersion version{"Kelstage", "4.0", 4, 0, 51};
    struct Stamp {
        StampwellBuildRecord record;
        const char* line;
    };
    // Fields run from seconds up to years since 1900, so 126 is 2026 and month 11 is December.
    // Month 12 and day 0 lie just outside their ranges and leave the line without a stamp.
    const Stamp stamps[] = {
        {{5, 7, 9, 3, 0, 126}, "Build 4.0.51 - Jan  3, 2026 (09:07:05)"},
        {{59, 59, 23, 31, 11, 99}, "Build 4.0.51 - Dec 31, 1999 (23:59:59)"},
        {{0, 0, 0, 1, 12, 126}, "Build 4.0.51"},
        {{0, 0, 0, 0, 5, 126}, "Build 4.0.51"},
    };
    // Item 1 of the split text is the build line; the subtitle comes before it.
    for (const Stamp& stamp : stamps)
        EXPECT_EQ(CStampwellAboutDlg::informationText("Kelstage for Linux", "n", version, &stamp.record)
                      .split('\n')
                      .at(1)
                      .toStdString(),
                  stamp.line);
}

// The build-information library the build makes: it confirms this build, whose line then carries
// the build's time, and "Build Information" shows its window, the one before closed first.
TEST(AboutBox, TheBuildsOwnLibraryConfirmsItAndShowsItsWindow) {
    // Without this check a missing library would show up only as a hidden button and an
    // unconfirmed build further down.
    ASSERT_TRUE(fs::exists(CStampwellAboutDlg::defaultLibrary())) << CStampwellAboutDlg::defaultLibrary();
    {
        // The inner scope destroys the dialog before the last count of windows.
        CStampwellAboutDlg dialog("Kelforge", "Kelforge", "Kelforge for Linux", "notice", QIcon(),
                                  kThisBuild);
        dialog.show();
        EXPECT_TRUE(dialog.validBuild());
        const QStringList lines = dialog.findChild<QLabel*>("3001")->text().split('\n');
        ASSERT_EQ(lines.size(), 4);
        // The time of the build is not known here, so only its shape is checked: a day padded with
        // a blank, a four-digit year and two-digit times.
        const QRegularExpression stamped(
            QStringLiteral(
                "^Build %1\\.%2\\.%3 - (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9], "
                "[0-9]{4} \\([0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\)$")
                .arg(kThisBuild.major)
                .arg(kThisBuild.minor)
                .arg(kThisBuild.build));
        EXPECT_TRUE(stamped.match(lines[1]).hasMatch()) << lines[1].toStdString();
        auto* build = dialog.findChild<QPushButton*>("1166");
        ASSERT_TRUE(build->isVisible());
        ASSERT_TRUE(build->isEnabled());
        // The first click opens a window. The second closes that one and opens another, so the
        // count stays at 1 instead of reaching 2.
        QTest::mouseClick(build, Qt::LeftButton);
        EXPECT_EQ(buildWindows(), 1);
        QTest::mouseClick(build, Qt::LeftButton);
        EXPECT_EQ(buildWindows(), 1);
    }
    // The dialog takes the library's window along.
    EXPECT_EQ(buildWindows(), 0);
}

// A build the library does not confirm (another version or another product): the button is
// there but disabled, and the line has no time.
TEST(AboutBox, ABuildTheLibraryDoesNotConfirmDisablesTheButton) {
    ModuleVersion other = kThisBuild;
    // One step in the build number is enough to be refused, even with product, major and minor all
    // right.
    other.build += 1;
    for (const auto& [product, version] :
         {std::pair{QString("Kelforge"), other}, std::pair{QString("Elsewhere"), kThisBuild}}) {
        CStampwellAboutDlg dialog(product, "Kelforge", "Kelforge for Linux", "notice", QIcon(), version);
        // A child widget counts as visible only once its window is shown, so the check on the
        // button below needs this.
        dialog.show();
        EXPECT_FALSE(dialog.validBuild());
        auto* build = dialog.findChild<QPushButton*>("1166");
        EXPECT_TRUE(build->isVisible());
        EXPECT_FALSE(build->isEnabled());
        EXPECT_EQ(dialog.findChild<QLabel*>("3001")->text().split('\n').at(1),
                  QStringLiteral("Build %1.%2.%3").arg(version.major).arg(version.minor).arg(version.build));
    }
}

// A library that may not be loaded (others may write it): the box says so and the button is
// disabled.
TEST(AboutBox, ALibraryThatCannotBeLoadedIsReported) {
    kel::testsupport::ScratchDir dir("about");
    const fs::path copy = dir.path() / "libstampwell.so";
    // Works on a copy, so the permissions of the real library stay as they are.
    fs::copy_file(CStampwellAboutDlg::defaultLibrary(), copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    QString caption, text;
    // The warning is modal and blocks inside the dialog's constructor, so its answer must be
    // queued beforehand. The timer fires in the message box's own event loop, notes the texts and
    // closes it. If no box is up, the strings stay empty and the checks below fail.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        caption = box->windowTitle();
        text = box->text();
        box->accept();
    });
    CStampwellAboutDlg dialog("Kelforge", "Kelforge", "Kelforge for Linux", "notice", QIcon(), kThisBuild,
                              nullptr, copy);
    // The warning carries the dialog's title argument, without the "About " that the dialog's own
    // window title gets.
    EXPECT_EQ(caption, "Kelforge");
    EXPECT_TRUE(text.startsWith("Unable to get build information: ")) << text.toStdString();
    EXPECT_FALSE(dialog.validBuild());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("1166")->isEnabled());
}

TEST(AboutBox, ShowsTextAndIconWithoutBuildInformationAndDismissCloses) {
    QPixmap pixels(48, 48);
    // One solid colour, so a single pixel is enough to recognise the icon.
    pixels.fill(Qt::red);
    // Without the build-information library.
    CStampwellAboutDlg dialog("Quorvel", "Kelstage", "Kelstage for Linux", "notice", QIcon(pixels),
                              {"Kelstage", "4.0", 4, 0, 51}, nullptr, "/nonexistent/libstampwell.so");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "About Kelstage");
    // The product id differs from the title here, which shows that the two are kept apart.
    EXPECT_EQ(dialog.productId(), "Quorvel");
    auto* text = dialog.findChild<QLabel*>("3001");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Kelstage for Linux\nBuild 4.0.51\nKelstage version 4.0\nnotice");
    auto* icon = dialog.findChild<QLabel*>("3002");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().toImage().pixelColor(10, 10), QColor(Qt::red));
    auto* build = dialog.findChild<QPushButton*>("1166");
    ASSERT_NE(build, nullptr);
    // With no library the button is hidden, not merely disabled as it is for an unconfirmed build.
    EXPECT_FALSE(build->isVisible());
    auto* dismiss = dialog.findChild<QPushButton*>("1");
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->text(), "Dismiss");
    // The click reaches QDialog::accept, which hides the dialog and sets its result, even though
    // it was opened with show and not exec.
    QTest::mouseClick(dismiss, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
