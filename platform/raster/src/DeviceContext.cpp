/*
 * Draws lines, curves, filled shapes and picture copies into one bitmap through the selected pen,
 * brush, clip region and coordinate mapping. Between BeginPath and EndPath the figure calls only
 * record device coordinates in m_path, which drawPath paints later. Fills go through scanFigures
 * or regions down to paintSpan, which applies the bitmap's bounds and the clip. Cosmetic pens walk
 * pixels in cosmeticLine, with m_dashPhase carrying the dash pattern from one segment to the next;
 * geometric pens are widened by Stroker into pieces that are filled as one union.
 */
#include "kelraster/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "kelraster/Blit.h"

namespace kel::raster {

namespace {

// Division rounded towards minus infinity, where C++ rounds towards zero: -7 / 2 gives -3 with a
// remainder, and the differing signs take it to -4. mapCoordinate needs this to round alike on
// both sides of the origin.
std::int64_t floorDiv(std::int64_t num, std::int64_t den) {
    std::int64_t q = num / den;
    if ((num % den != 0) && ((num < 0) != (den < 0))) --q;
    return q;
}

// (value - fromOrigin) x toExtent / fromExtent + toOrigin, to the nearest whole number.
std::int32_t mapCoordinate(std::int32_t value, std::int32_t fromOrigin, std::int32_t fromExtent,
                           std::int32_t toExtent, std::int32_t toOrigin) {
    // Halves round upwards: with extents 2 to 1, 5 gives floor(12 / 4) = 3 and -5 gives floor(-8 /
    // 4) = -2. A negative divisor is first moved into the numerator, because adding half of it
    // rounds correctly only when it is positive. fromExtent must not be 0, which SetWindowExt and
    // SetViewportExt refuse.
    std::int64_t num = (std::int64_t{value} - fromOrigin) * toExtent;
    std::int64_t den = fromExtent;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const std::int64_t mapped = floorDiv(2 * num + den, 2 * den) + toOrigin;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(mapped, INT32_MIN, INT32_MAX));
}

// Moves the remainder into 0 .. modulus - 1, so -3 modulo 8 is 5. modulus must be positive, which
// CreatePatternBrush ensures by refusing empty pictures.
std::int32_t positiveMod(std::int32_t value, std::int32_t modulus) {
    const std::int32_t m = value % modulus;
    return m < 0 ? m + modulus : m;
}

// The on-off pixel runs of the cosmetic patterns.
std::span<const std::int32_t> cosmeticPattern(std::uint32_t style) {
    // The entries alternate on and off, starting with on, and their number is even, so the parity
    // of an index still tells on from off after the pattern wraps. An empty span means no dashes;
    // kPsNull has to be ruled out before.
    static constexpr std::int32_t dash[] = {18, 6};
    static constexpr std::int32_t dot[] = {3, 3};
    static constexpr std::int32_t dashDot[] = {9, 6, 3, 6};
    static constexpr std::int32_t dashDotDot[] = {9, 3, 3, 3, 3, 3};
    switch (style & kPsStyleMask) {
        case kPsDash:
            return dash;
        case kPsDot:
            return dot;
        case kPsDashDot:
            return dashDot;
        case kPsDashDotDot:
            return dashDotDot;
        default:
            return {};
    }
}

// The same patterns for geometric pens, in pen widths.
std::span<const double> geometricPattern(std::uint32_t style) {
    static constexpr double dash[] = {3, 1};
    static constexpr double dot[] = {1, 1};
    static constexpr double dashDot[] = {3, 1, 1, 1};
    static constexpr double dashDotDot[] = {3, 1, 1, 1, 1, 1};
    switch (style & kPsStyleMask) {
        case kPsDash:
            return dash;
        case kPsDot:
            return dot;
        case kPsDashDot:
            return dashDot;
        case kPsDashDotDot:
            return dashDotDot;
        default:
            return {};
    }
}

// Walks the runs until the phase falls into one: in {18, 6} phase 20 passes the first run with 2
// left and lands in the second, which is off. The pattern must not be empty, since its period is a
// divisor; cosmeticLine checks that.
bool onAt(std::span<const std::int32_t> pattern, std::int64_t phase) {
    std::int32_t period = 0;
    for (std::int32_t run : pattern) period += run;
    std::int64_t at = phase % period;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (at < pattern[i]) return i % 2 == 0;
        at -= pattern[i];
    }
    return false;
}

PointF operator+(PointF a, PointF b) {
    return {a.x + b.x, a.y + b.y};
}
PointF operator-(PointF a, PointF b) {
    return {a.x - b.x, a.y - b.y};
}
PointF operator*(PointF a, double k) {
    return {a.x * k, a.y * k};
}
double lengthOf(PointF a) {
    return std::hypot(a.x, a.y);
}

// Vertices of a circle (or ellipse) flattened to within a quarter pixel.
Figure ellipseFigure(PointF centre, double rx, double ry) {
    // A chord over the angle 2 pi / n leaves the circle by r (1 - cos(pi / n)); solved for a
    // quarter pixel this gives the count, so radius 25 needs 22.2, rounded up to 23. Radii up to
    // 0.25 stay at 8, as the smallest would put acos outside its domain. With the cap of 4096 the
    // quarter pixel holds up to a radius of about 850,000.
    const double r = std::max(rx, ry);
    int count = 8;
    if (r > 0.25)
        count = std::max(8, static_cast<int>(std::ceil(std::numbers::pi / std::acos(1.0 - 0.25 / r))));
    count = std::min(count, 4096);
    Figure figure;
    for (int i = 0; i < count; ++i) {
        const double angle = 2 * std::numbers::pi * i / count;
        figure.push_back({centre.x + rx * std::cos(angle), centre.y + ry * std::sin(angle)});
    }
    return figure;
}

double signedArea(const Figure& figure) {
    double area = 0;
    for (std::size_t i = 0; i < figure.size(); ++i) {
        const PointF a = figure[i];
        const PointF b = figure[(i + 1) % figure.size()];
        area += a.x * b.y - b.x * a.y;
    }
    return area / 2;
}

