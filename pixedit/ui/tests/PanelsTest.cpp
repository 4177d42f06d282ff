// The panels bar's sections, the colour panel with its palette window, the layer and clipboard
// panels with their drops on the canvas, the bars' docking edges and the true-size previews, on
// the offscreen platform over a real image.

#include <QDropEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "PanelTestSupport.h"
#include "WidgetHarness.h"
#include "kelraster/DeviceContext.h"
#include "pixedit/EditCommands.h"
#include "pixedit/ToolDispatch.h"
#include "pixeditui/CColorPickerDlg.h"
#include "pixeditui/CColorPopupWnd.h"
#include "pixeditui/CFlatButton.h"
#include "pixeditui/ColorPanel.h"
#include "pixeditui/LayerPanels.h"
#include "pixeditui/PanelHosts.h"
#include "pixeditui/PanelHub.h"
#include "pixeditui/PreviewPanel.h"
#include "pixeditui/ToolBoxPanel.h"

namespace kel::pixedit {
namespace {

// Puts a real image, its hub and the docked bars in one shown main window, so each test can click,
// type and drop on live widgets and then read the image's state back. A test calls make first;
// until then the window, canvas and bar pointers are null. Input goes to a panel, the panel
// changes the image through the hub, and the checks compare both sides.
class PanelsTest : public ::testing::Test {
protected:
    // The order matters: the image gets its layers before any panel is built over it, the hub
    // learns its canvas before the bars exist, and AcceptPanelDrops comes after sections is set
    // because layerPanel() reads it. The ASSERT at the end returns from make only, so the calling
    // test still goes on after a failure.
    void make(int width, int height, int layers, int colours = 16) {
        test::makeImage(image, width, height, layers, colours);
        window = std::make_unique<QMainWindow>();
        window->resize(900, 700);
        canvas = new QWidget(window.get());
        canvas->setFocusPolicy(Qt::StrongFocus);
        window->setCentralWidget(canvas);
        hub.setCanvas(canvas);
        toolBox = new CToolBoxBar(hub, QStringLiteral("Tools"), window.get());
        window->addDockWidget(Qt::LeftDockWidgetArea, toolBox);
        sections = new CSectionBar(hub, window.get());
        window->addDockWidget(Qt::RightDockWidgetArea, sections);
        AcceptPanelDrops(hub, layerPanel());
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    CLayerPanel* layerPanel() const { return sections->layerHost()->panel(); }
    CColorPanel* colorPanel() const { return sections->colorHost()->panel(); }
    CPixeditView* view() const { return image.m_pActiveView; }
    // A drag of the panels' own kind let go over the canvas (QTest makes no real drag; the
    // end-to-end run under X does).
    bool dropOnCanvas(const char* type, int line, QObject* source, QPoint at) {
        QMimeData data;
        data.setData(QString::fromLatin1(type), QByteArray::number(line));
        return DropOnCanvas(hub, layerPanel(), &data, source, at);
    }

    PixeditImage image;
    // Built from image, so it is declared after it. Members die in reverse order: the window and
    // the widgets it owns go first, then the hub, then the image they show.
    PanelHub hub{image};
    std::unique_ptr<QMainWindow> window;
    // Not owned here: this and the two bars below are children of window, which deletes them.
    QWidget* canvas = nullptr;
    CToolBoxBar* toolBox = nullptr;
    CSectionBar* sections = nullptr;
};

TEST_F(PanelsTest, CaptionsCollapseSectionsAndBarsKeepTheirEdges) {
    make(40, 30, 1);
    EXPECT_EQ(toolBox->allowedAreas(), Qt::LeftDockWidgetArea);
    EXPECT_EQ(sections->allowedAreas(), Qt::RightDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(toolBox), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(sections), Qt::RightDockWidgetArea);
    // On the stack although window is its parent: it is destroyed when the test returns, before
    // the fixture's window, and a QObject's destructor takes it off its parent's list, so it is
    // not deleted twice.
    CPreviewBar preview(hub, PreviewKind::Image, QStringLiteral("Preview Image..."), window.get());
    EXPECT_EQ(preview.allowedAreas(), Qt::NoDockWidgetArea);
    EXPECT_TRUE(preview.isFloating());

    CCaptionPanelDlg* hosts[] = {sections->colorHost(), sections->layerHost(), sections->clipboardHost()};
    EXPECT_EQ(hosts[0]->captionButton()->text(), QStringLiteral("Color"));
    EXPECT_EQ(hosts[2]->captionButton()->text(), QStringLiteral("Clipboard"));
    std::vector<QRect> start;
    for (CCaptionPanelDlg* host : hosts) start.push_back(host->geometry());
    // QRect::bottom() is top + height - 1, so the + 1 means the sections touch without a gap.
    EXPECT_EQ(start[1].top(), start[0].bottom() + 1);
    std::vector<std::pair<bool, QWidget*>> messages;
    for (CCaptionPanelDlg* host : hosts)
        QObject::connect(host, &CCaptionPanelDlg::sectionMessage,
                         [&](bool collapsed, QWidget* from) { messages.emplace_back(collapsed, from); });

    QTest::mouseClick(hosts[0]->captionButton(), Qt::LeftButton);
    EXPECT_EQ(messages.back(), std::make_pair(true, static_cast<QWidget*>(hosts[0])));
    EXPECT_FALSE(hosts[0]->innerPanel()->isVisible());
    // The height a collapsed section gives up: one 60 high shrinks to 24 and frees 36. The middle
    // section moves up by that much; the last moves up and grows by it, so its lower edge stays
    // where it was.
    const int d = start[0].height() - SectionLayout::kCollapsedHeight;
    EXPECT_EQ(hosts[0]->height(), SectionLayout::kCollapsedHeight);
    EXPECT_EQ(hosts[1]->geometry(), start[1].translated(0, -d));
    EXPECT_EQ(hosts[2]->y(), start[2].y() - d);
    EXPECT_EQ(hosts[2]->height(), start[2].height() + d);
    test::picture(*sections, "sections-color-collapsed");
    QTest::mouseClick(hosts[0]->captionButton(), Qt::LeftButton);
    EXPECT_EQ(messages.back(), std::make_pair(false, static_cast<QWidget*>(hosts[0])));
    EXPECT_TRUE(hosts[0]->innerPanel()->isVisible());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hosts[i]->geometry(), start[static_cast<std::size_t>(i)]) << i;

