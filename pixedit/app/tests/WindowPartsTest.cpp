// The editor window's parts as they are shown: the rulers over the image at several zooms and
// scrolls, the bars and panels fitting the smallest frame, the tool bar's pictures and labels,
// the panels' swatch buttons, and keys with Alt left to the menus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <set>

#include "ShownEditor.h"
#include "kelraster/DeviceContext.h"
#include "pixedit/CanvasTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixeditapp/EditorBars.h"
#include "pixeditapp/PixeditFrameWindow.h"
#include "pixeditui/CSwatchFlatButton.h"
#include "pixeditui/ColorPanel.h"
#include "pixeditui/LayerPanels.h"
#include "pixeditui/ToolBoxPanel.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

class WindowPartsTest : public ::testing::Test {
protected:
    testsupport::ScratchDir m_dir{"pixedit-parts"};
    testsupport::ScopedEnv m_home{"HOME", m_dir.path().string()};
    testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir.path() / "config").string()};
};

// The columns (or rows) of a line of the picture where the colour is `colour`.
std::vector<int> where(const QImage& picture, bool horizontal, int at, QRgb colour, int from, int to) {
    std::vector<int> found;
    for (int i = from; i < to; ++i)
        if ((horizontal ? picture.pixel(i, at) : picture.pixel(at, i)) == (colour | 0xFF000000))
            found.push_back(i);
    return found;
}

// Where the colour changes along a line of the picture, from `from` on.
std::vector<int> changes(const QImage& picture, bool horizontal, int at, int from, int to) {
    std::vector<int> found;
    for (int i = from + 1; i < to; ++i) {
        const QRgb before = horizontal ? picture.pixel(i - 1, at) : picture.pixel(at, i - 1);
        const QRgb now = horizontal ? picture.pixel(i, at) : picture.pixel(at, i);
        if (before != now) found.push_back(i);
    }
    return found;
}

// The rulers' labelled ticks stand exactly on the image's ten-pixel boundaries as the canvas shows
// them (the "0" on the image's first column and row), at several zooms, with the image centred or
// at the top left and scrolled; the rulers' frames are whole; the pointer over them is the arrow.
TEST_F(WindowPartsTest, RulerTicksStandOnTheImagesBoundaries) {
    CPixeditFrameWindow window;
    window.frame().LoadEditor("", EditorParams{}, NewImageChoice{100, 80, 256});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CPixeditViewWidget* canvas = window.canvas();
    CPixeditView& view = *window.frame().activeView();
    FrameSettings& settings = window.frame().image().m_settings;
    settings.grid = 0;
    ASSERT_EQ(canvas->rulerMargin(), kRulerBand);
    // Stripes ten pixels wide both ways, in four colours.
    const raster::ColorRef stripes[4] = {0x0000C0, 0xC00000, 0x00C000, 0x00C0C0};
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x)
            raster::pixelRow(*view.m_pLayerBitmap, y)[x] =
                raster::pixelOf(stripes[(x / 10 % 2) + 2 * (y / 10 % 2)]);

    struct Case {
        int shift;
        int alignCenter;
        raster::Point scroll;
    };
    const Case cases[] = {{0, 1, {0, 0}}, {1, 1, {0, 0}},   {2, 1, {0, 0}},     {3, 1, {0, 0}},
                          {2, 0, {0, 0}}, {3, 0, {37, 21}}, {3, 1, {-50, -30}}, {4, 0, {300, 200}}};
    const int margin = kRulerBand;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shift " << c.shift << " centred " << c.alignCenter << " scroll "
                                        << c.scroll.x << "," << c.scroll.y);
        settings.alignCenter = c.alignCenter;
        view.m_nZoomShift = c.shift;
        view.m_ptScroll = c.scroll;
        canvas->refresh();
        const QImage shot = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int width = shot.width(), height = shot.height();
        // The image's boundaries on screen: where the stripes change along a line through the image.
        raster::DeviceContext dc;
        view.SetViewMapping(dc);
        const raster::Point inside = dc.LPtoDP(raster::Point{45, 35});
        const int row = std::clamp(inside.y + margin + 1, margin + 1, height - 2);
        const int column = std::clamp(inside.x + margin + 1, margin + 1, width - 2);
        std::vector<int> across = changes(shot, true, row, margin, width - 1);
        std::vector<int> down = changes(shot, false, column, margin, height - 1);
        ASSERT_FALSE(across.empty());
        ASSERT_FALSE(down.empty());
        // Labelled ticks alone reach 15 pixels into the band; short ones stop below.
        const QRgb mark = qRgb(96, 96, 96);
        std::vector<int> top = where(shot, true, 15, mark, margin + 1, width - 1);
        std::vector<int> left = where(shot, false, 15, mark, margin + 1, height - 1);
        // The stripes' edges fall on multiples of 10; a label stands on those that are also on the
        // ruler's step (8 >> shift, at least 1): every 40th pixel at 100 %, every 20th at 200 %.
        const raster::Point origin = dc.LPtoDP(raster::Point{0, 0});
        const int step = std::max(8 >> c.shift, 1);
        const auto labelled = [&](std::vector<int> edges, int imageOrigin) {
            std::erase_if(edges,
                          [&](int at) { return ((at - margin - imageOrigin) >> c.shift) % step != 0; });
            return edges;
        };
        EXPECT_EQ(top, labelled(across, origin.x));
        EXPECT_EQ(left, labelled(down, origin.y));
        // The first column and row: the "0" tick on the image's edge when that edge is shown.
        if (origin.x > 0) {
            EXPECT_EQ(top.front(), origin.x + margin);
        }
        if (origin.y > 0) {
            EXPECT_EQ(left.front(), origin.y + margin);
        }
        // The rulers' frames: bottom and right lines of the top ruler, right and bottom of the left.
        const auto framed = [&](bool horizontal, int at, int from, int to) {
            for (int i = from; i < to; ++i) {
                const QRgb p = horizontal ? shot.pixel(i, at) : shot.pixel(at, i);
                if (p != qRgb(0, 0, 0) && p != mark) return false;
            }
            return true;
        };
        EXPECT_TRUE(framed(true, margin - 1, margin, width)) << "the top ruler's bottom line";
        EXPECT_TRUE(framed(false, width - 1, 4, margin)) << "the top ruler's right line";
        EXPECT_TRUE(framed(false, margin - 1, margin, height)) << "the left ruler's right line";
        EXPECT_TRUE(framed(true, height - 1, 4, margin)) << "the left ruler's bottom line";
    }

    // Over the rulers the arrow, back on the canvas the tool's cursor.
    QTest::keyClick(canvas, Qt::Key_B);
    QTest::mouseMove(canvas, QPoint(canvas->width() / 2, canvas->height() / 2));
    const int toolCursor = canvas->cursorId();
    ASSERT_NE(toolCursor, kCursorArrow);
    QTest::mouseMove(canvas, QPoint(canvas->width() / 2, 10));
    EXPECT_EQ(canvas->cursorId(), kCursorArrow);
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(canvas, QPoint(10, canvas->height() / 2));
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(canvas, QPoint(canvas->width() / 2, canvas->height() / 2));
    EXPECT_EQ(canvas->cursorId(), toolCursor);
}

