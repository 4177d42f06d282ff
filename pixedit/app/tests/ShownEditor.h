#pragma once
// The editor window of the window tests: a 20 x 20 new image (or the file) in a shown window, the
// canvas focused, with the canvas points of image pixels and its keys and drags.

#include <QTest>
#include <string>

#include "kelraster/DeviceContext.h"
#include "pixedit/PixeditView.h"
#include "pixeditapp/PixeditFrameWindow.h"

namespace kel::pixedit {

struct ShownEditor {
    explicit ShownEditor(const std::string& path = "") {
        window.frame().LoadEditor(path, EditorParams{}, NewImageChoice{20, 20, 256});
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        canvas = window.canvas();
        canvas->setFocus();
        canvas->refresh();
    }
    CPixeditView& view() { return *window.frame().activeView(); }
    // The canvas widget's point at the top-left corner of an image pixel.
    QPoint at(int x, int y) {
        raster::DeviceContext dc;
        view().SetViewMapping(dc);
        const raster::Point client = dc.LPtoDP(raster::Point{x, y});
        return {client.x + canvas->rulerMargin(), client.y + canvas->rulerMargin()};
    }
    // Inside the pixel, near its centre.
    QPoint centre(int x, int y) { return at(x, y) + QPoint(2, 2); }
    raster::ColorRef pixel(int x, int y) { return raster::getPixel(*view().m_pLayerBitmap, x, y); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(canvas, key, modifiers); }
    void drag(QPoint from, QPoint to) {
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    }

    CPixeditFrameWindow window;
    CPixeditViewWidget* canvas = nullptr;
};

}  // namespace kel::pixedit
