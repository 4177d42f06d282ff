// The editor's window over its frame: keys on the canvas reach the frame's commands, the tool
// bar's drop-downs list the steps, and the window's fixed texts and sizes; the canvas's cursors
// and pointer moves; the Text and Picture tools' dialogs run from the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <functional>

#include "ShownEditor.h"
#include "kelraster/DeviceContext.h"
#include "pixedit/CanvasTools.h"
#include "pixedit/InsertionTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixeditapp/EditorCursors.h"
#include "pixeditapp/PixeditFrameWindow.h"
#include "pixeditui/CFlatButton.h"
#include "pixeditui/CImageInsertionDlgWidget.h"
#include "pixeditui/CRichEdit2Ctrl.h"
#include "pixeditui/CTextInsertionDlgWidget.h"
#include "pixeditui/LayerPanels.h"
#include "pixeditui/PanelPictures.h"
#include "pixeditui/PreviewPanel.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace kel::pixedit {
namespace {

// Gives each test its own home and settings folder, so windows start from the default settings and
// leave the user's alone. The tests build a real window, directly or through ShownEditor, send it
// key and mouse events, and read the result from the frame, the active view or the pixels. Where
// an event opens a modal dialog, the answer must be set up with answerDialog beforehand, because
// the event call returns only after the dialog has closed.
class FrameWindowTest : public ::testing::Test {
protected:
    testsupport::ScratchDir m_dir{"pixedit-window"};
    testsupport::ScopedEnv m_home{"HOME", m_dir.path().string()};
    testsupport::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir.path() / "config").string()};
};

// Answers the next modal dialog of type D when it shows.
template <typename D>
void answerDialog(std::function<void(D&)> answer) {
    // A modal dialog runs its own event loop inside the click that opens it, so code after the
    // click cannot answer it, but a timer still fires there. Call this before the click, and keep
    // whatever the answer captures by reference alive until the dialog has closed.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        // The cast fails for a dialog of another type and the timer goes on waiting, so answers
        // for several dialogs can be pending at once.
        if (auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget())) {
            // Stopped before the answer runs, because an answer may process events and the timer
            // would fire into the same dialog again. It is deleted later, not here, since its own
            // callback is still running.
            timer->stop();
            timer->deleteLater();
            answer(*dialog);
        }
    });
    timer->start();
}