// At the frame's smallest size the bars and panels share the window: nothing runs over the status
// bar, whose size pane shows in full.
TEST_F(WindowPartsTest, BarsAndPanelsFitTheSmallestFrame) {
    CPixeditFrameWindow window;
    window.frame().LoadEditor("", EditorParams{}, NewImageChoice{40, 3, 256});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(800, 600);
    QApplication::processEvents();
    window.UpdateCommandStates();
    ASSERT_EQ(window.size(), QSize(800, 600));
    const QRect status = window.statusBar()->geometry();
    EXPECT_EQ(status.bottom(), window.height() - 1);
    for (QDockWidget* dock : window.findChildren<QDockWidget*>()) {
        if (dock->isFloating() || !dock->isVisible()) continue;
        SCOPED_TRACE(dock->objectName().toStdString());
        EXPECT_LE(dock->geometry().bottom(), status.top() - 1) << "runs over the status bar";
        EXPECT_GE(dock->geometry().top(), window.menuBar()->geometry().bottom());
        // Each panel inside its dock.
        for (QWidget* child : dock->findChildren<QWidget*>()) {
            if (child->isVisible() && child->parentWidget() == dock->widget()) {
                EXPECT_LE(child->mapTo(&window, QPoint(0, child->height() - 1)).y(), status.top() - 1)
                    << child->objectName().toStdString();
            }
        }
    }
    QLabel* size = window.statusPane(3);
    EXPECT_EQ(size->text().toStdString(), "Size:40 x 3, Scale:800%");
    EXPECT_TRUE(size->isVisible());
    const QRect shown(size->mapTo(&window, QPoint(0, 0)), size->size());
    EXPECT_TRUE(window.rect().contains(shown)) << "the size pane is cut off";
    EXPECT_EQ(window.childAt(shown.center()), size) << "the size pane is covered";
    EXPECT_GT(window.canvas()->width(), 100);
    EXPECT_GT(window.canvas()->height(), 100);
}