// Appends the curve without its start point, which the caller must have put into out already; so
// the two halves share mid without storing it twice. The depth limit bounds one curve to 65536
// pieces.
void flattenCubic(PointF p0, PointF p1, PointF p2, PointF p3, Figure& out, int depth) {
    const PointF chord = p3 - p0;
    const double length = lengthOf(chord);
    const auto distance = [&](PointF p) {
        if (length == 0) return lengthOf(p - p0);
        return std::abs((p.x - p0.x) * chord.y - (p.y - p0.y) * chord.x) / length;
    };
    if (depth >= 16 || std::max(distance(p1), distance(p2)) <= 0.25) {
        out.push_back(p3);
        return;
    }
    // Halves the control polygon (de Casteljau): mid lies on the curve, and p0, a, ab, mid and
    // mid, bc, c, p3 are the control points of the two halves.
    const PointF a = (p0 + p1) * 0.5;
    const PointF b = (p1 + p2) * 0.5;
    const PointF c = (p2 + p3) * 0.5;
    const PointF ab = (a + b) * 0.5;
    const PointF bc = (b + c) * 0.5;
    const PointF mid = (ab + bc) * 0.5;
    flattenCubic(p0, a, ab, mid, out, depth + 1);
    flattenCubic(mid, bc, c, p3, out, depth + 1);
}

// The widened outline of one polyline as pieces whose non-zero union is the stroke.
class Stroker {
public:
    Stroker(double width, std::uint32_t style, std::vector<Figure>& pieces)
        : m_half(width / 2), m_style(style), m_pieces(pieces) {}

    void stroke(std::vector<PointF> points, bool closed) {
        // Repeated points are removed because segment and join divide by the distance between
        // neighbours. A closed figure also drops a last point equal to its first, as polyline
        // wraps round by itself.
        points.erase(std::unique(points.begin(), points.end()), points.end());
        if (closed && points.size() > 1 && points.front() == points.back()) points.pop_back();
        if (points.size() == 1 || (closed && points.size() < 2)) {
            if (!points.empty()) dot(points.front());
            return;
        }
        if (points.empty()) return;
        const std::span<const double> pattern = geometricPattern(m_style);
        if (pattern.empty()) {
            polyline(points, closed);
            return;
        }
        // Dashes are laid along an open line, so the closing edge is made explicit; the last dash
        // is not joined to the first.
        if (closed) points.push_back(points.front());
        dashes(points, pattern);
    }

private:
    void add(Figure piece) {
        if (piece.size() < 3) return;
        // The pieces are turned the same way round, because under the non-zero rule overlapping
        // pieces of opposite direction would cancel and leave holes in the stroke.
        if (signedArea(piece) < 0) std::reverse(piece.begin(), piece.end());
        m_pieces.push_back(std::move(piece));
    }

    void dot(PointF p) {
        switch (m_style & kPsEndcapMask) {
            case kPsEndcapSquare:
                add({{p.x - m_half, p.y - m_half},
                     {p.x + m_half, p.y - m_half},
                     {p.x + m_half, p.y + m_half},
                     {p.x - m_half, p.y + m_half}});
                break;
            case kPsEndcapFlat:
                break;
            default:
                add(ellipseFigure(p, m_half, m_half));
        }
    }

    void segment(PointF p, PointF q, bool capStart, bool capEnd) {
        // d is the unit direction and n the normal of half the pen width. With a width of 4, a
        // line from (0, 0) to (10, 0) with square caps at both ends becomes the box from (-2, -2)
        // to (12, 2). p and q must differ.
        const PointF d = (q - p) * (1.0 / lengthOf(q - p));
        const PointF n{-d.y * m_half, d.x * m_half};
        const std::uint32_t cap = m_style & kPsEndcapMask;
        if (cap == kPsEndcapSquare) {
            if (capStart) p = p - d * m_half;
            if (capEnd) q = q + d * m_half;
        }
        add({p + n, q + n, q - n, p - n});
        if (cap == kPsEndcapRound) {
            if (capStart) add(ellipseFigure(p, m_half, m_half));
            if (capEnd) add(ellipseFigure(q, m_half, m_half));
        }
    }

    void join(PointF v, PointF in, PointF out) {
        const PointF d1 = in * (1.0 / lengthOf(in));
        const PointF d2 = out * (1.0 / lengthOf(out));
        const PointF n1{-d1.y * m_half, d1.x * m_half};
        const PointF n2{-d2.y * m_half, d2.x * m_half};
        const std::uint32_t kind = m_style & kPsJoinMask;
        if (kind == kPsJoinRound) {
            add(ellipseFigure(v, m_half, m_half));
            return;
        }
        // One of these triangles closes the wedge on the outer side of the turn, which is the
        // bevel; the other lies on the inner side and adding it too spares a test of the
        // direction.
        add({v, v + n1, v + n2});
        add({v, v - n1, v - n2});
        if (kind != kPsJoinMiter) return;
        const double cosine = d1.x * d2.x + d1.y * d2.y;
        if (1 + cosine < 1e-9) return;
        const double turn = d1.x * d2.y - d1.y * d2.x;
        // Runs from v to the point where the outer edges meet: for a right angle and half width h
        // it is n1 + n2, of length 1.41 h. A line that turns straight back has no such point,
        // hence the test before; a corner past the limit below keeps its bevel.
        const PointF mitre = (n1 + n2) * (1.0 / (1 + cosine));
        // The mitre's length from the inner to the outer corner, in pen widths.
        if (2 * lengthOf(mitre) > 10 * 2 * m_half) return;
        if (turn > 0)
            add({v, v - n1, v - mitre, v - n2});
        else
            add({v, v + n1, v + mitre, v + n2});
    }

    void polyline(const std::vector<PointF>& points, bool closed) {
        const std::size_t count = points.size();
        // An open line of 4 points has 3 segments, 2 joins and a cap at each end; closed, it has 4
        // segments, 4 joins and no caps.
        const std::size_t segments = closed ? count : count - 1;
        for (std::size_t i = 0; i < segments; ++i)
            segment(points[i], points[(i + 1) % count], !closed && i == 0, !closed && i + 1 == segments);
        for (std::size_t i = closed ? 0 : 1; i < (closed ? count : count - 1); ++i) {
            const PointF v = points[i];
            const PointF before = points[(i + count - 1) % count];
            const PointF after = points[(i + 1) % count];
            join(v, v - before, after - v);
        }
    }

