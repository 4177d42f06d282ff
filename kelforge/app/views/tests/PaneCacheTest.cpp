// Panels drawn again from kept pixels: every paint gives the pixels the style gives, whether
// kept or drawn, over a whole widget or a region of it; drawings and targets the copy cannot
// stand for are always drawn.

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "../src/PaneCache.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/KelPropertySheet.h"

namespace kel::forge::views::test {
namespace {

// Noise under the panel: a copy that leaves out or blends wrongly what lies beneath shows.
QImage noise(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    // The seed is fixed, so two images of one size start out identical, and a difference found
    // after painting comes from the painting itself.
    std::uint32_t state = 12345;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            // Unsigned arithmetic wraps at 32 bits, which this kind of generator relies on. The
            // shift by 8 in the next line drops the lowest bits, which repeat after short periods,
            // and leaves 24 bits of colour under an opaque alpha byte.
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, 0xff000000u | (state >> 8));
        }
    return image;
}

void addPages(QTabWidget& tabs) {
    for (const char* title : {"MIDI", "Image", "Wave", "Text"}) tabs.addTab(new QWidget, title);
    tabs.resize(600, 240);
}

// An empty region renders the whole widget. DrawChildren without DrawWindowBackground leaves the
// noise in place wherever the widget and its children paint nothing, so a copy that covers too
// much differs from the plain rendering.
QImage rendered(QWidget& widget, const QRegion& region = {}) {
    QImage image = noise(widget.size());
    widget.render(&image, QPoint(), region, QWidget::DrawChildren);
    return image;
}

TEST(PaneCacheTest, SheetPaintsAsTheStyleOverWidgetsAndRegions) {
    // Side by side in one window, so that both have its state.
    QWidget window;
    // The window is the parent of both tab widgets and deletes them; the references are good for
    // as long as the window lives.
    auto& sheet = *new KelPropertySheet(&window);
    auto& plain = *new QTabWidget(&window);
    addPages(sheet);
    addPages(plain);
    sheet.move(20, 10);
    // The sheet starts at y 10 and grows to a height of 300, so it ends at 310 and stays clear of
    // the plain widget at 330. That one ends at 630, inside the window's 660.
    plain.move(20, 330);
    window.resize(760, 660);
    window.show();
    QApplication::processEvents();
    // Two separate parts with a gap between them: a copy that fills the bounding rectangle instead
    // of the region would overwrite the noise in the gap. The lower part ends at 240, the height
    // set in addPages, so both parts also fit after the resize to 300.
    const QRegion twoParts = QRegion(0, 0, 600, 40) + QRegion(0, 150, 300, 90);
    const struct {
        const char* what;
        std::function<void(QTabWidget&)> change;
    } steps[] = {
        {"as shown", [](QTabWidget&) {}},
        {"resized", [](QTabWidget& tabs) { tabs.resize(700, 300); }},
        {"another tab", [](QTabWidget& tabs) { tabs.setCurrentIndex(2); }},
        {"another palette",
         [](QTabWidget& tabs) {
             QPalette palette = tabs.palette();
             palette.setColor(QPalette::Window, QColor(40, 90, 160));
             tabs.setPalette(palette);
         }},
    };
    // The changes add up: the palette step still has the 700 x 300 size and the third tab. Both
    // widgets get the same change, and the events are handled before the pictures are compared, so
    // that neither is measured halfway through its layout.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(sheet);
        step.change(plain);
        QApplication::processEvents();
        // A look seen twice is copied from then on.
        for (int paint = 0; paint < 3; ++paint) {
            SCOPED_TRACE(paint);
            EXPECT_EQ(rendered(sheet), rendered(plain));
            // The first rendering after a change is left open, because handling the events may
            // already have painted this look once in the window. From the second round on it has
            // certainly been seen before.
            if (paint > 0) {
                EXPECT_TRUE(sheet.frameCopied());
            }
            EXPECT_EQ(rendered(sheet, twoParts), rendered(plain, twoParts));
            EXPECT_TRUE(sheet.frameCopied());
            // Within the window, away from its corner.
            QImage whole(window.size(), QImage::Format_RGB32);
            // A plain colour instead of noise, because here two different places of one image are
            // compared with each other and noise would differ between them.
            whole.fill(0xff336699u);
            window.render(&whole, QPoint(),
                          twoParts.translated(sheet.pos()) + twoParts.translated(plain.pos()),
                          QWidget::DrawChildren);
            EXPECT_EQ(whole.copy(sheet.geometry()), whole.copy(plain.geometry()));
            EXPECT_TRUE(sheet.frameCopied());
            // Through the window's own paint into its backing store.
            window.repaint(twoParts.translated(sheet.pos()) + twoParts.translated(plain.pos()));
            const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
            EXPECT_EQ(shown.copy(sheet.geometry()), shown.copy(plain.geometry()));
            EXPECT_TRUE(sheet.frameCopied());
        }
    }
}