// The tool bar: each button a 24 x 24 picture of its own with its label under it and its tip;
// Undo and Redo with drop-down arrows. The status bar is the editor's, with its four panes.
TEST_F(WindowPartsTest, ToolBarButtonsShowPicturesWithLabelsUnderThem) {
    ShownEditor editor;
    CPixeditFrameWindow& window = editor.window;
    CEditorToolBar* bar = window.toolBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->iconSize(), QSize(24, 24));
    struct Row {
        std::int32_t id;
        const char* label;
        const char* tip;
    };
    const Row rows[] = {{cmd::Save, "Save", ""},
                        {cmd::SaveAs, "SaveAs", "SaveAs"},
                        {cmd::Undo, "Undo", "Undo [Ctrl+Z]"},
                        {cmd::Redo, "Redo", "Redo [Ctrl+Y]"},
                        {cmd::Resize, "Resize", "Resize"},
                        {cmd::Crop, "Crop", "Crop"},
                        {cmd::PreviewImage, "Image", "Preview Image"},
                        {cmd::PreviewLayer, "Layer", "Preview Layer"}};
    std::vector<QImage> pictures;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        QToolButton* button = bar->button(row.id);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text().toStdString(), row.label);
        EXPECT_EQ(button->toolTip().toStdString(), row.tip);
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        const QImage picture = button->icon().pixmap(24, 24).toImage();
        ASSERT_EQ(picture.size(), QSize(24, 24));
        int drawn = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) drawn += qAlpha(picture.pixel(x, y)) != 0;
        EXPECT_GT(drawn, 40) << "an empty picture";
        for (const QImage& other : pictures) EXPECT_NE(picture, other);
        pictures.push_back(picture);
        // The label under the picture: the button is taller than picture and text side by side.
        EXPECT_GT(button->height(), 24 + button->fontMetrics().height());
        EXPECT_EQ(button->popupMode() == QToolButton::MenuButtonPopup,
                  row.id == cmd::Undo || row.id == cmd::Redo);
    }
    EXPECT_TRUE(dynamic_cast<CEditorStatusBar*>(window.statusBar()));
    // A command without a text: no label, no tip.
    CEditorToolBar bare;
    ASSERT_TRUE(bare.LoadToolBar(kFrameToolBar));
    EXPECT_TRUE(bare.button(cmd::Crop)->text().isEmpty());
    EXPECT_TRUE(bare.button(cmd::Crop)->toolTip().isEmpty());
    EXPECT_FALSE(bare.LoadToolBar(211));
}

// The tool box's tool buttons and the colour and layer panels' buttons are swatch buttons: no
// border until the pointer is over one, then a filled cell with a black outline.
TEST_F(WindowPartsTest, ToolAndPanelButtonsAreSwatchButtons) {
    ShownEditor editor;
    CPixeditFrameWindow& window = editor.window;
    int counted = 0;
    for (QWidget* panel :
         std::initializer_list<QWidget*>{window.findChild<CToolBoxPanel*>(), window.findChild<CColorPanel*>(),
                                         window.findChild<CLayerPanel*>()}) {
        ASSERT_TRUE(panel);
        for (CFlatButton* button : panel->findChildren<CFlatButton*>()) {
            if (button->parentWidget() != panel && !dynamic_cast<CToolBoxPanel*>(panel)) continue;
            EXPECT_TRUE(dynamic_cast<CSwatchFlatButton*>(button))
                << panel->metaObject()->className() << " " << button->objectName().toStdString();
            ++counted;
        }
    }
    EXPECT_GE(counted, 16 + 2 + 4);
    // A tool button at rest, then under the pointer.
    auto* toolBox = window.findChild<CToolBoxPanel*>();
    CFlatButton* brush = toolBox->button(10020);
    ASSERT_TRUE(brush && brush->isVisible());
    const QImage rest = brush->grab().toImage();
    EXPECT_NE(rest.pixel(0, 0), qRgb(0, 0, 0));
    QTest::mouseMove(brush, QPoint(brush->width() / 2, brush->height() / 2));
    QTest::mouseMove(brush, QPoint(brush->width() / 2 + 1, brush->height() / 2));
    const QImage over = brush->grab().toImage();
    EXPECT_EQ(over.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(over.pixel(brush->width() - 1, brush->height() - 1), qRgb(0, 0, 0));
}

// Alt with a tool's letter is no tool key: Alt+F and Alt+T leave the tool as it is.
TEST_F(WindowPartsTest, KeysWithAltAreNoToolKeys) {
    ShownEditor editor;
    CPixeditFrameWindow& window = editor.window;
    CPixeditViewWidget* canvas = editor.canvas;
    CPixeditView& view = editor.view();
    const std::int32_t tool = view.m_nTool;
    for (const Qt::Key key : {Qt::Key_F, Qt::Key_T, Qt::Key_X, Qt::Key_G}) {
        // As the canvas gets the key when no shortcut took it first.
        QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier);
        QApplication::sendEvent(canvas, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::AltModifier);
        QApplication::sendEvent(canvas, &release);
        EXPECT_EQ(view.m_nTool, tool) << key;
    }
    // Typed, Alt+F and Alt+T open their menus.
    for (const auto& [key, title] : {std::pair{Qt::Key_F, "&File"}, std::pair{Qt::Key_T, "&Tools"}}) {
        QTest::keyClick(canvas, key, Qt::AltModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu) << title;
        EXPECT_EQ(menu->title().toStdString(), title);
        menu->close();
        EXPECT_EQ(view.m_nTool, tool) << title;
    }
    EXPECT_EQ(window.frame().image().m_settings.grid, 1) << "Alt+G is not Ctrl+G";
    EXPECT_EQ(view.m_imageHistory.m_nPosition, 0) << "Alt+X mirrored";
    // Without Alt the same keys are the tools'.
    QTest::keyClick(canvas, Qt::Key_T);
    EXPECT_EQ(view.m_nTool, 10110);
}

}  // namespace
}  // namespace kel::pixedit