    // Cuts the line into dashes and draws each as an open polyline. current gathers the corners
    // passed since the last cut, so a dash running round a corner is joined there; left is what
    // remains of the present run and carries over between segments. With width 2 and {3, 1}, a
    // line of length 10 is drawn from 0 to 6 and from 8 to 10. The width must be above 0 or the
    // inner loop would not advance; deviceWidth gives at least 1.
    void dashes(const std::vector<PointF>& points, std::span<const double> pattern) {
        const double width = 2 * m_half;
        std::size_t index = 0;
        double left = pattern[0] * width;
        bool on = true;
        std::vector<PointF> current{points.front()};
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            PointF p = points[i];
            const PointF q = points[i + 1];
            double rest = lengthOf(q - p);
            const PointF d = (q - p) * (1.0 / rest);
            while (rest > left) {
                p = p + d * left;
                rest -= left;
                if (on) {
                    current.push_back(p);
                    polyline(current, false);
                }
                current.assign(1, p);
                on = !on;
                index = (index + 1) % pattern.size();
                left = pattern[index] * width;
            }
            left -= rest;
            current.push_back(q);
        }
        if (on && current.size() > 1) polyline(current, false);
    }

    double m_half;
    std::uint32_t m_style;
    std::vector<Figure>& m_pieces;
};

}  // namespace

PenPtr CreatePen(std::uint32_t style, std::int32_t width, ColorRef colour) {
    if (width < 0) return nullptr;
    return std::make_shared<const Pen>(Pen{style & ~kPsGeometric, width, colour});
}

PenPtr ExtCreatePen(std::uint32_t style, std::int32_t width, ColorRef colour) {
    if (width < 0 || ((style & kPsGeometric) == 0 && width > 1)) return nullptr;
    return std::make_shared<const Pen>(Pen{style, width, colour});
}

BrushPtr CreateSolidBrush(ColorRef colour) {
    return std::make_shared<const Brush>(Brush{Brush::Kind::Solid, colour, {}});
}

BrushPtr HollowBrush() {
    return std::make_shared<const Brush>(Brush{Brush::Kind::Hollow, 0, {}});
}

BrushPtr CreatePatternBrush(const Bitmap32& pattern) {
    if (!isBitmap32(pattern) || pattern.width() <= 0 || pattern.height() <= 0) return nullptr;
    // The pixels are copied without gaps, pixel (x, y) at y * patternWidth + x, so the brush does
    // not change when the bitmap is redrawn or destroyed.
    auto brush = std::make_shared<Brush>();
    brush->kind = Brush::Kind::Pattern;
    brush->patternWidth = pattern.width();
    brush->patternHeight = pattern.height();
    for (std::int32_t y = 0; y < pattern.height(); ++y) {
        const std::uint32_t* row = pixelRow(pattern, y);
        brush->pattern.insert(brush->pattern.end(), row, row + pattern.width());
    }
    return brush;
}

// Starts with a black pen of width 1 and a white brush. The bitmap is kept as a plain pointer, so
// it must outlive the context; with null nothing is painted.
DeviceContext::DeviceContext(Bitmap32* bitmap)
    : m_bitmap(bitmap), m_pen(CreatePen(kPsSolid, 1, 0)), m_brush(CreateSolidBrush(0xFFFFFF)) {}

PenPtr DeviceContext::SelectObject(PenPtr pen) {
    std::swap(pen, m_pen);
    return pen;
}

BrushPtr DeviceContext::SelectObject(BrushPtr brush) {
    std::swap(brush, m_brush);
    return brush;
}

RegionKind DeviceContext::SelectClipRgn(const Region* region) {
    // The flag is kept apart from the region, because a selected but empty region clips everything
    // away, while no region means no clipping. The region is copied, so later changes to the
    // caller's have no effect.
    m_hasClip = region != nullptr;
    if (!region) {
        m_clip.clear();
        return RegionKind::Simple;
    }
    m_clip = *region;
    Rect bounds;
    return m_clip.box(bounds);
}

namespace {

bool clippedBlit(Bitmap32& target, const Region& clip, std::int32_t x, std::int32_t y, std::int32_t width,
                 std::int32_t height, const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY,
                 std::optional<ColorRef> transparent) {
    if (!isBitmap32(target) || !isBitmap32(source)) return false;
    if (width <= 0 || height <= 0) return true;
    Bitmap32 copy;
    const Bitmap32* from = &source;
    // The clip's spans are painted in their own order, which could overwrite pixels that a later
    // span still has to read, so a blit within one bitmap reads from a copy.
    if (&source == &target) {
        if (!copy.create(source.width(), source.signedHeight())) return false;
        bitBlt(copy, 0, 0, source.width(), source.height(), source, 0, 0);
        from = &copy;
    }
    // The target pixels that lie in the rectangle, the target and the source at once. Source
    // column 0 lands at x - sourceX: with x = 10 and sourceX = -3 that is 13, so the blit starts
    // there.
    const std::int64_t left = std::max<std::int64_t>({x, 0, std::int64_t{x} - sourceX});
    const std::int64_t top = std::max<std::int64_t>({y, 0, std::int64_t{y} - sourceY});
    const std::int64_t right = std::min<std::int64_t>(
        {std::int64_t{x} + width, target.width(), std::int64_t{x} - sourceX + from->width()});
    const std::int64_t bottom = std::min<std::int64_t>(
        {std::int64_t{y} + height, target.height(), std::int64_t{y} - sourceY + from->height()});
    if (left >= right || top >= bottom) return true;
    const std::uint32_t key = transparent ? pixelOf(*transparent & 0xFFFFFF) : 0;
    const Rect area{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                    static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom)};
    clip.forEachSpanIn(area, [&](std::int32_t row, std::int32_t l, std::int32_t r) {
        const std::uint32_t* in =
            pixelRow(*from, static_cast<std::int32_t>(std::int64_t{row} - y + sourceY)) +
            (std::int64_t{l} - x + sourceX);
        std::uint32_t* out = pixelRow(target, row) + l;
        for (std::int32_t i = 0; i < r - l; ++i)
            if (!transparent || (in[i] & 0xFFFFFF) != key) out[i] = in[i];
    });
    return true;
}

}  // namespace

