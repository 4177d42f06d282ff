/*
 * Places captured bitmaps, transformed images and text in the picture, each positioned by its
 * first control point. RecalcBounds turns the geometry set up beforehand into image coordinates
 * around that point, and Draw then paints from the result. The two bitmap kinds also hold a clip
 * region, which has to move together with the bounds, so their Offset shifts both.
 */
#include "pixeditmodel/ClipArt.h"

#include "ObjectGeometry.h"
#include "kelraster/Blit.h"
#include "pixeditmodel/Selection.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;
using raster::Region;

const RuntimeClass CClipArt::kClass{"CClipArt", 1, &CContents::kClass,
                                    [] { return std::unique_ptr<CObject>(new CClipArt); }};
const RuntimeClass CImageEx::kClass{"CImageEx", 1, &CContents::kClass,
                                    [] { return std::unique_ptr<CObject>(new CImageEx); }};
const RuntimeClass CTextEx::kClass{"CTextEx", 1, &CContents::kClass,
                                   [] { return std::unique_ptr<CObject>(new CTextEx); }};

namespace {

Rect moved(const Rect& r, const Point& delta) {
    return {geometry::add(r.left, delta.x), geometry::add(r.top, delta.y), geometry::add(r.right, delta.x),
            geometry::add(r.bottom, delta.y)};
}

// Adds in 64 bits so that two large coordinates cannot overflow. An odd sum rounds toward zero: 3
// and 6 give 4.
std::int32_t half(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>((std::int64_t{a} + b) / 2);
}

// The bitmap at the bounds' top-left, width x height, inside pDC's clip.
void drawBitmap(raster::DeviceContext& dc, const Rect& bounds, std::int32_t width, std::int32_t height,
                const raster::Bitmap32& bitmap, bool transparent, raster::ColorRef key) {
    if (!raster::isBitmap32(bitmap)) return;
    if (transparent)
        dc.DrawTransparent(bounds.left, bounds.top, width, height, bitmap, 0, 0, key);
    else
        dc.BitBlt(bounds.left, bounds.top, width, height, bitmap, 0, 0);
}

}  // namespace

// ---- CClipArt

std::unique_ptr<CContents> CClipArt::Clone() const {
    auto copy = std::make_unique<CClipArt>();
    copy->m_bounds = m_bounds;
    copy->m_points = m_points;
    copy->m_transparent = m_transparent;
    copy->m_transparentColour = m_transparentColour;
    copy->m_shapes = m_shapes;
    copy->m_shapeFlags = m_shapeFlags;
    // The region is owned through a unique pointer, so the copy gets its own; an object without
    // one leaves the copy's null.
    if (m_pClipRegion) copy->m_pClipRegion = std::make_unique<Region>(*m_pClipRegion);
    copy->m_bitmap = raster::copyBitmap32(m_bitmap);
    return copy;
}

// Centres the shapes on the first control point, then rebuilds the region and takes the bounds
// from it. Bounds of 0 to 10 across and 0 to 6 down have their centre at (5, 3), so an anchor at
// (20, 20) moves every shape by (15, 17). Without control points the region is rebuilt where the
// shapes already are.
void CClipArt::RecalcBounds(const Point*) {
    if (!m_points.empty()) {
        const Point anchor = m_points.front();
        const Point delta{geometry::add(anchor.x, -half(m_bounds.left, m_bounds.right)),
                          geometry::add(anchor.y, -half(m_bounds.top, m_bounds.bottom))};
        for (Rect& shape : m_shapes) shape = moved(shape, delta);
    }
    // Without shapes there is no area to clip to: the whole bitmap is drawn.
    if (m_shapes.empty()) {
        m_pClipRegion.reset();
        return;
    }
    m_pClipRegion = std::make_unique<Region>(ShapeArea(m_shapes, m_shapeFlags, nullptr));
    m_pClipRegion->box(m_bounds);
}

void CClipArt::Draw(raster::DeviceContext* pDC, const Rect*) const {
    if (!pDC) return;
    if (m_pClipRegion) pDC->SelectClipRgn(m_pClipRegion.get());
    // The size comes from the bitmap, not from the bounds, which RecalcBounds may have taken anew
    // from the region since the capture.
    drawBitmap(*pDC, m_bounds, m_bitmap.width(), m_bitmap.height(), m_bitmap, m_transparent != 0,
               m_transparentColour);
}

void CClipArt::Offset(const Point& delta, bool bForce) {
    if (!bForce && delta.x == 0 && delta.y == 0) return;
    CContents::Offset(delta, true);
    // The shapes move as well as the region, because RecalcBounds builds the region anew from
    // them.
    for (Rect& shape : m_shapes) shape = moved(shape, delta);
    if (m_pClipRegion) m_pClipRegion->offset(delta.x, delta.y);
}

// Replaces the bitmap with the source pixels under the bounds, so the bounds must be set first.
// The old bitmap is gone even when the new one cannot be created. Without a source bitmap the
// newly created one is kept as it is.
void CClipArt::CaptureFrom(const raster::DeviceContext* pSrcDC) {
    m_bitmap.destroy();
    if (!raster::createBitmap32(m_bitmap, m_bounds.width(), m_bounds.height())) return;
    if (pSrcDC && pSrcDC->bitmap())
        raster::bitBlt(m_bitmap, 0, 0, m_bounds.width(), m_bounds.height(), *pSrcDC->bitmap(), m_bounds.left,
                       m_bounds.top);
}

