/*
 * Draws one shape of an animation frame, either in its own colours or as a white mask of the area
 * it covers. A caller sets the shape, then calls draw or drawMask; points copies the coordinates,
 * and the colour helpers swap drawing tools into the device context around the drawing call and
 * put the old ones back. Without a shape the calls draw nothing and give false.
 */
#include "kelforgedecoders/KelSimMorphShape.h"

namespace kel::forge {

namespace {

// The colour sits in the upper 24 bits: 0x11223300 gives 0x112233.
raster::ColorRef colourOf(std::uint32_t value) {
    return value >> 8;
}

raster::BrushPtr fillBrush(std::uint32_t fill) {
    return fill == kMorphNoColour ? raster::HollowBrush() : raster::CreateSolidBrush(colourOf(fill));
}

// A shape without a fill stays hollow in the mask too, so its inside is not marked as covered.
raster::BrushPtr maskBrush(std::uint32_t fill) {
    return fill == kMorphNoColour ? raster::HollowBrush()
                                  : raster::CreateSolidBrush(raster::rgb(255, 255, 255));
}

// The box calls need both corners.
bool hasBox(std::span<const raster::Point> points) {
    return points.size() >= 2;
}

}  // namespace

// The span looks into m_points, so it holds only until the next call.
std::span<const raster::Point> KelSimMorphShape::points() {
    if (!m_shape || !m_shape->points) return {};
    const std::size_t count = m_shape->pointCount;
    for (std::size_t i = 0; i < count; ++i) m_points[i] = {m_shape->points[i].x, m_shape->points[i].y};
    return {m_points.data(), count};
}

template <typename Call>
bool KelSimMorphShape::withColours(raster::DeviceContext& dc, Call call) {
    if (!m_shape) return false;
    raster::PenPtr oldPen = dc.SelectObject(raster::CreatePen(raster::kPsSolid, 1, colourOf(m_shape->pen)));
    raster::BrushPtr oldBrush = dc.SelectObject(fillBrush(m_shape->fill));
    const bool done = call();
    dc.SelectObject(std::move(oldPen));
    dc.SelectObject(std::move(oldBrush));
    return done;
}

// Leaves the pen alone: outlines in the mask use whatever pen the caller has selected.
template <typename Call>
bool KelSimMorphShape::withMaskBrush(raster::DeviceContext& dc, Call call) {
    if (!m_shape) return false;
    raster::BrushPtr oldBrush = dc.SelectObject(maskBrush(m_shape->fill));
    const bool done = call();
    dc.SelectObject(std::move(oldBrush));
    return done;
}

bool KelSimRectShape::draw(raster::DeviceContext& dc) {
    const auto p = points();
    // hasBox is tested first, since the call reads p[0] and p[1].
    return hasBox(p) && withColours(dc, [&] { return dc.Rectangle(p[0].x, p[0].y, p[1].x, p[1].y); });
}

bool KelSimRectShape::drawMask(raster::DeviceContext& dc) {
    const auto p = points();
    return hasBox(p) && withMaskBrush(dc, [&] { return dc.Rectangle(p[0].x, p[0].y, p[1].x, p[1].y); });
}

bool KelSimEllipseShape::draw(raster::DeviceContext& dc) {
    const auto p = points();
    return hasBox(p) && withColours(dc, [&] { return dc.Ellipse(p[0].x, p[0].y, p[1].x, p[1].y); });
}

bool KelSimEllipseShape::drawMask(raster::DeviceContext& dc) {
    const auto p = points();
    return hasBox(p) && withMaskBrush(dc, [&] { return dc.Ellipse(p[0].x, p[0].y, p[1].x, p[1].y); });
}

bool KelSimPolygonShape::draw(raster::DeviceContext& dc) {
    const auto p = points();
    return withColours(dc, [&] { return dc.Polygon(p); });
}

bool KelSimPolygonShape::drawMask(raster::DeviceContext& dc) {
    const auto p = points();
    return withMaskBrush(dc, [&] { return dc.Polygon(p); });
}

// A line has no inside, so only the pen is changed.
bool KelSimPolylineShape::draw(raster::DeviceContext& dc) {
    const auto p = points();
    if (!m_shape) return false;
    raster::PenPtr oldPen = dc.SelectObject(raster::CreatePen(raster::kPsSolid, 1, colourOf(m_shape->pen)));
    const bool done = dc.Polyline(p);
    dc.SelectObject(std::move(oldPen));
    return done;
}

bool KelSimPolylineShape::drawMask(raster::DeviceContext& dc) {
    return m_shape && dc.Polyline(points());
}

}  // namespace kel::forge