bool DeviceContext::BitBlt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY) {
    if (!m_bitmap) return false;
    if (!m_hasClip) return bitBlt(*m_bitmap, x, y, width, height, source, sourceX, sourceY);
    return clippedBlit(*m_bitmap, m_clip, x, y, width, height, source, sourceX, sourceY, std::nullopt);
}

bool DeviceContext::DrawTransparent(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                    const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY,
                                    ColorRef transparent) {
    if (!m_bitmap) return false;
    if (!m_hasClip)
        return raster::DrawTransparent(*m_bitmap, x, y, width, height, source, sourceX, sourceY, transparent);
    return clippedBlit(*m_bitmap, m_clip, x, y, width, height, source, sourceX, sourceY, transparent);
}

FontPtr DeviceContext::SelectObject(FontPtr font) {
    return std::exchange(m_font, std::move(font));
}

ColorRef DeviceContext::SetTextColor(ColorRef colour) {
    return std::exchange(m_textColour, colour);
}

ColorRef DeviceContext::SetBkColor(ColorRef colour) {
    return std::exchange(m_bkColour, colour);
}

int DeviceContext::SetBkMode(int mode) {
    if (mode != kTransparent && mode != kOpaque) return 0;
    return std::exchange(m_bkMode, mode);
}

FillRule DeviceContext::SetPolyFillMode(FillRule rule) {
    return std::exchange(m_fillRule, rule);
}

int DeviceContext::SetMapMode(int mode) {
    if (mode != kMmText && mode != kMmAnisotropic) return 0;
    return std::exchange(m_mapMode, mode);
}

Size DeviceContext::SetWindowExt(std::int32_t cx, std::int32_t cy) {
    const Size previous = m_windowExt;
    // A zero extent is ignored, since extents end up as divisors: the window's in LPtoDP and
    // toDevice, the viewport's in DPtoLP. The former extent is returned either way, so the result
    // does not tell whether the call took effect.
    if (cx != 0 && cy != 0) m_windowExt = {cx, cy};
    return previous;
}

Size DeviceContext::SetViewportExt(std::int32_t cx, std::int32_t cy) {
    const Size previous = m_viewportExt;
    if (cx != 0 && cy != 0) m_viewportExt = {cx, cy};
    return previous;
}

Point DeviceContext::SetWindowOrg(std::int32_t x, std::int32_t y) {
    return std::exchange(m_windowOrg, Point{x, y});
}

Point DeviceContext::SetViewportOrg(std::int32_t x, std::int32_t y) {
    return std::exchange(m_viewportOrg, Point{x, y});
}

Point DeviceContext::LPtoDP(Point p) const {
    if (m_mapMode != kMmAnisotropic)
        return {p.x - m_windowOrg.x + m_viewportOrg.x, p.y - m_windowOrg.y + m_viewportOrg.y};
    return {mapCoordinate(p.x, m_windowOrg.x, m_windowExt.cx, m_viewportExt.cx, m_viewportOrg.x),
            mapCoordinate(p.y, m_windowOrg.y, m_windowExt.cy, m_viewportExt.cy, m_viewportOrg.y)};
}

Point DeviceContext::DPtoLP(Point p) const {
    if (m_mapMode != kMmAnisotropic)
        return {p.x - m_viewportOrg.x + m_windowOrg.x, p.y - m_viewportOrg.y + m_windowOrg.y};
    // The mapping of LPtoDP with window and viewport exchanged. It undoes LPtoDP only up to
    // rounding: with extents 2 to 1, 5 goes to 3 and comes back as 6.
    return {mapCoordinate(p.x, m_viewportOrg.x, m_viewportExt.cx, m_windowExt.cx, m_windowOrg.x),
            mapCoordinate(p.y, m_viewportOrg.y, m_viewportExt.cy, m_windowExt.cy, m_windowOrg.y)};
}

void DeviceContext::LPtoDP(std::span<Point> points) const {
    for (Point& p : points) p = LPtoDP(p);
}

void DeviceContext::DPtoLP(std::span<Point> points) const {
    for (Point& p : points) p = DPtoLP(p);
}

Size DeviceContext::LPtoDP(Size size) const {
    if (m_mapMode != kMmAnisotropic) return size;
    return {mapCoordinate(size.cx, 0, m_windowExt.cx, m_viewportExt.cx, 0),
            mapCoordinate(size.cy, 0, m_windowExt.cy, m_viewportExt.cy, 0)};
}

Size DeviceContext::DPtoLP(Size size) const {
    if (m_mapMode != kMmAnisotropic) return size;
    return {mapCoordinate(size.cx, 0, m_viewportExt.cx, m_windowExt.cx, 0),
            mapCoordinate(size.cy, 0, m_viewportExt.cy, m_windowExt.cy, 0)};
}

Rect DeviceContext::LPtoDP(const Rect& rect) const {
    // On a mirrored axis the result has left above right, or top above bottom, so callers that
    // need a proper box normalise it.
    const Point a = LPtoDP(Point{rect.left, rect.top});
    const Point b = LPtoDP(Point{rect.right, rect.bottom});
    return {a.x, a.y, b.x, b.y};
}

