// The editor's window over its frame: keys on the canvas reach the frame's commands, the tool
// bar's drop-downs list the steps, and the window's fixed texts and sizes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "pixeditapp/PixeditFrameWindow.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

class FrameWindowTest : public ::testing::Test {
protected:
    testsupport::ScratchDir m_dir{"pixedit-window"};
    testsupport::ScopedEnv m_home{"HOME", m_dir.path().string()};
    testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir.path() / "config").string()};
};

TEST_F(FrameWindowTest, CanvasKeysRunTheFrameCommandsAndToolHotKeysSwitchTools) {
    CPixeditFrameWindow window;
    window.frame().LoadEditor("", EditorParams{}, NewImageChoice{100, 100, 256});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CPixeditViewWidget* canvas = window.canvas();
    canvas->setFocus();
    const auto grid = window.frame().image().m_settings.grid;
    QTest::keyClick(canvas, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(window.frame().image().m_settings.grid, !grid);
    QTest::keyClick(canvas, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(window.frame().image().m_settings.ruler, 0);
    EXPECT_EQ(canvas->rulerMargin(), 0);
    QTest::keyClick(canvas, Qt::Key_F);
    EXPECT_EQ(window.frame().activeView()->m_nTool, 10170);
    window.UpdateCommandStates();
    EXPECT_FALSE(window.action(cmd::Grid)->isChecked());
    EXPECT_FALSE(window.action(cmd::Save)->isEnabled());
}

TEST_F(FrameWindowTest, FixedTextsSizesAndPanes) {
    CPixeditFrameWindow window;
    window.frame().LoadEditor("", EditorParams{}, NewImageChoice{100, 100, 256});
    EXPECT_EQ(window.windowTitle().toStdString(), "Belvaro ImageEditor");
    EXPECT_EQ(window.minimumSize(), QSize(800, 600));
    EXPECT_EQ(window.size(), QSize(800, 600));
    EXPECT_EQ(window.statusPane(1)->width(), 150);
    EXPECT_EQ(window.statusPane(2)->width(), 100);
    EXPECT_EQ(window.statusPane(3)->width(), 200);
    EXPECT_EQ(window.statusPane(3)->text().toStdString(), "Size:100 x 100, Scale:800%");
    EXPECT_EQ(window.action(cmd::SaveAs)->text().toStdString(), "Save&As...");
    EXPECT_EQ(window.undoButton()->toolTip().toStdString(), "Undo [Ctrl+Z]");
    EXPECT_EQ(CPixeditViewWidget::VirtualKey(Qt::Key_4, true), 0x64u);
    EXPECT_EQ(CPixeditViewWidget::VirtualKey(Qt::Key_4, false), static_cast<std::uint32_t>('4'));
    EXPECT_EQ(CPixeditViewWidget::VirtualKey(Qt::Key_Escape, false), 0x1Bu);
}

}  // namespace
}  // namespace kel::pixedit