    // The bottom one only shrinks.
    QTest::mouseClick(hosts[2]->captionButton(), Qt::LeftButton);
    EXPECT_EQ(hosts[0]->geometry(), start[0]);
    EXPECT_EQ(hosts[1]->geometry(), start[1]);
    EXPECT_EQ(hosts[2]->geometry(), QRect(start[2].topLeft(), QSize(start[2].width(), 24)));
    // One message for each click so far: the first section collapsed, the same one expanded, the
    // last one collapsed.
    EXPECT_EQ(messages.size(), 3u);

    // Enter and Esc leave the hosts as they are.
    QTest::keyClick(hosts[1], Qt::Key_Return);
    QTest::keyClick(hosts[1], Qt::Key_Escape);
    EXPECT_TRUE(hosts[1]->isVisible());
}

TEST_F(PanelsTest, PaletteWindowSetsTheFourColours) {
    make(40, 30, 1);
    CColorPanel* panel = colorPanel();
    EXPECT_EQ(panel->paletteButton()->toolTip(), QStringLiteral("Select color from Palette"));
    QTest::mouseClick(panel->paletteButton(), Qt::LeftButton);
    CColorPopupWnd* palette = panel->paletteWindow();
    ASSERT_TRUE(palette);
    EXPECT_FALSE(palette->popupMode());
    EXPECT_EQ(palette->count(), 16);
    EXPECT_TRUE(panel->paletteButton()->GetCheck());
    // The setting is read only after IdleUpdate, here and again after the window closes, since
    // that is the call expected to bring it in line with the window.
    panel->IdleUpdate();
    EXPECT_EQ(image.m_settings.palette, 1);

    const std::vector<raster::ColorRef> colours = PaletteColours(image);
    struct Case {
        Qt::MouseButton button;
        int cell;
        raster::ColorRef CPixeditView::*slot;
    };
    // Each button writes its own colour of the view. The cell 3 case has to stay last, because the
    // keyboard step after the loop starts from the cell used last.
    for (const Case& c : {Case{Qt::LeftButton, 1, &CPixeditView::m_crLeft},
                          Case{Qt::MiddleButton, 2, &CPixeditView::m_crMiddle},
                          Case{Qt::RightButton, 3, &CPixeditView::m_crRight}}) {
        const QPoint at = palette->cellRect(c.cell).center();
        QTest::mouseMove(palette, at);
        QTest::mousePress(palette, c.button, {}, at);
        QTest::mouseRelease(palette, c.button, {}, at);
        EXPECT_EQ(view()->*c.slot, colours[static_cast<std::size_t>(c.cell)]) << c.cell;
    }
    // Enter on a swatch: the background.
    QTest::keyClick(palette, Qt::Key_Right);
    // Right moved the selection from cell 3 to cell 4, hence colours[4] below.
    QTest::keyClick(palette, Qt::Key_Return);
    EXPECT_EQ(view()->m_crBackground, colours[4]);
    test::picture(*palette, "palette-window");

    // Closed by its caption: the button comes up and the setting follows.
    palette->close();
    QApplication::processEvents();
    EXPECT_FALSE(panel->paletteButton()->GetCheck());
    panel->IdleUpdate();
    EXPECT_EQ(image.m_settings.palette, 0);
}

TEST_F(PanelsTest, PaletteReopensAfterARestartOnlyWithAPalette) {
    make(40, 30, 1);
    // Set before the panel is constructed, as a setting left over from an earlier run would be.
    image.m_settings.palette = 1;
    {
        CColorPanel again(hub);
        // Runs the event loop for 250 ms, so that an opening the constructor left for later has
        // happened before the checks.
        QTest::qWait(250);
        EXPECT_TRUE(again.paletteWindow());
        EXPECT_TRUE(again.paletteButton()->GetCheck());
    }
    // A true-colour image: no window at the start, and Palette runs the picker and stays up.
    image.m_settings.palette = 1;
    // No palette entries is what marks an image as true-colour, the same way makeImage does it for
    // 0 colours.
    image.palette.entryCount = 0;
    CColorPanel trueColour(hub);
    QTest::qWait(250);
    EXPECT_FALSE(trueColour.paletteWindow());
    bool picker = false;
    // Queued before OnPalette, which does not return while the modal picker is open; the timer
    // fires inside the picker's own event loop and cancels it. A failed ASSERT here leaves only
    // the lambda, so picker stays false and the check after the call fails too.
    QTimer::singleShot(0, [&picker] {
        auto* dialog = qobject_cast<CColorPickerDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        picker = true;
        dialog->cancelButton()->click();
    });
    trueColour.OnPalette();
    EXPECT_TRUE(picker);
    EXPECT_FALSE(trueColour.paletteWindow());
    EXPECT_FALSE(trueColour.paletteButton()->GetCheck());
}

TEST_F(PanelsTest, UsedColorsOfTheLayer) {
    make(20, 20, 1, 0);
    CColorPanel* panel = colorPanel();
    raster::Bitmap32& pixels = *view()->m_pLayerBitmap;
    // All 400 pixels get the same value, so the popup has exactly one colour to list.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) raster::setPixelV(pixels, x, y, 0x336699);
    panel->OnUsedColor();
    ASSERT_TRUE(panel->usedPopup());
    EXPECT_EQ(panel->usedPopup()->count(), 1);
    EXPECT_TRUE(panel->usedPopup()->popupMode());
    panel->usedPopup()->close();
    // Deletions left by deleteLater wait for an event loop, and none runs here. Forcing them now
    // makes sure the later check sees the result of the second call and not the first popup.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // 257 colours: nothing opens.
    for (int i = 0; i < 257; ++i)
        raster::setPixelV(pixels, i % 20, i / 20, static_cast<raster::ColorRef>(i * 7));
    // The values 0, 7, ... 1792 are all different and fill twelve rows and 17 pixels of the next;
    // the other 143 pixels still hold 0x336699, one colour more.
    panel->OnUsedColor();
    EXPECT_FALSE(panel->usedPopup());
}

TEST_F(PanelsTest, LayerPanelButtonsSizesAndDrops) {
    make(40, 30, 1);
    CLayerPanel* panel = layerPanel();
    image.m_nSelectedLine = 0;
    // The selected line was set directly on the image, so the panel has to be told to read it
    // again.
    panel->SyncFromImage();
    // With a single layer there is nothing to remove or reorder, so only New Layer is enabled.
    for (int id : {2008, 2007, 2006}) EXPECT_FALSE(panel->button(id)->isEnabled()) << id;
    EXPECT_TRUE(panel->button(2005)->isEnabled());
    EXPECT_EQ(panel->button(2005)->toolTip(), QStringLiteral("New Layer"));
    QTest::mouseClick(panel->button(2005), Qt::LeftButton);
    ASSERT_EQ(image.m_layers.size(), 2u);
    // Two layers and the blank line below them.
    EXPECT_EQ(panel->list()->count(), 3);
    EXPECT_TRUE(panel->button(2008)->isEnabled());

    // "&Large": every layer line 96 high, the blank one 16.
    const QList<QAction*> sizes = panel->list()->sizeMenu()->actions();
    ASSERT_EQ(sizes.size(), 3);
    EXPECT_EQ(sizes[1]->text(), QStringLiteral("&Midium"));
    sizes[2]->trigger();
    EXPECT_EQ(panel->list()->item(0)->sizeHint().height(), 96);
    EXPECT_EQ(panel->list()->item(1)->sizeHint().height(), 96);
    EXPECT_EQ(panel->list()->item(2)->sizeHint().height(), 16);
    EXPECT_TRUE(sizes[2]->isChecked());
    test::picture(*sections, "sections-large-layers");

    // Box 1 of the only other visible layer: the last visible layer stays.
    panel->list()->ClickBox(0, 0, {});
    EXPECT_FALSE(image.m_layers[0]->m_bVisible);
    // The arguments are line, then box. Layer 0 was hidden just above, so layer 1 is the last
    // visible one and this click must leave it visible.
    panel->list()->ClickBox(1, 0, {});
    EXPECT_TRUE(image.m_layers[1]->m_bVisible);
    panel->list()->ClickBox(0, 1, {});
    EXPECT_TRUE(image.m_layers[0]->m_bShowOnCanvas);

    // A layer dropped on the canvas becomes the active one; an outside drag is refused.
    CPixeditView* bottom = image.m_layers[1].get();
    // The new layer became the active one, so the drops below have a change to show.
    ASSERT_NE(view(), bottom);
    // A null source stands for a drag from another program; the same data is accepted once the
    // panel's own list is the source.
    EXPECT_FALSE(dropOnCanvas(kLayerMimeType, 1, nullptr, {10, 10}));
    EXPECT_NE(view(), bottom);
    EXPECT_TRUE(dropOnCanvas(kLayerMimeType, 1, panel->list(), {10, 10}));
    EXPECT_EQ(view(), bottom);

    // New Layer stops at 16 lines.
    while (panel->button(2005)->isEnabled()) QTest::mouseClick(panel->button(2005), Qt::LeftButton);
    EXPECT_EQ(panel->list()->count(), 16);
    EXPECT_EQ(image.m_layers.size(), 15u);
}

TEST_F(PanelsTest, ClipboardEntryPastedOnTheCanvasOrDeletedOutside) {
    make(40, 30, 1);
    EditSelectAll(*view());
    EditCopy(*view());
    EditSelectAll(*view());
    EditCopy(*view());
    CClipboardPanel* clipboard = sections->clipboardHost()->panel();
    // The copies went straight to the view, so the list is refreshed by this signal before its
    // lines are counted.
    emit hub.clipboardChanged();  // as the frame tells its window
    ASSERT_EQ(image.m_clipboardHistory.size(), 2u);
    EXPECT_EQ(clipboard->list()->count(), 3);
    EXPECT_EQ(clipboard->list()->item(2)->sizeHint().height(), 0);

    // A tool other than Marquee, so that the paste's switch to Marquee can be seen.
    SelectToolThroughToolBox(*view(), ID_TOOL_PEN);
    ASSERT_EQ(view()->m_nTool, ID_TOOL_PEN);
    EXPECT_TRUE(dropOnCanvas(kClippingMimeType, 0, clipboard->list(), {30, 40}));
    EXPECT_EQ(view()->m_nTool, ID_TOOL_MARQUEE);
    ASSERT_TRUE(view()->m_pCurrentDrawing);
    const raster::Rect bounds = view()->m_pCurrentDrawing->m_bounds;
    const raster::Point centre = view()->ClientToImage({30, 40});
    // The paste is centred on the drop point: edges 20 to either side of c add up to 2c, and half
    // of that is c.
    EXPECT_EQ((bounds.left + bounds.right) / 2, centre.x);
    EXPECT_EQ((bounds.top + bounds.bottom) / 2, centre.y);
    EXPECT_EQ(image.m_clipboardHistory.size(), 2u);

    // Let go inside the panel's window: kept; far outside every window: deleted.
    clipboard->list()->DragEnded(0, false, clipboard->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(image.m_clipboardHistory.size(), 2u);
    clipboard->list()->DragEnded(0, false, QPoint(5000, 5000));
    EXPECT_EQ(image.m_clipboardHistory.size(), 1u);
    EXPECT_EQ(clipboard->list()->count(), 2);
}

TEST_F(PanelsTest, PreviewsCentreAndPanAtTrueSize) {
    make(300, 40, 2);
    CPreviewBar bar(hub, PreviewKind::Image, QStringLiteral("Preview Image..."), window.get());
    bar.show();
    CDockedPreviewWnd* preview = bar.preview();
    preview->resize(100, 100);
    preview->UpdateScrollBars({100, 100});
    // Centred at first: (300 - 100) / 2 = 100.
    EXPECT_EQ(preview->scroll().scrollX, 100);
    EXPECT_EQ(preview->horizontalScrollBar()->value(), 100);
    EXPECT_EQ(preview->scroll().scrollY, 0);
    // The real viewport may be smaller than the 100 x 100 passed above, so the limits below are
    // taken from it.
    const QSize client = preview->viewport()->size();
    QWidget* surface = preview->viewport();
    QTest::mousePress(surface, Qt::LeftButton, {}, {50, 10});
    // Moving the pointer right by 200 asks for 100 - 200, which stops at 0. The next move, 500 to
    // the left, stops at 299 less the viewport's width.
    QTest::mouseMove(surface, {250, 10});
    EXPECT_EQ(preview->scroll().scrollX, 0);
    QTest::mouseMove(surface, {-250, 10});
    EXPECT_EQ(preview->scroll().scrollX, 299 - client.width());
    QTest::mouseRelease(surface, Qt::LeftButton, {}, {-250, 10});

    // The image preview shows the visible layers composed; the layer one only the active layer.
    raster::setPixelV(*image.m_layers[1]->m_pLayerBitmap, 280, 5, 0x0000FF);
    raster::setPixelV(*image.m_layers[0]->m_pLayerBitmap, 281, 5, 0x00FF00);
    // The pixels were written straight into the layer bitmaps, so the composite is rebuilt before
    // it is drawn.
    image.RefreshImagePreview();
    const QImage shown = preview->Render();
    const int x0 = preview->scroll().scrollX;
    const QPoint origin = preview->scroll().Origin(client);
    // The view is still panned to its right end, so column 280 lies 19 pixels from the right edge.
    // rgbOf is needed because a ColorRef keeps red in its low byte and QImage::pixel in a higher
    // one.
    EXPECT_EQ(shown.pixel(280 - x0, 5 + origin.y()), test::rgbOf(0x0000FF));
    EXPECT_EQ(shown.pixel(281 - x0, 5 + origin.y()), test::rgbOf(0x00FF00));
    // ASSERT instead of EXPECT, so a wrong composite stops at its first bad pixel and does not
    // report thousands.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < client.width(); ++x)
            ASSERT_EQ(shown.pixel(x, y + origin.y()),
                      test::rgbOf(raster::getPixel(*image.m_pFullComposite, x + x0, y)))
                << x << "," << y;
    CPreviewBar layerBar(hub, PreviewKind::Layer, QStringLiteral("Preview Layer..."), window.get());
    layerBar.show();
    layerBar.preview()->resize(100, 100);
    layerBar.preview()->UpdateScrollBars({100, 100});
    QWidget* layerSurface = layerBar.preview()->viewport();
    // A new bar starts centred, so it is dragged to the right end too, or columns 280 and 281
    // would be out of view.
    QTest::mousePress(layerSurface, Qt::LeftButton, {}, {90, 10});
    QTest::mouseMove(layerSurface, {-250, 10});
    QTest::mouseRelease(layerSurface, Qt::LeftButton, {}, {-250, 10});
    const QImage layer = layerBar.preview()->Render();
    const int lx = layerBar.preview()->scroll().scrollX;
    ASSERT_EQ(view(), image.m_layers[0].get());
    // Guards the reads below, as QImage::pixel needs a position inside the image.
    ASSERT_LT(281 - lx, layerSurface->width());
    EXPECT_EQ(layer.pixel(281 - lx, 5 + origin.y()), test::rgbOf(0x00FF00));
    // Layer 1's pixel at column 280 must not show through: only the active layer's background is
    // there.
    EXPECT_EQ(layer.pixel(280 - lx, 5 + origin.y()), test::rgbOf(view()->m_crBackground));

    // Smaller than the window: centred, and a drag does not move it.
    PixeditImage small;
    test::makeImage(small, 20, 10, 1);
    PanelHub smallHub(small);
    CPreviewBar smallBar(smallHub, PreviewKind::Image, QStringLiteral("Preview Image..."));
    smallBar.show();
    smallBar.preview()->resize(100, 100);
    smallBar.preview()->UpdateScrollBars();
    QWidget* smallSurface = smallBar.preview()->viewport();
    QTest::mousePress(smallSurface, Qt::LeftButton, {}, {50, 50});
    QTest::mouseMove(smallSurface, {10, 10});
    QTest::mouseRelease(smallSurface, Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(smallBar.preview()->scroll().scrollX, 0);
    EXPECT_EQ(smallBar.preview()->scroll().scrollY, 0);
    // Half the spare room on each side: a 100 x 100 viewport would give (40, 45).
    EXPECT_EQ(smallBar.preview()->scroll().Origin(smallSurface->size()),
              QPoint((smallSurface->width() - 20) / 2, (smallSurface->height() - 10) / 2));
    EXPECT_FALSE(smallBar.preview()->horizontalScrollBar()->isVisible());
}

}  // namespace
}  // namespace kel::pixedit