Region DeviceContext::LPtoDP(const Region& region) const {
    // Tells whether both axes keep their direction. If so, bands and spans stay in order and can
    // be mapped one by one; if not, the region is rebuilt from its rectangles, which fromRects
    // takes in any order.
    const bool increasing = m_mapMode != kMmAnisotropic || ((m_viewportExt.cx > 0) == (m_windowExt.cx > 0) &&
                                                            (m_viewportExt.cy > 0) == (m_windowExt.cy > 0));
    if (!increasing) {
        std::vector<Rect> rects;
        for (const Region::Band& band : region.bands())
            for (std::uint32_t i = 0; i < band.count; i += 2)
                rects.push_back(LPtoDP(Rect{region.edges()[band.first + i], band.top,
                                            region.edges()[band.first + i + 1], band.bottom})
                                    .normalised());
        return Region::fromRects(rects);
    }
    // A whole-number scale (the views' zoom) maps without dividing: (x - origin) x scale + origin.
    const auto wholeScale = [&](std::int32_t window, std::int32_t viewport) -> std::int64_t {
        if (m_mapMode != kMmAnisotropic) return 1;
        return window > 0 && viewport > 0 && viewport % window == 0 ? viewport / window : 0;
    };
    // A window of 100 and a viewport of 300 give 3. A 0 stands for a scale that is not whole or
    // has negative extents, and sends mapX through the rounding of LPtoDP.
    const std::int64_t scaleX = wholeScale(m_windowExt.cx, m_viewportExt.cx);
    const auto mapX = [&](std::int32_t x) {
        if (scaleX == 0) return LPtoDP(Point{x, 0}).x;
        const std::int64_t mapped = (std::int64_t{x} - m_windowOrg.x) * scaleX + m_viewportOrg.x;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(mapped, INT32_MIN, INT32_MAX));
    };
    Region mapped;
    RegionBuilder builder(mapped);
    std::vector<std::int32_t> edges;
    for (const Region::Band& band : region.bands()) {
        edges.clear();
        for (std::uint32_t i = 0; i < band.count; i += 2) {
            const std::int32_t left = mapX(region.edges()[band.first + i]);
            const std::int32_t right = mapX(region.edges()[band.first + i + 1]);
            // Scaling down can round a span away or close a gap. At half size the span from 1 to 2
            // (exclusive) becomes 1 to 1 and is dropped, while 0 to 3 and 4 to 6 become 0 to 2 and
            // 2 to 3, which RegionBuilder needs as one.
            if (left >= right) continue;
            // Spans that meet once scaled down are joined.
            if (!edges.empty() && left <= edges.back())
                edges.back() = std::max(edges.back(), right);
            else
                edges.insert(edges.end(), {left, right});
        }
        // Touching bands share a coordinate, which maps to the same row for both, so no gap or
        // overlap arises between them.
        builder.addBand(LPtoDP(Point{0, band.top}).y, LPtoDP(Point{0, band.bottom}).y, edges);
    }
    return mapped;
}

PointF DeviceContext::toDevice(PointF p) const {
    if (m_mapMode != kMmAnisotropic)
        return {p.x - m_windowOrg.x + m_viewportOrg.x, p.y - m_windowOrg.y + m_viewportOrg.y};
    return {(p.x - m_windowOrg.x) * m_viewportExt.cx / m_windowExt.cx + m_viewportOrg.x,
            (p.y - m_windowOrg.y) * m_viewportExt.cy / m_windowExt.cy + m_viewportOrg.y};
}

Rect DeviceContext::limit() const {
    // Without a usable bitmap the limit is empty, which ends scans, spans and cosmetic lines
    // before a pixel row is touched; they have no test of their own for it.
    if (!m_bitmap || !isBitmap32(*m_bitmap)) return {};
    return {0, 0, m_bitmap->width(), m_bitmap->height()};
}

void DeviceContext::paintSpanColour(std::int32_t y, std::int32_t left, std::int32_t right, ColorRef colour) {
    Brush solid;
    solid.colour = colour;
    paintSpan(y, left, right, solid);
}

// The last step of the fills. The run is cut to the bitmap first, so that pointers into the row
// stay inside it, and then to the clip region.
void DeviceContext::paintSpan(std::int32_t y, std::int32_t left, std::int32_t right, const Brush& brush) {
    if (brush.kind == Brush::Kind::Hollow) return;
    const Rect bounds = limit();
    if (y < bounds.top || y >= bounds.bottom) return;
    left = std::max(left, bounds.left);
    right = std::min(right, bounds.right);
    if (left >= right) return;
    const auto paint = [&](std::int32_t, std::int32_t from, std::int32_t to) {
        std::uint32_t* row = pixelRow(*m_bitmap, y);
        if (brush.kind == Brush::Kind::Solid) {
            std::fill(row + from, row + to, pixelOf(brush.colour & 0xFFFFFF));
            return;
        }
        const std::int32_t width = brush.patternWidth;
        // Pattern pixels are picked by device position, not from the figure's corner, so
        // neighbouring fills with one brush meet without a seam. With a pattern 8 wide, column 10
        // takes pattern column 2.
        const std::uint32_t* source =
            brush.pattern.data() + static_cast<std::size_t>(positiveMod(y, brush.patternHeight)) * width;
        for (std::int32_t x = from; x < to; ++x) row[x] = source[positiveMod(x, width)] & 0xFFFFFF;
    };
    if (m_hasClip)
        m_clip.forEachSpanIn({left, y, right, y + 1}, paint);
    else
        paint(y, left, right);
}

