/*
 * Turns a loaded picture into a rotated bitmap, optionally mirrored, flipped and matched to a
 * palette, together with its outline region and four corners. Transform does this from the
 * untouched m_source and writes to the three outputs the caller supplied, so repeated turning does
 * not add up losses. The preview methods then centre, scroll and pick colours on that result,
 * using lastX and lastY, the coordinates of its last column and row, for the scroll limits.
 */
#include "pixeditui/CImageInsertionDlg.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kelraster/NearestColour.h"
#include "kelraster/Scan.h"
#include "pixeditmodel/Picture.h"

namespace kel::pixedit {

using raster::Bitmap32;
using raster::ColorRef;
using raster::Point;

namespace {

std::int32_t roundHalfAway(double value) {
    return static_cast<std::int32_t>(value > 0 ? value + 0.5 : value - 0.5);
}

// The upper bound of a scroll position: 0 when the result fits.
int scrollLimit(int last, int client) {
    return std::max(0, last - client);
}

}  // namespace

CImageInsertionDlg::CImageInsertionDlg(const InsertionFrame& frame, ColorRef transparentColor,
                                       ColorRef /*secondColor*/, Bitmap32* result, raster::Region* outline,
                                       std::array<Point, 4>* corners)
    : transparentColor(transparentColor),
      m_frame(frame),
      m_result(result),
      m_outline(outline),
      m_corners(corners) {}

// The label runs against the step: step 1 reads 355 and step 18 reads 270.
std::string CImageInsertionDlg::AngleLabel(int step) {
    return std::to_string(step == 0 ? 0 : 360 - 5 * step);
}

// Turns the points in place by an angle in radians, counterclockwise on a screen whose y grows
// downward. tx and ty move the centre back onto itself. A quarter turn about (0, 0) takes (0, 10)
// to (10, 0).
void CImageInsertionDlg::RotatePoints(double angle, Point centre, std::span<Point> points) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double cx = centre.x;
    const double cy = centre.y;
    const double tx = cx - cx * c - cy * s;
    const double ty = cy + cx * s - cy * c;
    for (std::size_t i = points.size(); i-- > 0;) {
        const double x = points[i].x;
        const double y = points[i].y;
        points[i] = {roundHalfAway(x * c + y * s + tx), roundHalfAway(-x * s + y * c + ty)};
    }
}

// On failure only statusText changes, and the earlier picture and its result stay in use.
bool CImageInsertionDlg::LoadImage(const std::filesystem::path& path) {
    CPicture picture;
    if (!picture.Load(path)) {
        statusText = picture.LastError();
        return false;
    }
    statusText.clear();
    sourceWidth = picture.m_width;
    sourceHeight = picture.m_height;
    // The pixels are copied because picture ends with this function, while Transform needs the
    // source again for later angles.
    m_source = raster::copyBitmap32(picture.Bitmap());
    Transform();
    return true;
}

// Does nothing without a picture or if one of the outputs is null. Bitmap and outline are built
// aside and moved out at the end, so a failed allocation leaves the caller's former ones in place.
void CImageInsertionDlg::Transform() {
    if (!HasPicture() || m_result == nullptr || m_outline == nullptr || m_corners == nullptr) return;
    const int w = sourceWidth;
    const int h = sourceHeight;
    const double theta = angleStep * 2 * std::numbers::pi / kAngleSteps;

    std::array<Point, 4>& corners = *m_corners;
    // Corner 0 is the pivot, so only the other three are turned; all are then shifted until the
    // smallest x and y are 0. A 4 by 2 picture turned a quarter has minY -4 and ends with corners
    // (0, 4), (2, 4), (2, 0) and (0, 0), a result 2 wide and 4 high.
    corners = {Point{0, 0}, Point{0, h}, Point{w, h}, Point{w, 0}};
    RotatePoints(theta, corners[0], std::span(corners).subspan(1));
    std::int32_t minX = corners[0].x;
    std::int32_t minY = corners[0].y;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    for (Point& p : corners) p = {p.x - minX, p.y - minY};

    // The outline through corners 0, 3, 2 and 1, and its box.
    const raster::Figure figure = {{double(corners[0].x), double(corners[0].y)},
                                   {double(corners[3].x), double(corners[3].y)},
                                   {double(corners[2].x), double(corners[2].y)},
                                   {double(corners[1].x), double(corners[1].y)}};
    raster::Rect box{0, 0, 0, 0};
    for (const Point& p : corners) {
        box.right = std::max(box.right, p.x);
        box.bottom = std::max(box.bottom, p.y);
    }
    // The same spans make up the outline and drive the pixel loop, so the pixels written are those
    // inside the outline.
    std::vector<raster::Span> spans;
    raster::scanFigures(std::span(&figure, 1), raster::FillRule::EvenOdd, box,
                        [&](std::int32_t y, std::int32_t left, std::int32_t right) {
                            spans.push_back({y, left, right});
                        });
    raster::Region outline = raster::Region::fromSpans(spans);
    raster::Rect bounds{};
    outline.box(bounds);

    Bitmap32 result;
    if (!raster::createBitmap32(result, std::max(bounds.right, 1), std::max(bounds.bottom, 1))) return;

    // Each result pixel takes the source pixel under its centre, turned back; mirror and flip read
    // the source from the other side.
    const bool snap = !m_frame.palette.empty() && !m_frame.flexibility;
    raster::NearestColour nearest(snap ? m_frame.palette : std::vector<ColorRef>{});
    bool noted = false;
    const double c = std::cos(-theta);
    const double s = std::sin(-theta);
    for (const raster::Span& span : spans) {
        std::uint32_t* row = raster::pixelRow(result, span.y);
        const double py = span.y + 0.5 + minY;
        for (std::int32_t x = span.left; x < span.right; ++x) {
            const double px = x + 0.5 + minX;
            // Adding minX and minY above undoes the shift of the corners. In the quarter turn of
            // the 4 by 2 picture, pixel (0, 0) has px 0.5 and py -3.5 and reads source pixel (3,
            // 0). Rounded corners can put an edge pixel just outside the source, hence the clamp.
            int sx = std::clamp(static_cast<int>(std::floor(px * c + py * s)), 0, w - 1);
            int sy = std::clamp(static_cast<int>(std::floor(-px * s + py * c)), 0, h - 1);
            if (mirror) sx = w - 1 - sx;
            if (flip) sy = h - 1 - sy;
            const std::uint32_t pixel = raster::pixelRow(m_source, sy)[sx] & 0xFFFFFF;
            if (snap) {
                // With no match in the palette, a negative index, the pixel keeps its own colour.
                const int index = nearest.indexOf(raster::colourOf(pixel));
                row[x] =
                    index >= 0 ? raster::pixelOf(m_frame.palette[static_cast<std::size_t>(index)]) : pixel;
            } else {
                row[x] = pixel;
                noted = true;
            }
        }
    }
    // One repaint of the palette for the whole picture, not one per colour.
    if (noted && m_frame.onPaletteChanged) m_frame.onPaletteChanged();

    *m_result = std::move(result);
    *m_outline = std::move(outline);

    lastX = m_result->width() - 1;
    lastY = m_result->height() - 1;
    // Shows the middle of a result larger than the preview: 300 high in 200 starts at 50. This
    // happens at each successful run, so an earlier pan is lost.
    scrollY = previewHeight < m_result->height() ? (m_result->height() - previewHeight) / 2 : 0;
    scrollX = previewWidth < m_result->width() ? (m_result->width() - previewWidth) / 2 : 0;
}