TEST(PaneCacheTest, TimelineScrollBarPaintsAsTheStyle) {
    // Two timelines in one window, one with its bar drawn by the application's style itself.
    QWidget window;
    auto& timeline = *new CTimelineWnd(&window);
    auto& other = *new CTimelineWnd(&window);
    // setStyle does not take ownership, so the application's style stays with the application when
    // this bar is destroyed.
    other.scrollBar()->setStyle(QApplication::style());
    timeline.resize(900, 120);
    other.resize(900, 120);
    other.move(0, 150);
    window.resize(900, 300);
    window.show();
    QApplication::processEvents();
    QScrollBar* bar = timeline.scrollBar();
    QScrollBar* plain = other.scrollBar();
    // Images of different sizes would differ in the comparisons below for a reason that has
    // nothing to do with the painting, so the test stops here.
    ASSERT_EQ(bar->size(), plain->size());
    const QRegion twoParts = QRegion(0, 0, 100, 14) + QRegion(300, 0, 500, 14);
    // The bars lie inside the timelines, so their own coordinates have to be mapped to the window
    // before a region or a grabbed picture of the window can be used.
    const auto inWindow = [&](const QScrollBar* b) { return QRect(b->mapTo(&window, QPoint()), b->size()); };
    // The same values come twice in a row, so that the second turn paints a look the first one has
    // already shown.
    for (const auto& [maximum, page, position] :
         {std::tuple{5000, 800, 0}, std::tuple{5000, 800, 0}, std::tuple{5000, 800, 1200},
          std::tuple{5000, 800, 1200}, std::tuple{9000, 300, 4200}, std::tuple{9000, 300, 4200}}) {
        SCOPED_TRACE(position);
        for (QScrollBar* each : {bar, plain}) {
            // The range goes in first because setValue cuts the value to the range in force at
            // that moment.
            each->setRange(0, maximum);
            each->setPageStep(page);
            each->setValue(position);
        }
        QApplication::processEvents();
        EXPECT_EQ(rendered(*bar), rendered(*plain));
        EXPECT_EQ(rendered(*bar, twoParts), rendered(*plain, twoParts));
        // Through the window's own paint, over what another position left in its backing store.
        for (QScrollBar* each : {bar, plain}) each->setValue(position == 0 ? 2000 : 0);
        // For position 1200 the bars are painted at 0 first, and for position 0 at 2000, so a
        // slider left at the wrong place shows in the grabbed picture if the partial repaint
        // leaves it standing.
        window.repaint();
        for (QScrollBar* each : {bar, plain}) each->setValue(position);
        window.repaint(twoParts.translated(inWindow(bar).topLeft()) +
                       twoParts.translated(inWindow(plain).topLeft()));
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        EXPECT_EQ(shown.copy(inWindow(bar)), shown.copy(inWindow(plain)));
    }
}