// Steps along the longer axis one pixel at a time (Bresenham) and leaves out the end point, which
// the next line of a polyline starts with. From (0, 0) to (4, 2) it sets (0, 0), (1, 0), (2, 1)
// and (3, 1): on a tie the step across comes later. m_pen must not be null; the callers check.
void DeviceContext::cosmeticLine(Point from, Point to, ColorRef colour, bool dashed) {
    const std::span<const std::int32_t> pattern = cosmeticPattern(m_pen->style);
    dashed = dashed && !pattern.empty();
    const std::int64_t dx = std::abs(std::int64_t{to.x} - from.x);
    const std::int64_t dy = std::abs(std::int64_t{to.y} - from.y);
    const std::int64_t sx = to.x >= from.x ? 1 : -1;
    const std::int64_t sy = to.y >= from.y ? 1 : -1;
    const bool xMajor = dx >= dy;
    const std::int64_t major = xMajor ? dx : dy;
    const std::int64_t minor = xMajor ? dy : dx;
    const std::int64_t majorStart = xMajor ? from.x : from.y;
    const std::int64_t minorStart = xMajor ? from.y : from.x;
    const std::int64_t majorStep = xMajor ? sx : sy;
    const std::int64_t minorStep = xMajor ? sy : sx;
    // Only the steps whose major coordinate lies on the bitmap are walked; the minor coordinate
    // after i steps is floor((2 minor i + major - 1) / (2 major)) steps along.
    const Rect bounds = limit();
    const std::int64_t low = xMajor ? bounds.left : bounds.top;
    const std::int64_t high = xMajor ? bounds.right : bounds.bottom;  // exclusive
    std::int64_t first = 0;
    std::int64_t end = major;
    // Going left from x = 15 on a bitmap 10 wide, first is 15 - 9 = 6, which is x = 9. The cost of
    // a line thus depends on its visible columns or rows, not on its full length.
    if (majorStep > 0) {
        first = std::max(first, low - majorStart);
        end = std::min(end, high - majorStart);
    } else {
        first = std::max(first, majorStart - (high - 1));
        end = std::min(end, majorStart - low + 1);
    }
    const std::int64_t startPhase = m_dashPhase;
    // The phase moves on by the whole length, before the early return, so the dashes of the next
    // line do not depend on how much of this one is visible. That return also catches a line of
    // length 0, which would make major a zero divisor.
    if (dashed) m_dashPhase += major;
    if (first >= end) return;
    std::int64_t steps = (2 * minor * first + major - 1) / (2 * major);
    // Sets up the state that a walk from i = 0 would have reached. A positive error means the next
    // pixel lies past the half-way point, so the minor coordinate takes a step. From (0, 0) to (4,
    // 2) it is 0 at the first pixel and 4 at the second, which puts the third on row 1.
    std::int64_t error = 2 * minor * (first + 1) - major - 2 * major * steps;
    // Without a clip a pixel is set in place: a line's pixels are its cost.
    const auto plot = [&](std::int32_t x, std::int32_t y, ColorRef c) {
        if (m_hasClip) {
            paintSpanColour(y, x, x + 1, c);
            return;
        }
        if (x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom)
            pixelRow(*m_bitmap, y)[x] = pixelOf(c & 0xFFFFFF);
    };
    for (std::int64_t i = first; i < end; ++i) {
        const std::int64_t along = majorStart + majorStep * i;
        const std::int64_t across = minorStart + minorStep * steps;
        const std::int32_t x = static_cast<std::int32_t>(xMajor ? along : across);
        const std::int32_t y = static_cast<std::int32_t>(xMajor ? across : along);
        const bool on = !dashed || onAt(pattern, startPhase + i);
        if (on)
            plot(x, y, colour);
        else if (m_bkMode == kOpaque)
            plot(x, y, m_bkColour);
        if (error > 0) {
            ++steps;
            error -= 2 * major;
        }
        error += 2 * minor;
    }
}

// The pen's width in device pixels, taken from the horizontal scale alone. With extents 100 to 300
// a width of 2 becomes 6; the lower bound of 1 keeps a pen of width 0 visible and gives Stroker a
// width it can work with.
double DeviceContext::deviceWidth() const {
    const double scale =
        m_mapMode == kMmAnisotropic ? std::abs(static_cast<double>(m_viewportExt.cx) / m_windowExt.cx) : 1.0;
    return std::max(1.0, m_pen->width * scale);
}

void DeviceContext::strokeFigures(const std::vector<PathFigure>& figures) {
    if (!m_pen || (m_pen->style & kPsStyleMask) == kPsNull) return;
    if (!m_pen->geometric()) {
        for (const PathFigure& figure : figures) {
            std::vector<Point> points;
            for (const PointF& p : figure.points)
                points.push_back({static_cast<std::int32_t>(std::floor(p.x + 0.5)),
                                  static_cast<std::int32_t>(std::floor(p.y + 0.5))});
            m_dashPhase = 0;
            cosmeticPolyline(points, figure.closed);
        }
        return;
    }
    // The pieces of the whole path go into one scan, so a pixel where strokes cross is painted
    // once.
    std::vector<Figure> pieces;
    Stroker stroker(deviceWidth(), m_pen->style, pieces);
    for (const PathFigure& figure : figures) stroker.stroke(figure.points, figure.closed);
    const ColorRef colour = m_pen->colour;
    scanFigures(pieces, FillRule::NonZero, limit(),
                [&](std::int32_t y, std::int32_t l, std::int32_t r) { paintSpanColour(y, l, r, colour); });
}

void DeviceContext::fillFigures(const std::vector<PathFigure>& figures) {
    if (!m_brush) return;
    std::vector<Figure> polygons;
    for (const PathFigure& figure : figures) {
        if (!figure.ellipse) {
            polygons.push_back(figure.points);
            continue;
        }
        // The ellipse's own pixels as a staircase around their points.
        Figure right;
        Figure left;
        // The outline is put half a pixel off the points: a row with pixels 2 .. 5 gets edges at
        // 1.5 and 5.5, between which the scan finds just those pixels. The fill thus agrees with
        // ellipseSpans, which the flattened points would not guarantee.
        ellipseSpans(figure.box, [&](std::int32_t y, std::int32_t l, std::int32_t r) {
            right.push_back({r - 0.5, y - 0.5});
            right.push_back({r - 0.5, y + 0.5});
            left.push_back({l - 0.5, y - 0.5});
            left.push_back({l - 0.5, y + 0.5});
        });
        right.insert(right.end(), left.rbegin(), left.rend());
        polygons.push_back(std::move(right));
    }
    const Brush& brush = *m_brush;
    scanFigures(polygons, m_fillRule, limit(),
                [&](std::int32_t y, std::int32_t l, std::int32_t r) { paintSpan(y, l, r, brush); });
}

// Each line leaves out its last pixel, so a corner is not drawn by both its lines and the end
// point of an open polyline stays unset. m_dashPhase is not reset here; callers set it to 0 first.
void DeviceContext::cosmeticPolyline(std::span<const Point> points, bool closed) {
    if (points.empty()) return;
    const ColorRef colour = m_pen->colour;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) cosmeticLine(points[i], points[i + 1], colour, true);
    if (closed && points.size() > 1) cosmeticLine(points.back(), points.front(), colour, true);
}

