#include "pixeditmodel/Selection.h"

#include <algorithm>
#include <climits>

#include "pixeditmodel/ClipArt.h"

namespace kel::pixedit {

using raster::CombineMode;
using raster::Rect;
using raster::Region;
using raster::RegionKind;

namespace {

Region shapeRegion(const Rect& shape, std::uint32_t flags) {
    Rect box = shape.normalised();
    const bool ellipse = (flags & kSelectionEllipse) != 0 && box.width() != 0 && box.height() != 0;
    // The last row and column belong to the area.
    if (box.right < INT32_MAX) ++box.right;
    if (box.bottom < INT32_MAX) ++box.bottom;
    return ellipse ? Region::fromEllipse(box) : Region::fromRect(box);
}

}  // namespace

Region ShapeArea(const std::vector<Rect>& shapes, const std::vector<std::uint32_t>& flags,
                 const raster::DeviceContext* pMapDC) {
    // A run of shapes that all add (or all take away) joins the area as one union, built in one
    // go: A + B + C is A + (B u C), and A - B - C is A - (B u C). Selections of many one-row spans
    // then take one pass instead of one pass per span.
    const auto flagOf = [&](std::size_t i) { return i < flags.size() ? flags[i] : 0u; };
    const auto runRegion = [&](std::size_t begin, std::size_t end) {
        // One-row shapes (never ellipses) in row order - the Magic Wand's spans - join in a single
        // pass.
        std::vector<raster::Span> spans;
        spans.reserve(end - begin);
        for (std::size_t i = begin; i < end; ++i) {
            const Rect& shape = shapes[i];
            const std::int32_t left = std::min(shape.left, shape.right);
            const std::int32_t right = std::max(shape.left, shape.right);
            const bool row = shape.top == shape.bottom && right < INT32_MAX &&
                             (spans.empty() || spans.back().y < shape.top ||
                              (spans.back().y == shape.top && spans.back().left <= left));
            if (!row) {
                spans.clear();
                break;
            }
            spans.push_back({shape.top, left, right + 1});
        }
        Region run;
        if (!spans.empty()) {
            run = Region::fromSpans(spans);
            return pMapDC ? pMapDC->LPtoDP(run) : run;
        }
        std::vector<Rect> rects;
        Region ellipses;
        bool anyEllipse = false;
        for (std::size_t i = begin; i < end; ++i) {
            Rect box = shapes[i].normalised();
            if ((flagOf(i) & kSelectionEllipse) != 0 && box.width() != 0 && box.height() != 0) {
                Region shape = shapeRegion(shapes[i], flagOf(i));
                ellipses = anyEllipse ? Region::combine(ellipses, shape, CombineMode::Or) : std::move(shape);
                anyEllipse = true;
                continue;
            }
            // The last row and column belong to the area.
            if (box.right < INT32_MAX) ++box.right;
            if (box.bottom < INT32_MAX) ++box.bottom;
            rects.push_back(box);
        }
        run = Region::fromRects(rects);
        if (anyEllipse)
            run = rects.empty() ? std::move(ellipses) : Region::combine(run, ellipses, CombineMode::Or);
        return pMapDC ? pMapDC->LPtoDP(run) : run;
    };
    Region area;
    // The first shape is always added, and so joins the run of added shapes after it.
    for (std::size_t begin = 0; begin < shapes.size();) {
        const bool subtract = begin > 0 && (flagOf(begin) & kSelectionSubtract) != 0;
        std::size_t end = begin + 1;
        while (end < shapes.size() && ((flagOf(end) & kSelectionSubtract) != 0) == subtract) ++end;
        Region run = runRegion(begin, end);
        area = begin == 0 ? std::move(run)
                          : Region::combine(area, run, subtract ? CombineMode::Diff : CombineMode::Or);
        begin = end;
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
    *m_screenRegion = ShapeArea(m_shapes, m_shapeFlags, pMapDC);
}

RegionKind CSelection::Rebuild(const raster::DeviceContext* pMapDC, bool bDiscardEmpty) {
    if (m_shapes.empty()) {
        m_region.reset();
        m_screenRegion.reset();
        m_bounds = {};
        return RegionKind::Null;
    }
    m_region = std::make_unique<Region>(ShapeArea(m_shapes, m_shapeFlags, nullptr));
    // The mapping makes each pixel its block, so the mapped area is the area mapped.
    m_screenRegion = std::make_unique<Region>(pMapDC ? pMapDC->LPtoDP(*m_region) : *m_region);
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

void CSelection::FillClipArt(CClipArt* pArt, bool bTransparent, raster::ColorRef colour) const {
    if (!pArt) return;
    if (colour < 0x1000000) {
        pArt->m_transparent = bTransparent ? 1 : 0;
        pArt->m_transparentColour = colour;
    } else {
        pArt->m_transparent = m_transparent;
        pArt->m_transparentColour = m_transparentColour;
    }
    pArt->m_shapes = m_shapes;
    pArt->m_shapeFlags = m_shapeFlags;
    pArt->m_bounds = m_bounds;
}

}  // namespace kel::pixedit
