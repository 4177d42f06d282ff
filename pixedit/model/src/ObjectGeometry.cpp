/*
 * Works out the boxes, brushes and marker squares that drawing objects share. Corners are computed
 * with the wrapping add and sub, so extreme coordinates wrap around instead of overflowing.
 * drawMarks holds its pen and brush in a Tools object, so the context has its former ones back on
 * return.
 */
#include "ObjectGeometry.h"

#include <algorithm>

namespace kel::pixedit::geometry {

Rect boundsOf(std::span<const Point> points, std::int32_t left, std::int32_t top, std::int32_t right,
              std::int32_t bottom) {
    if (points.empty()) return {};
    // Starting from the first point rather than from zeros keeps the origin out of the box: (5,7)
    // and (9,3) give 5, 3, 9, 7 before the margins.
    Rect box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& p : points) {
        box.left = std::min(box.left, p.x);
        box.top = std::min(box.top, p.y);
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    return {sub(box.left, left), sub(box.top, top), add(box.right, right), add(box.bottom, bottom)};
}

raster::BrushPtr fillBrush(raster::ColorRef fill) {
    return fill >= 0x1000000 ? raster::HollowBrush() : raster::CreateSolidBrush(fill);
}

raster::BrushPtr bodyBrush(raster::ColorRef fill, raster::ColorRef pen) {
    return raster::CreateSolidBrush(fill >= 0x1000000 ? pen : fill);
}

void applyPathOperation(raster::DeviceContext& dc, std::int32_t operation) {
    switch (operation) {
        case 1:
            dc.FillPath();
            break;
        case 2:
            dc.StrokeAndFillPath();
            break;
        default:
            dc.StrokePath();
            break;
    }
}

void drawMarks(raster::DeviceContext& dc, const raster::DeviceContext* pMapDC, raster::ColorRef colour,
               std::span<const Point> points, bool halfPixel) {
    Tools tools(dc, raster::CreatePen(raster::kPsSolid, 0, colour), raster::HollowBrush());
    raster::Size shift;
    if (halfPixel) {
        // A mapping that turns 1 x 1 into 8 x 8 shifts by 4; without a map 1 / 2 gives 0 and the
        // marks stay put.
        const raster::Size pixel = pMapDC ? pMapDC->LPtoDP(raster::Size{1, 1}) : raster::Size{1, 1};
        shift = {pixel.cx / 2, pixel.cy / 2};
    }
    for (std::size_t i = points.size(); i-- > 0;) {
        Point p = pMapDC ? pMapDC->LPtoDP(points[i]) : points[i];
        p = {add(p.x, shift.cx), add(p.y, shift.cy)};
        dc.Rectangle(sub(p.x, 4), sub(p.y, 4), add(p.x, 4), add(p.y, 4));
    }
}

}  // namespace kel::pixedit::geometry