bool DeviceContext::drawFigure(PathFigure figure, bool fill, bool stroke) {
    // In a path the figure is only kept, and fill and stroke are ignored: the call that paints the
    // path decides. This works without a bitmap too.
    if (m_inPath) {
        m_path.push_back(std::move(figure));
        return true;
    }
    if (!m_bitmap) return false;
    std::vector<PathFigure> figures{std::move(figure)};
    if (fill && figures.front().closed) fillFigures(figures);
    if (stroke) strokeFigures(figures);
    return true;
}

Point DeviceContext::MoveTo(std::int32_t x, std::int32_t y) {
    m_dashPhase = 0;
    // Opens a figure holding just this point, for LineTo to extend. m_current stays in logical
    // units, so a later change of the mapping applies to it as well.
    if (m_inPath)
        m_path.push_back({{toDevice({static_cast<double>(x), static_cast<double>(y)})}, false, false, {}});
    return std::exchange(m_current, Point{x, y});
}

bool DeviceContext::LineTo(std::int32_t x, std::int32_t y) {
    const Point from = m_current;
    m_current = {x, y};
    const PointF to = toDevice({static_cast<double>(x), static_cast<double>(y)});
    if (m_inPath) {
        if (m_path.empty() || m_path.back().closed || m_path.back().ellipse)
            m_path.push_back(
                {{toDevice({static_cast<double>(from.x), static_cast<double>(from.y)})}, false, false, {}});
        m_path.back().points.push_back(to);
        return true;
    }
    if (!m_bitmap || !m_pen || (m_pen->style & kPsStyleMask) == kPsNull) return m_bitmap != nullptr;
    if (!m_pen->geometric()) {
        // The phase is left running, so a chain of LineTo calls after a MoveTo shares one dash
        // pattern.
        cosmeticLine(LPtoDP(from), LPtoDP(m_current), m_pen->colour, true);
        return true;
    }
    // Each call strokes a figure of its own, so lines drawn one by one get end caps where they
    // meet; a join needs a path or Polyline.
    std::vector<PathFigure> figures{
        {{toDevice({static_cast<double>(from.x), static_cast<double>(from.y)}), to}, false, false, {}}};
    strokeFigures(figures);
    return true;
}

bool DeviceContext::Polyline(std::span<const Point> points) {
    if (points.size() < 2) return false;
    PathFigure figure;
    for (const Point& p : points)
        figure.points.push_back(toDevice({static_cast<double>(p.x), static_cast<double>(p.y)}));
    // Cosmetic lines outside a path go straight to whole pixels through LPtoDP. The other cases, a
    // path, a geometric or missing pen or no bitmap, are left to drawFigure.
    if (!m_inPath && m_pen && !m_pen->geometric() && m_bitmap) {
        if ((m_pen->style & kPsStyleMask) == kPsNull) return true;
        std::vector<Point> device(points.begin(), points.end());
        LPtoDP(device);
        m_dashPhase = 0;
        cosmeticPolyline(device, false);
        return true;
    }
    return drawFigure(std::move(figure), false, true);
}

bool DeviceContext::Polygon(std::span<const Point> points) {
    if (points.size() < 2) return false;
    PathFigure figure;
    figure.closed = true;
    for (const Point& p : points)
        figure.points.push_back(toDevice({static_cast<double>(p.x), static_cast<double>(p.y)}));
    if (!m_inPath && m_pen && !m_pen->geometric() && m_bitmap) {
        // The interior comes first, so that the outline lies on top of it.
        fillFigures({figure});
        if ((m_pen->style & kPsStyleMask) == kPsNull) return true;
        std::vector<Point> device(points.begin(), points.end());
        LPtoDP(device);
        m_dashPhase = 0;
        cosmeticPolyline(device, true);
        return true;
    }
    return drawFigure(std::move(figure), true, true);
}

bool DeviceContext::PolyBezier(std::span<const Point> points) {
    if (points.size() < 4 || (points.size() - 1) % 3 != 0) return false;
    std::vector<PointF> device;
    for (const Point& p : points)
        device.push_back(toDevice({static_cast<double>(p.x), static_cast<double>(p.y)}));
    PathFigure figure;
    figure.points.push_back(device.front());
    for (std::size_t i = 0; i + 3 < device.size(); i += 3)
        flattenCubic(device[i], device[i + 1], device[i + 2], device[i + 3], figure.points, 0);
    // In a path, curves that start where the open figure before them ends continue it, so that the
    // quarters of an ellipse make one figure.
    if (m_inPath && !m_path.empty() && !m_path.back().closed && !m_path.back().ellipse &&
        m_path.back().points.back() == figure.points.front()) {
        // The first point is skipped because the open figure already ends with it.
        m_path.back().points.insert(m_path.back().points.end(), figure.points.begin() + 1,
                                    figure.points.end());
        return true;
    }
    return drawFigure(std::move(figure), false, true);
}

namespace {

// Can turn the box inside out: a box from 0 to 3 inset by 2 runs from 2 to 1. Callers test isEmpty
// before they use the result as a box.
Rect inset(const Rect& box, std::int32_t by) {
    return {box.left + by, box.top + by, box.right - by, box.bottom - by};
}

}  // namespace

