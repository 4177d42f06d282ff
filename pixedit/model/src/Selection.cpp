#include "pixeditmodel/Selection.h"

#include <algorithm>
#include <climits>

namespace kel::pixedit {

using raster::CombineMode;
using raster::Rect;
using raster::Region;
using raster::RegionKind;

Region CSelection::shapeRegion(std::size_t index) const {
    Rect box = m_shapes[index].normalised();
    const std::uint32_t flags = index < m_shapeFlags.size() ? m_shapeFlags[index] : 0;
    const bool ellipse = (flags & kSelectionEllipse) != 0 && box.width() != 0 && box.height() != 0;
    // The last row and column belong to the area.
    if (box.right < INT32_MAX) ++box.right;
    if (box.bottom < INT32_MAX) ++box.bottom;
    return ellipse ? Region::fromEllipse(box) : Region::fromRect(box);
}

// The area of the shapes in image pixels (pMapDC null) or mapped through pMapDC. The first shape is
// always added.
Region CSelection::build(const raster::DeviceContext* pMapDC) const {
    Region area;
    for (std::size_t i = 0; i < m_shapes.size(); ++i) {
        Region shape = shapeRegion(i);
        if (pMapDC) shape = pMapDC->LPtoDP(shape);
        if (i == 0) {
            area = std::move(shape);
            continue;
        }
        const std::uint32_t flags = i < m_shapeFlags.size() ? m_shapeFlags[i] : 0;
        area = Region::combine(area, shape,
                               (flags & kSelectionSubtract) != 0 ? CombineMode::Diff : CombineMode::Or);
    }
    return area;
}

void CSelection::UpdateScreenRegion(const raster::DeviceContext* pMapDC) {
    if (!m_screenRegion) return;
    if (m_shapes.empty()) {
        m_screenRegion.reset();
        m_region.reset();
        m_bounds = {};
        return;
    }
    *m_screenRegion = build(pMapDC);
}

RegionKind CSelection::Rebuild(const raster::DeviceContext* pMapDC, bool bDiscardEmpty) {
    if (m_shapes.empty()) {
        m_region.reset();
        m_screenRegion.reset();
        m_bounds = {};
        return RegionKind::Null;
    }
    m_region = std::make_unique<Region>(build(nullptr));
    m_screenRegion = std::make_unique<Region>(build(pMapDC));
    const RegionKind kind = m_region->box(m_bounds);
    if (bDiscardEmpty && kind == RegionKind::Null) {
        m_region.reset();
        m_screenRegion.reset();
        m_shapes.clear();
        m_shapeFlags.clear();
    }
    return kind;
}

void CSelection::MakeOutlineTile(raster::Bitmap32& tile, int nPhase, raster::ColorRef colour) {
    raster::createBitmap32(tile, 8, 8, (colour ^ 0xFFFFFF) & 0xFFFFFF);
    const int b = nPhase & 7;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int diagonal = ((x - y) % 8 + 8) % 8;
            if ((diagonal - b + 8) % 8 < 4) raster::setPixelV(tile, x, y, colour);
        }
}

void CSelection::DrawOutline(raster::DeviceContext* pDC, int nPhase, raster::ColorRef colour) {
    if (!m_screenRegion || !pDC) return;
    raster::Bitmap32 tile;
    MakeOutlineTile(tile, nPhase, colour);
    pDC->FrameRgn(*m_screenRegion, raster::CreatePatternBrush(tile), 1, 1);
}

void CSelection::Offset(const raster::Point& delta, bool bForce) {
    if (!bForce && delta.x == 0 && delta.y == 0) return;
    // Coordinates stop at the ends of their range rather than wrap.
    const auto moved = [](std::int32_t value, std::int32_t by) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{value} + by, INT32_MIN, INT32_MAX));
    };
    for (Rect& shape : m_shapes) {
        shape.left = moved(shape.left, delta.x);
        shape.right = moved(shape.right, delta.x);
        shape.top = moved(shape.top, delta.y);
        shape.bottom = moved(shape.bottom, delta.y);
    }
}

}  // namespace kel::pixedit
