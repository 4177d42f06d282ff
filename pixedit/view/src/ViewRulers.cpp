// The rulers of the canvas: two bands along the top and left edges of the view's window, graduated
// in image pixels as the image is zoomed and scrolled, labelled every ten pixels where a label
// fits.

#include <algorithm>
#include <cstdio>

#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"

namespace kel::pixedit {

using raster::Bitmap32;
using raster::DeviceContext;
using raster::Point;
using raster::Rect;

namespace {

// The labels' face at 10 pixels, made once.
const raster::FontPtr& labelFont() {
    static const raster::FontPtr font = [] {
        raster::LogFont logFont;
        logFont.lfHeight = -10;
        std::snprintf(logFont.lfFaceName, sizeof logFont.lfFaceName, "%s", "DejaVu Sans");
        return raster::CreateFontIndirect(logFont);
    }();
    return font;
}

}  // namespace

void CPixeditView::DrawRuler(DeviceContext& dc, const Rect& r, bool horizontal) const {
    const FrameSettings defaults;
    const FrameSettings& settings = m_pFrame ? m_pFrame->m_settings : defaults;
    dc.FillRect(r, raster::CreateSolidBrush(settings.rulerBackgroundColor));
    dc.SelectObject(raster::CreatePen(raster::kPsSolid, 0, 0));
    dc.SelectObject(raster::HollowBrush());
    dc.Rectangle(r.left, r.top, r.right, r.bottom);
    dc.SelectObject(raster::CreatePen(raster::kPsSolid, 0, settings.rulerGraduationsColor));
    const int oldMode = dc.SetBkMode(raster::kTransparent);
    const raster::ColorRef oldText = dc.SetTextColor(settings.rulerTextColor);
    dc.SelectObject(labelFont());

    DeviceContext mapped;
    SetViewMapping(mapped);
    const std::int32_t step = std::max(8 >> m_nZoomShift, 1);
    const std::int32_t extent =
        horizontal ? (m_pFrame ? m_pFrame->width : 0) : (m_pFrame ? m_pFrame->height : 0);
    const std::int32_t client = horizontal ? m_clientSize.cx : m_clientSize.cy;
    const std::int32_t depth = horizontal ? r.height() : r.width();
    for (std::int32_t v = 0; v <= extent; v += step) {
        const Point at = mapped.LPtoDP(horizontal ? Point{v, 0} : Point{0, v});
        const std::int32_t c = horizontal ? at.x : at.y;
        if (c <= 0 || c >= client) continue;
        const bool label = v % 10 == 0;
        const std::int32_t end =
            label ? depth / 4 : static_cast<std::int32_t>(2 * static_cast<std::int64_t>(depth) / 3);
        char text[16];
        std::snprintf(text, sizeof text, "%d", v);
        if (horizontal) {
            const std::int32_t x = c + r.left;
            dc.MoveTo(x, r.bottom);
            dc.LineTo(x, r.top + end);
            if (label) dc.TextOut(x + 5, r.top + depth / 4 - 5, text);
        } else {
            const std::int32_t y = c + r.top;
            dc.MoveTo(r.right, y);
            dc.LineTo(r.left + end, y);
            if (label) dc.TextOut(r.left + depth / 4 - 5, y + 5, text);
        }
    }
    dc.SetTextColor(oldText);
    dc.SetBkMode(oldMode);
}

void CPixeditView::DrawRulerBands(raster::Size window, Bitmap32& top, Bitmap32& left) const {
    // The canvas has no edge of its own: the bands start at the window's corner, and the client
    // area (the image's mapping) at the band's depth.
    raster::createBitmap32(top, window.cx, kRulerBand, kRulerBandColour);
    raster::createBitmap32(left, kRulerBand, window.cy, kRulerBandColour);
    DeviceContext topDc(&top);
    DrawRuler(topDc, {kRulerBand, 4, window.cx, kRulerBand}, true);
    DeviceContext leftDc(&left);
    DrawRuler(leftDc, {4, kRulerBand, kRulerBand, window.cy}, false);
}

}  // namespace kel::pixedit