// The cache's own choices, on drawings of known kinds over an image.
TEST(PaneCacheTest, KeepsOnlyWhatTheCopyGivesExactly) {
    QScrollBar bar(Qt::Horizontal);
    bar.resize(400, 16);
    bar.setRange(0, 100);
    bar.show();
    QApplication::processEvents();
    QStyleOptionSlider option;
    // initFrom fills in the general fields such as state, palette and font, but nothing that
    // belongs to a slider. Range, page step, sub-controls and the horizontal state are therefore
    // set by hand.
    option.initFrom(&bar);
    option.rect = bar.rect();
    option.orientation = Qt::Horizontal;
    option.maximum = 100;
    option.pageStep = 10;
    option.subControls = QStyle::SC_All;
    option.state |= QStyle::State_Horizontal;
    const struct {
        const char* what;
        std::function<void(QPainter&)> draw;
        bool kept;
    } cases[] = {
        {"the style's scroll bar",
         [&](QPainter& p) { bar.style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &p, &bar); },
         true},
        // Two translucent layers over the background round differently once blended together.
        {"translucent layers",
         [](QPainter& p) {
             // The layers overlap at x 50 to 309 and y 4 to 11. Alpha 100 under alpha 77 comes to
             // 77 + 100 * 178 / 255, about 146.8, which an 8-bit alpha cannot hold, so one blended
             // layer can miss the two separate ones by a step.
             p.fillRect(QRect(10, 2, 300, 10), QColor(200, 30, 30, 100));
             p.fillRect(QRect(50, 4, 300, 10), QColor(30, 30, 200, 77));
         },
         false},
        {"a mode other than drawing over",
         [](QPainter& p) {
             // Multiply scales what lies beneath, here to 120/255 of its red, so the result
             // depends on the background and no fixed pixels laid over it can give the same.
             p.setCompositionMode(QPainter::CompositionMode_Multiply);
             p.fillRect(QRect(0, 0, 200, 16), QColor(120, 200, 90));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new cache for each case, so that paint 0 is the first time its key is seen and a case
        // cannot profit from an earlier one under the same key.
        PaneCache cache;
        for (int paint = 0; paint < 3; ++paint) {
            QImage viaCache = noise(bar.size());
            QImage direct = viaCache;
            {
                QPainter painter(&viaCache);
                cache.draw(painter, bar, PaneCache::Key{1}, c.draw);
            }
            {
                QPainter painter(&direct);
                c.draw(painter);
            }
            EXPECT_EQ(viaCache, direct);
            // The first paint has nothing to copy from; the second and third must copy where the
            // case is kept and draw where it is not.
            EXPECT_EQ(cache.lastCopied(), c.kept && paint > 0);
        }
    }
}

// Anything but whole-pixel moves on a 32-bit raster image is drawn.
TEST(PaneCacheTest, DrawsOnTargetsTheCopyCannotMatch) {
    QTabWidget tabs;
    addPages(tabs);
    tabs.show();
    QApplication::processEvents();
    QStyleOptionTabWidgetFrame option;
    option.initFrom(&tabs);
    // The frame starts 20 below the top and ends at 240, the height given by addPages, so it lies
    // within the image.
    option.rect = QRect(0, 20, 600, 220);
    const auto draw = [&](QPainter& p) {
        tabs.style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &p, &tabs);
    };
    const struct {
        const char* what;
        QImage::Format format;
        std::function<void(QPainter&)> setUp;
    } targets[] = {
        {"16-bit pixels", QImage::Format_RGB16, [](QPainter&) {}},
        {"half-pixel move", QImage::Format_RGB32, [](QPainter& p) { p.translate(0.5, 0); }},
        {"scaled", QImage::Format_RGB32, [](QPainter& p) { p.scale(1.5, 1.5); }},
        {"half opacity", QImage::Format_RGB32, [](QPainter& p) { p.setOpacity(0.5); }},
    };
    for (const auto& target : targets) {
        SCOPED_TRACE(target.what);
        PaneCache cache;
        for (int paint = 0; paint < 3; ++paint) {
            QImage viaCache = noise(tabs.size()).convertToFormat(target.format);
            QImage direct = viaCache;
            {
                QPainter painter(&viaCache);
                // The painter is set up before the cache gets it, on both sides alike, so the
                // cache has to notice the move, scale or opacity from the painter itself.
                target.setUp(painter);
                cache.draw(painter, tabs, PaneCache::keyOf(option, tabs), draw);
            }
            {
                QPainter painter(&direct);
                target.setUp(painter);
                draw(painter);
            }
            EXPECT_EQ(viaCache, direct);
            // The key stays the same through all three paints, so a refusal on the second and
            // third comes from the target and not from an unknown look.
            EXPECT_FALSE(cache.lastCopied());
        }
    }
}

}  // namespace
}  // namespace kel::forge::views::test