void CImageInsertionDlg::SetAngleStep(int step) {
    // A step out of range stops at the nearest end and does not wrap round.
    angleStep = std::clamp(step, 0, kAngleSteps - 1);
    Transform();
}

void CImageInsertionDlg::ToggleTransparent() {
    transparent = !transparent;
    Transform();
}

void CImageInsertionDlg::PopupPicked(ColorRef colour) {
    transparentColor = colour;
}

void CImageInsertionDlg::SetPreviewSize(int width, int height) {
    previewWidth = std::max(0, width);
    previewHeight = std::max(0, height);
}

// The offset that centres a result smaller than the preview, separately for each direction: 100
// wide in 160 starts at 30. It is 0 where the result fills the preview.
Point CImageInsertionDlg::PreviewOrigin() const {
    if (m_result == nullptr || !m_result->hasBitmap()) return {0, 0};
    return {m_result->width() < previewWidth ? (previewWidth - m_result->width()) / 2 : 0,
            m_result->height() < previewHeight ? (previewHeight - m_result->height()) / 2 : 0};
}

// The picture follows the pointer: a drag from x 50 to 40 adds 10 to scrollX. While a colour is
// being picked, drags do not move it.
void CImageInsertionDlg::Pan(Point from, Point to) {
    if (pick || from == to) return;
    scrollX = std::clamp(scrollX + from.x - to.x, 0, scrollLimit(lastX, previewWidth));
    scrollY = std::clamp(scrollY + from.y - to.y, 0, scrollLimit(lastY, previewHeight));
}

CImageInsertionDlg::ScrollBar CImageInsertionDlg::ScrollBarOf(bool horizontal) const {
    const int extent = horizontal ? lastX + 1 : lastY + 1;
    const int client = horizontal ? previewWidth : previewHeight;
    // A result that fits in this direction gets the default ScrollBar value.
    if (client >= extent) return {};
    return {true, extent - client, client, horizontal ? scrollX : scrollY};
}

void CImageInsertionDlg::Scroll(bool horizontal, ScrollAction action, int track) {
    // A reference, so the cases below change scrollX or scrollY directly.
    int& position = horizontal ? scrollX : scrollY;
    const int last = horizontal ? lastX : lastY;
    const int client = horizontal ? previewWidth : previewHeight;
    const int limit = scrollLimit(last, client);
    switch (action) {
        case ScrollAction::LineBack:
            if (position > 0) --position;
            break;
        case ScrollAction::LineForth:
            if (position < limit) ++position;
            break;
        case ScrollAction::PageBack:
            position = std::clamp(position - client, 0, limit);
            break;
        case ScrollAction::PageForth:
            position = std::clamp(position + client, 0, limit);
            break;
        case ScrollAction::Track:
            position = std::clamp(track, 0, std::max(0, last + 1 - client));
            break;
    }
}

// Removing the centring offset and adding the scroll position turns a preview point into a result
// pixel: 50 with an offset of 30 and no scrolling is pixel 20. A point outside the outline leaves
// the colour as it was, but picking ends either way.
void CImageInsertionDlg::PickRelease(Point point) {
    if (pick && m_result != nullptr && m_result->hasBitmap() && m_outline != nullptr) {
        const Point origin = PreviewOrigin();
        const std::int32_t x = point.x - origin.x + scrollX;
        const std::int32_t y = point.y - origin.y + scrollY;
        // The colour of the result there, not of whatever covers the screen.
        if (m_outline->contains(x, y)) transparentColor = raster::getPixel(*m_result, x, y);
    }
    pick = false;
}

}  // namespace kel::pixedit
