#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "about/CStampwellAboutDlg.h"

namespace {

using kel::about::CStampwellAboutDlg;
using kel::about::ModuleVersion;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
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
}

TEST(AboutBox, ShowsTextAndIconWithoutBuildInformationAndDismissCloses) {
    QPixmap pixels(48, 48);
    pixels.fill(Qt::red);
    CStampwellAboutDlg dialog("Quorvel", "Kelstage", "Kelstage for Linux", "notice", QIcon(pixels),
                              {"Kelstage", "4.0", 4, 0, 51});
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "About Kelstage");
    EXPECT_EQ(dialog.productId(), "Quorvel");
    auto* text = dialog.findChild<QLabel*>("3001");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Kelstage for Linux\nBuild 4.0.51\nKelstage version 4.0\nnotice");
    auto* icon = dialog.findChild<QLabel*>("3002");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().toImage().pixelColor(10, 10), QColor(Qt::red));
    auto* build = dialog.findChild<QPushButton*>("1166");
    ASSERT_NE(build, nullptr);
    EXPECT_FALSE(build->isVisible());
    auto* dismiss = dialog.findChild<QPushButton*>("1");
    ASSERT_NE(dismiss, nullptr);
    EXPECT_EQ(dismiss->text(), "Dismiss");
    QTest::mouseClick(dismiss, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