// ---- CImageEx

std::unique_ptr<CContents> CImageEx::Clone() const {
    auto copy = std::make_unique<CImageEx>();
    copy->m_bounds = m_bounds;
    copy->m_points = m_points;
    copy->m_transparent = m_transparent;
    copy->m_transparentColour = m_transparentColour;
    copy->m_bitmap = raster::copyBitmap32(m_bitmap);
    copy->m_corners = m_corners;
    copy->m_clipRegion = m_clipRegion;
    return copy;
}

// Expects corners and clip region measured from a box whose top-left is (0, 0), and leaves the
// corners relative to the box's centre, so it is meant for freshly set corners. The new point only
// signals that placing is wanted; its value is not read. Corners reaching (100, 60) with an anchor
// at (200, 100) give a shift of (150, 70) and bounds from (150, 70) to (250, 130).
void CImageEx::RecalcBounds(const Point* pNewPoint) {
    if (!pNewPoint || m_points.empty()) return;
    std::int32_t x = m_corners[0].x, y = m_corners[0].y;
    for (const Point& corner : m_corners) x = std::max(x, corner.x), y = std::max(y, corner.y);
    m_bounds = {0, 0, x, y};
    for (Point& corner : m_corners)
        corner = {geometry::add(corner.x, -(x >> 1)), geometry::add(corner.y, -(y >> 1))};
    const Point anchor = m_points.front();
    const Point delta{geometry::add(anchor.x, -(x >> 1)), geometry::add(anchor.y, -(y >> 1))};
    m_bounds = moved(m_bounds, delta);
    m_clipRegion.offset(delta.x, delta.y);
}

void CImageEx::Draw(raster::DeviceContext* pDC, const Rect*) const {
    if (!pDC || m_points.empty()) return;
    pDC->SelectClipRgn(&m_clipRegion);
    drawBitmap(*pDC, m_bounds, m_bounds.width(), m_bounds.height(), m_bitmap, m_transparent != 0,
               m_transparentColour);
}

void CImageEx::Offset(const Point& delta, bool bForce) {
    if (!bForce && delta.x == 0 && delta.y == 0) return;
    CContents::Offset(delta, true);
    // The corners stay put: RecalcBounds has made them relative to the centre, so a move does not
    // change them.
    m_clipRegion.offset(delta.x, delta.y);
}

// ---- CTextEx

std::unique_ptr<CContents> CTextEx::Clone() const {
    auto copy = std::make_unique<CTextEx>();
    copy->m_bounds = m_bounds;
    copy->m_points = m_points;
    copy->m_linePositions = m_linePositions;
    copy->m_textColour = m_textColour;
    copy->m_text = m_text;
    copy->m_font = m_font;
    return copy;
}

// Adds the first control point to the bounds, which must therefore still be relative to it; each
// further call with a new point would add it again.
void CTextEx::RecalcBounds(const Point* pNewPoint) {
    if (!pNewPoint || m_points.empty()) return;
    m_bounds = moved(m_bounds, m_points.front());
}

// Splits at CR, LF or CR LF, the last counting as one break. Empty text gives one empty line, and
// a break at the end gives an empty last line: "a\r\nb\n" becomes "a", "b" and "" with indices 0,
// 1 and 2. The lines are views into the text, which must outlive them.
std::vector<std::pair<std::size_t, std::string_view>> CTextEx::Lines(std::string_view text) {
    std::vector<std::pair<std::size_t, std::string_view>> lines;
    std::size_t start = 0;
    for (std::size_t k = 0;; ++k) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        lines.emplace_back(k, text.substr(start, end - start));
        if (end == text.size()) break;
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

void CTextEx::Draw(raster::DeviceContext* pDC, const Rect*) const {
    if (!pDC || m_points.empty() || m_text.empty()) return;
    raster::FontPtr font = raster::CreateFontIndirect(m_font);
    if (!font) return;
    // The previous font is held here until the end, so that it can be selected again with the old
    // background mode and text colour.
    raster::FontPtr oldFont = pDC->SelectObject(std::move(font));
    const int oldMode = pDC->SetBkMode(raster::kTransparent);
    const raster::ColorRef oldColour = pDC->SetTextColor(m_textColour);
    const Point anchor = m_points.front();
    for (const auto& [k, line] : Lines(m_text)) {
        // The text tool gives one position per line; a line past them has none.
        if (k >= m_linePositions.size() || m_linePositions[k] == kNoPosition) continue;
        // Line positions are relative to the first control point, so they remain valid when that
        // point moves.
        const Point at = m_linePositions[k];
        pDC->TextOut(geometry::add(anchor.x, at.x), geometry::add(anchor.y, at.y), line);
    }
    pDC->SetTextColor(oldColour);
    pDC->SetBkMode(oldMode);
    pDC->SelectObject(std::move(oldFont));
}

}  // namespace kel::pixedit