bool DeviceContext::Rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    const Rect box = LPtoDP(Rect{left, top, right, bottom}).normalised();
    if (m_inPath) {
        const PointF a = toDevice({static_cast<double>(left), static_cast<double>(top)});
        const PointF b = toDevice({static_cast<double>(right), static_cast<double>(bottom)});
        return drawFigure({{a, {b.x, a.y}, b, {a.x, b.y}}, true, false, {}}, true, true);
    }
    if (!m_bitmap) return false;
    if (box.isEmpty()) return true;
    const bool noPen = !m_pen || (m_pen->style & kPsStyleMask) == kPsNull;
    const std::int32_t penWidth = noPen ? 0 : static_cast<std::int32_t>(std::lround(deviceWidth()));
    // The brush gets the inner box and the pen works in the ring around it, so no pixel is painted
    // by both.
    const Rect inner = inset(box, penWidth);
    if (m_brush && !inner.isEmpty()) FillRgn(Region::fromRect(inner), m_brush);
    if (noPen) return true;
    if (!m_pen->geometric() && !cosmeticPattern(m_pen->style).empty()) {
        const Point corners[] = {{box.left, box.top},
                                 {box.right - 1, box.top},
                                 {box.right - 1, box.bottom - 1},
                                 {box.left, box.bottom - 1}};
        m_dashPhase = 0;
        cosmeticPolyline(corners, true);
        // A box of a single pixel has four sides of length 0, which draw nothing, so its pixel is
        // set here. In a longer box one pixel wide or high, this gives the bottom right pixel the
        // pen's colour whatever the dash.
        if (box.width() == 1 || box.height() == 1)
            paintSpanColour(box.bottom - 1, box.right - 1, box.right, m_pen->colour);
        return true;
    }
    // When the pen leaves no interior, an empty box is subtracted and the whole box painted. The
    // inside-out inner is not passed on, since boxes are normalised and it could come back as a
    // real one.
    const Region frame = Region::combine(
        Region::fromRect(box), Region::fromRect(inner.isEmpty() ? Rect{} : inner), CombineMode::Diff);
    FillRgn(frame, CreateSolidBrush(m_pen->colour));
    return true;
}

bool DeviceContext::Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    const Rect box = LPtoDP(Rect{left, top, right, bottom}).normalised();
    if (m_inPath) {
        PathFigure figure;
        figure.closed = true;
        figure.ellipse = true;
        figure.box = box;
        // In doubles: a box may span more than the 32-bit range.
        const double left = box.left;
        const double top = box.top;
        // These points serve the stroke, the box the fill. A box from 0 to 10 holds pixels 0 .. 9,
        // so the centre is 4.5 and the radius 5, reaching from -0.5 to 9.5.
        figure.points = ellipseFigure({(left + box.right - 1) / 2.0, (top + box.bottom - 1) / 2.0},
                                      (box.right - left) / 2.0, (box.bottom - top) / 2.0);
        return drawFigure(std::move(figure), true, true);
    }
    if (!m_bitmap) return false;
    if (box.isEmpty()) return true;
    const bool noPen = !m_pen || (m_pen->style & kPsStyleMask) == kPsNull;
    const std::int32_t penWidth = noPen ? 0 : static_cast<std::int32_t>(std::lround(deviceWidth()));
    const Rect inner = inset(box, penWidth);
    const Region innerRegion = inner.isEmpty() ? Region() : Region::fromEllipse(inner);
    if (m_brush) FillRgn(innerRegion, m_brush);
    if (noPen) return true;
    FillRgn(Region::combine(Region::fromEllipse(box), innerRegion, CombineMode::Diff),
            CreateSolidBrush(m_pen->colour));
    return true;
}

bool DeviceContext::SetPixelV(std::int32_t x, std::int32_t y, ColorRef colour) {
    if (!m_bitmap) return false;
    const Point p = LPtoDP(Point{x, y});
    // Sets one device pixel whatever the scale. A point off the bitmap or outside the clip is
    // passed over, and the call still gives true.
    paintSpanColour(p.y, p.x, p.x + 1, colour);
    return true;
}

bool DeviceContext::FillRect(const Rect& rect, const BrushPtr& brush) {
    if (!m_bitmap || !brush) return false;
    return FillRgn(Region::fromRect(LPtoDP(rect)), brush);
}

// The region is taken in device pixels; one in logical units has to go through LPtoDP first.
// Neither this nor FillRect looks at m_inPath, so both paint at once even while a path is open.
bool DeviceContext::FillRgn(const Region& region, const BrushPtr& brush) {
    if (!m_bitmap || !brush) return false;
    const Brush& b = *brush;
    region.forEachSpanIn(limit(),
                         [&](std::int32_t y, std::int32_t l, std::int32_t r) { paintSpan(y, l, r, b); });
    return true;
}

bool DeviceContext::FrameRgn(const Region& region, const BrushPtr& brush, std::int32_t width,
                             std::int32_t height) {
    if (!m_bitmap || !brush || width <= 0 || height <= 0) return false;
    // The region less its pixels whose neighbours within width (height) all lie inside it.
    Region inner = region;
    const auto keep = [&](std::int32_t dx, std::int32_t dy) {
        Region moved = region;
        if (moved.offset(dx, dy)) inner = Region::combine(inner, moved, CombineMode::And);
    };
    // Each distance up to width is tried, because the largest alone would jump over a hole
    // narrower than the frame. A square of 10 x 10 with width and height 1 keeps 8 x 8, so the
    // frame has 36 pixels.
    for (std::int32_t i = 1; i <= width; ++i) {
        keep(i, 0);
        keep(-i, 0);
    }
    for (std::int32_t j = 1; j <= height; ++j) {
        keep(0, j);
        keep(0, -j);
    }
    return FillRgn(Region::combine(region, inner, CombineMode::Diff), brush);
}

bool DeviceContext::BeginPath() {
    m_path.clear();
    m_inPath = true;
    m_pathDone = false;
    return true;
}

bool DeviceContext::CloseFigure() {
    if (!m_inPath || m_path.empty()) return false;
    m_path.back().closed = true;
    return true;
}

bool DeviceContext::EndPath() {
    if (!m_inPath) return false;
    m_inPath = false;
    m_pathDone = true;
    return true;
}

bool DeviceContext::StrokePath() {
    return drawPath(PathDraw::Stroke);
}

bool DeviceContext::FillPath() {
    return drawPath(PathDraw::Fill);
}

bool DeviceContext::StrokeAndFillPath() {
    return drawPath(PathDraw::FillAndStroke);
}

bool DeviceContext::drawPath(PathDraw how) {
    if (!m_pathDone || !m_bitmap) return false;
    if (how != PathDraw::Stroke) fillFigures(m_path);
    if (how != PathDraw::Fill) strokeFigures(m_path);
    // Painting uses up the path, so filling and stroking the same one takes StrokeAndFillPath.
    // Pen, brush, clip and fill rule are those selected now, while the coordinates were fixed when
    // the figures were recorded.
    m_path.clear();
    m_pathDone = false;
    return true;
}

}  // namespace kel::raster