TEST_F(FrameWindowTest, CanvasKeysRunTheFrameCommandsAndToolHotKeysSwitchTools) {
    CPixeditFrameWindow window;
    window.frame().LoadEditor("", EditorParams{}, NewImageChoice{100, 100, 256});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CPixeditViewWidget* canvas = window.canvas();
    canvas->setFocus();
    const auto grid = window.frame().image().m_settings.grid;
    // With Ctrl the key is a command of the frame; a plain G would choose the paint bucket.
    QTest::keyClick(canvas, Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(window.frame().image().m_settings.grid, !grid);
    QTest::keyClick(canvas, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(window.frame().image().m_settings.ruler, 0);
    // A hidden ruler must also give its margin back to the drawing.
    EXPECT_EQ(canvas->rulerMargin(), 0);
    QTest::keyClick(canvas, Qt::Key_F);
    EXPECT_EQ(window.frame().activeView()->m_nTool, 10170);
    // Brings the actions up to date at once, instead of waiting for the window to do it. The grid
    // was on by default, so it is now unchecked, and Save is disabled because the frame has no
    // path.
    window.UpdateCommandStates();
    EXPECT_FALSE(window.action(cmd::Grid)->isChecked());
    EXPECT_FALSE(window.action(cmd::Save)->isEnabled());
}

// A fill, Undo and Redo show at once in the layer's thumbnail and in the image preview, which
// composes again only when the image tells of a change.
TEST_F(FrameWindowTest, FillUndoAndRedoReachTheThumbnailAndThePreview) {
    ShownEditor editor;
    auto* bar = editor.window.findChild<CPreviewBar*>(QStringLiteral("33310"));
    auto* list = editor.window.findChild<CLayerList*>();
    ASSERT_TRUE(bar && list);
    // The preview is read from its own surface, so the bar has to be on screen first.
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
    QWidget* surface = bar->preview()->viewport();
    // The thumbnail takes the list line without the strip at its right edge. Fitting the 20 x 20
    // image into the rest with the panel's own function gives the place where the thumbnail is
    // drawn.
    const QRect line = list->visualItemRect(list->item(0));
    const QRect thumbnail = FitThumbnail(line.adjusted(0, 0, -kLayerStripWidth, 0), {20, 20});
    // The preview's origin plus (5, 5) is where image pixel (5, 5) appears, the same pixel the
    // bucket clicks and layerPixel reads.
    const QPoint shownAt = bar->preview()->scroll().Origin(surface->size()) + QPoint(5, 5);
    // Runs the waiting events first, so that queued updates arrive, then reads one pixel of the
    // preview and one of the thumbnail.
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return std::pair{surface->grab().toImage().pixel(shownAt),
                         list->viewport()->grab().toImage().pixel(thumbnail.center())};
    };
    // Reads the layer's bitmap directly as the reference, so a failed fill can be told from a
    // panel that did not update.
    const auto layerPixel = [&] { return ImageOfBitmap(*editor.view().m_pLayerBitmap).pixel(5, 5); };
    const QRgb white = layerPixel();
    EXPECT_EQ(shown(), std::pair(white, white));

    // A ColorRef keeps red in its lowest byte, so this is red.
    editor.view().m_crLeft = 0x0000FF;
    QTest::keyClick(editor.canvas, Qt::Key_G);
    ASSERT_EQ(editor.view().m_nTool, ID_TOOL_PAINT_BUCKET);
    QTest::mouseClick(editor.canvas, Qt::LeftButton, {}, editor.centre(5, 5));
    const QRgb filled = layerPixel();
    ASSERT_NE(filled, white) << "the bucket filled nothing";
    EXPECT_EQ(shown(), std::pair(filled, filled));
    QTest::keyClick(editor.canvas, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(layerPixel(), white);
    EXPECT_EQ(shown(), std::pair(white, white));
    QTest::keyClick(editor.canvas, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(shown(), std::pair(filled, filled));
}

// A layer added from the layer panel takes the canvas's keys: a tool's hot key, Enter merging a
// stroke, Ctrl+Z.
TEST_F(FrameWindowTest, ANewLayerTakesTheCanvasKeys) {
    ShownEditor editor;
    auto* panel = editor.window.findChild<CLayerPanel*>();
    ASSERT_TRUE(panel);
    // Kept to show that adding a layer makes another view the active one; the keys that follow
    // must reach that view.
    CPixeditView* first = &editor.view();
    QTest::mouseClick(panel->button(2005), Qt::LeftButton);
    ASSERT_NE(&editor.view(), first);
    QTest::keyClick(editor.canvas, Qt::Key_P);
    ASSERT_EQ(editor.view().m_nTool, ID_TOOL_PEN);
    // Taken before the stroke, as the colour that must still be there while the stroke floats and
    // come back after Undo.
    const raster::ColorRef white = editor.pixel(3, 3);
    QTest::mousePress(editor.canvas, Qt::LeftButton, {}, editor.centre(3, 3));
    QTest::mouseMove(editor.canvas, editor.centre(8, 3));
    QTest::mouseRelease(editor.canvas, Qt::LeftButton, {}, editor.centre(8, 3));
    ASSERT_EQ(editor.pixel(3, 3), white) << "the stroke floats until Enter";
    QTest::keyClick(editor.canvas, Qt::Key_Return);
    EXPECT_NE(editor.pixel(3, 3), white);
    QTest::keyClick(editor.canvas, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.pixel(3, 3), white);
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
    // The codes are those of Windows: with true the digit counts as a keypad key, 0x60 + 4 = 0x64,
    // and with false as the character '4'. Escape is 0x1B.
    EXPECT_EQ(CPixeditViewWidget::VirtualKey(Qt::Key_4, true), 0x64u);
    EXPECT_EQ(CPixeditViewWidget::VirtualKey(Qt::Key_4, false), static_cast<std::uint32_t>('4'));
    EXPECT_EQ(CPixeditViewWidget::VirtualKey(Qt::Key_Escape, false), 0x1Bu);
}

TEST_F(FrameWindowTest, EachToolShowsItsCursorWithItsHotSpotOnTheDrawing) {
    ShownEditor e;
    // The key chooses a tool; the other two fields are the cursor id and hot spot expected once it
    // is active.
    struct Row {
        Qt::Key key;
        std::int32_t cursor;
        QPoint hotSpot;
    };
    const Row rows[] = {
        {Qt::Key_F, kCursorMarquee, {15, 15}},   {Qt::Key_W, kCursorMagicWand, {5, 5}},
        {Qt::Key_E, kCursorDraw, {15, 15}},      {Qt::Key_B, kCursorDraw, {15, 15}},
        {Qt::Key_J, kCursorAirbrush, {15, 15}},  {Qt::Key_T, kCursorText, {15, 15}},
        {Qt::Key_M, kCursorPicture, {8, 8}},     {Qt::Key_G, kCursorPaintBucket, {3, 27}},
        {Qt::Key_I, kCursorEyedropper, {2, 29}}, {Qt::Key_H, kCursorHand, {15, 15}},
        {Qt::Key_S, kCursorHand, {15, 15}},  // the Zoom tool pans until the pointer moves
    };
    for (const Row& row : rows) {
        // The cursor has to change with the key alone, before the pointer moves.
        QTest::keyClick(e.canvas, row.key);
        EXPECT_EQ(e.canvas->cursorId(), row.cursor) << row.key;
        const QCursor shown = e.canvas->cursor();
        EXPECT_EQ(shown.shape(), Qt::BitmapCursor) << row.key;
        EXPECT_EQ(shown.hotSpot(), row.hotSpot) << row.key;
        // The hot spot lies on what is drawn, not on a transparent pixel beside it.
        const QImage picture = shown.pixmap().toImage();
        ASSERT_EQ(picture.size(), QSize(32, 32));
        EXPECT_GT(qAlpha(picture.pixel(row.hotSpot)), 0) << row.key;
    }
    // Cursors of a state, not of a tool: off the image, and the Zoom tool with Shift.
    QTest::keyClick(e.canvas, Qt::Key_I);
    // The image is 20 pixels wide, so x = 25 lies outside it.
    QTest::mouseMove(e.canvas, e.at(25, 10));
    EXPECT_EQ(e.canvas->cursorId(), kCursorNotAllowed);
    EXPECT_EQ(e.canvas->cursor().hotSpot(), QPoint(15, 15));
    QTest::keyClick(e.canvas, Qt::Key_S);
    // Only a move over the image turns the Zoom tool's hand into the magnifier.
    QTest::mouseMove(e.canvas, e.centre(10, 10));
    EXPECT_EQ(e.canvas->cursorId(), kCursorZoom);
    EXPECT_EQ(e.canvas->cursor().hotSpot(), QPoint(11, 11));
    // Shift changes the cursor on press and back on release, without a pointer move in between.
    QTest::keyPress(e.canvas, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(e.canvas->cursorId(), kCursorZoomOut);
    QTest::keyRelease(e.canvas, Qt::Key_Shift);
    EXPECT_EQ(e.canvas->cursorId(), kCursorZoom);
    // Every picture differs from every other.
    const std::int32_t ids[] = {kCursorDraw,      kCursorCopyMove,  kCursorMove,        kCursorAirbrush,
                                kCursorText,      kCursorPicture,   kCursorPaintBucket, kCursorEyedropper,
                                kCursorHand,      kCursorZoom,      kCursorZoomOut,     kCursorMarquee,
                                kCursorMagicWand, kCursorNotAllowed};
    std::vector<QImage> pictures;
    for (const std::int32_t id : ids) {
        const QImage picture = EditorCursor(id).pixmap().toImage();
        // Comparing with the earlier pictures only is enough to cover every pair: 14 pictures make
        // 91 comparisons.
        for (const QImage& other : pictures) EXPECT_NE(picture, other) << id;
        pictures.push_back(picture);
    }
}

TEST_F(FrameWindowTest, EscInAnEllipseWarpsThePointerOntoItsSecondPoint) {
    ShownEditor e;
    // The two clicks fix the points (3, 3) and (9, 4), and the move to (12, 12) goes on from
    // there. Esc takes back one stage, so the pointer belongs on the second point again.
    QTest::keyClick(e.canvas, Qt::Key_C);
    QTest::mouseClick(e.canvas, Qt::LeftButton, {}, e.centre(3, 3));
    QTest::mouseMove(e.canvas, e.centre(9, 4));
    QTest::mouseClick(e.canvas, Qt::LeftButton, {}, e.centre(9, 4));
    QTest::mouseMove(e.canvas, e.centre(12, 12));
    ASSERT_TRUE(e.canvas->pointerWarps().empty());
    QTest::keyClick(e.canvas, Qt::Key_Escape);
    // Offscreen the pointer cannot be moved: the move is kept, at the pixel's corner on screen.
    ASSERT_EQ(e.canvas->pointerWarps().size(), 1u);
    // at gives the corner of a pixel and centre its middle; the click went to the middle, but the
    // warp aims at the corner.
    EXPECT_EQ(e.canvas->pointerWarps().front(), e.canvas->mapToGlobal(e.at(9, 4)));
    // The canvas has taken the request over, so none is left in the view to be carried out twice.
    EXPECT_TRUE(e.view().m_cursorWarps.empty());
}

TEST_F(FrameWindowTest, TextToolInsertsWhatTheWindowsDialogConfirms) {
    // The font of the last insertion is remembered beyond one window, so it is reset to get the
    // default proposal whatever ran before.
    ResetRememberedTextFont();
    ShownEditor e;
    QTest::keyClick(e.canvas, Qt::Key_T);
    bool proposed10Points = false;
    // The font step opens first, with the dialog; cancelled, font and colour stay.
    bool fontStep = false;
    // Both answers are set up before the click, and each waits for its own type of dialog.
    answerDialog<QFontDialog>([&](QFontDialog& fonts) {
        fontStep = true;
        fonts.reject();
    });
    answerDialog<CTextInsertionDlgWidget>([&](CTextInsertionDlgWidget& dialog) {
        // A negative lfHeight gives the character height in pixels: 10 points at 96 dpi are 10 *
        // 96 / 72 = 13.3, rounded to 13.
        proposed10Points = dialog.dialog().Font()->lfHeight == -13;
        dialog.m_text->setPlainText(QStringLiteral("II"));
        dialog.accept();
    });
    QTest::mouseClick(e.canvas, Qt::LeftButton, {}, e.centre(2, 2));
    EXPECT_TRUE(fontStep) << "no font dialog with the Text Insertion dialog";
    EXPECT_TRUE(proposed10Points);
    // Confirming the dialog only makes the text float over the layer; Enter merges it.
    ASSERT_TRUE(e.view().DrawingShown());
    QTest::keyClick(e.canvas, Qt::Key_Return);
    EXPECT_FALSE(e.view().DrawingShown());
    // Only counted, not compared with a picture, because the shapes of the letters depend on the
    // installed fonts.
    int painted = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) painted += e.pixel(x, y) != 0xFFFFFF;
    EXPECT_GT(painted, 0);
    // The whole insertion is one step in the history, so a single Undo can take it back.
    EXPECT_EQ(e.view().m_imageHistory.m_nPosition, 1);

    // Cancel leaves canvas and history as they are.
    answerDialog<QFontDialog>([](QFontDialog& fonts) { fonts.reject(); });
    answerDialog<CTextInsertionDlgWidget>([](CTextInsertionDlgWidget& dialog) { dialog.reject(); });
    QTest::mouseClick(e.canvas, Qt::LeftButton, {}, e.centre(15, 15));
    EXPECT_FALSE(e.view().DrawingShown());
    EXPECT_EQ(e.view().m_imageHistory.m_nPosition, 1);
}

TEST_F(FrameWindowTest, PictureToolInsertsTheLoadedPictureTurnedWithItsTransparentColour) {
    // A 3 x 2 picture: red, green, blue over white, black, white.
    const std::string path = (m_dir.path() / "small.bmp").string();
    {
        QImage picture(3, 2, QImage::Format_RGB32);
        const QRgb colours[] = {qRgb(255, 0, 0),     qRgb(0, 255, 0), qRgb(0, 0, 255),
                                qRgb(255, 255, 255), qRgb(0, 0, 0),   qRgb(255, 255, 255)};
        // Runs through the picture row by row: i = 4 gives x = 4 % 3 = 1 and y = 4 / 3 = 1, the
        // black pixel.
        for (int i = 0; i < 6; ++i) picture.setPixel(i % 3, i / 3, colours[i]);
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
    }
    ShownEditor e;
    e.view().m_crLeft = 0x00FF00;  // the transparent colour the dialog starts with is another
    QTest::keyClick(e.canvas, Qt::Key_M);
    // The file dialog opens with the Image Insertion dialog.
    bool fileStep = false;
    answerDialog<QFileDialog>([&](QFileDialog& files) {
        fileStep = true;
        files.selectFile(QString::fromStdString(path));
        // QFileDialog declares accept as protected, while in QDialog it is public. The call
        // through the base class is virtual and still runs the file dialog's version.
        static_cast<QDialog&>(files).accept();
    });
    answerDialog<CImageInsertionDlgWidget>([&](CImageInsertionDlgWidget& dialog) {
        // 18 steps give the quarter turn checked below, five degrees to a step.
        dialog.m_angle->setValue(18);
        // Setting the value from code does not end a drag, so the notice of a released slider is
        // sent by hand.
        dialog.m_angle->NotifyParent(TB_ENDTRACK);
        // Lets the dialog work off its waiting events, so that the pick below meets the turned
        // picture.
        QApplication::processEvents();
        // White transparent, picked from the result shown in the preview.
        QTest::mouseClick(dialog.m_transparent, Qt::LeftButton);
        dialog.m_pick->setChecked(true);
        const raster::Point origin = dialog.dialog().PreviewOrigin();
        // The turned picture is 2 wide and 3 high, so (1, 2) from its origin is the bottom right
        // pixel, which is white.
        QTest::mouseClick(dialog.m_preview, Qt::LeftButton, {}, QPoint(origin.x + 1, origin.y + 2));
        dialog.accept();
    });
    // Returns only after both dialogs have closed, so fileStep can be checked right away.
    QTest::mouseClick(e.canvas, Qt::LeftButton, {}, e.centre(5, 5));
    EXPECT_TRUE(fileStep) << "no file dialog with the Image Insertion dialog";
    ASSERT_TRUE(e.view().DrawingShown());
    e.view().m_crBackground = 0xFFFFFF;
    QTest::keyClick(e.canvas, Qt::Key_Return);
    // Turned a quarter counter-clockwise: 2 wide, 3 high, the right column on top, at the press;
    // the white pixels left out, so the layer shows through.
    const raster::ColorRef kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;
    QRect placed;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (e.pixel(x, y) != kWhite) placed |= QRect(x, y, 1, 1);
    ASSERT_EQ(placed.size(), QSize(2, 3));
    // The picture may lie up to two pixels, counted across plus down, from the pressed one; the
    // colours are then compared from the place actually found.
    EXPECT_LE((placed.topLeft() - QPoint(5, 5)).manhattanLength(), 2);
    const int left = placed.left(), top = placed.top();
    // Rows from top to bottom. The file's right column, blue over white, becomes the top row, and
    // its left column, red over white, the bottom one; 0 is black.
    const raster::ColorRef want[3][2] = {{kBlue, kWhite}, {kGreen, 0}, {kRed, kWhite}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(e.pixel(left + x, top + y), want[y][x]) << x << "," << y;
}

}  // namespace
}  // namespace kel::pixedit
