// Enhanced metafiles played record by record onto the raster surface. The picture is the header's
// frame at 96 dots per inch; a point goes from logical units through the world transform and the
// page's mapping to the reference device's pixels and from there to the picture's pixels. The
// surface draws in sixteenths of a pixel so that paths keep their fractions. Records that draw
// nothing of a picture (comments, raster operations, palettes) are passed over; any other record
// that is not played refuses the metafile with its name.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Metafile.h"
#include "base/TextConversion.h"
#include "imagecodec/KelImage.h"
#include "kelraster/DeviceContext.h"

namespace kel::pixedit::metafile {

namespace {

using raster::ColorRef;
using raster::Point;
using raster::PointF;

// The surface's units per picture pixel, and the farthest a point is taken off the picture.
constexpr double kSub = 16;
// At this limit a coordinate times kSub is 1,048,576, well inside int32.
constexpr double kFar = 65536;

// NaN has to be caught first, because clamp would let it through: its comparisons are all false.
// Infinities end at plus or minus kFar.
double bounded(double v) {
    return std::isnan(v) ? 0 : std::clamp(v, -kFar, kFar);
}

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The bound comes before the
// cast, which would be undefined for a value outside int32.
std::int32_t whole(double v) {
    return static_cast<std::int32_t>(std::round(bounded(v)));
}

// The record types of enhanced metafiles, by number (1 to 122); the names are for the refusal.
constexpr const char* kRecordNames[] = {nullptr,
                                        "EMR_HEADER",
                                        "EMR_POLYBEZIER",
                                        "EMR_POLYGON",
                                        "EMR_POLYLINE",
                                        "EMR_POLYBEZIERTO",
                                        "EMR_POLYLINETO",
                                        "EMR_POLYPOLYLINE",
                                        "EMR_POLYPOLYGON",
                                        "EMR_SETWINDOWEXTEX",
                                        "EMR_SETWINDOWORGEX",
                                        "EMR_SETVIEWPORTEXTEX",
                                        "EMR_SETVIEWPORTORGEX",
                                        "EMR_SETBRUSHORGEX",
                                        "EMR_EOF",
                                        "EMR_SETPIXELV",
                                        "EMR_SETMAPPERFLAGS",
                                        "EMR_SETMAPMODE",
                                        "EMR_SETBKMODE",
                                        "EMR_SETPOLYFILLMODE",
                                        "EMR_SETROP2",
                                        "EMR_SETSTRETCHBLTMODE",
                                        "EMR_SETTEXTALIGN",
                                        "EMR_SETCOLORADJUSTMENT",
                                        "EMR_SETTEXTCOLOR",
                                        "EMR_SETBKCOLOR",
                                        "EMR_OFFSETCLIPRGN",
                                        "EMR_MOVETOEX",
                                        "EMR_SETMETARGN",
                                        "EMR_EXCLUDECLIPRECT",
                                        "EMR_INTERSECTCLIPRECT",
                                        "EMR_SCALEVIEWPORTEXTEX",
                                        "EMR_SCALEWINDOWEXTEX",
                                        "EMR_SAVEDC",
                                        "EMR_RESTOREDC",
                                        "EMR_SETWORLDTRANSFORM",
                                        "EMR_MODIFYWORLDTRANSFORM",
                                        "EMR_SELECTOBJECT",
                                        "EMR_CREATEPEN",
                                        "EMR_CREATEBRUSHINDIRECT",
                                        "EMR_DELETEOBJECT",
                                        "EMR_ANGLEARC",
                                        "EMR_ELLIPSE",
                                        "EMR_RECTANGLE",
                                        "EMR_ROUNDRECT",
                                        "EMR_ARC",
                                        "EMR_CHORD",
                                        "EMR_PIE",
                                        "EMR_SELECTPALETTE",
                                        "EMR_CREATEPALETTE",
                                        "EMR_SETPALETTEENTRIES",
                                        "EMR_RESIZEPALETTE",
                                        "EMR_REALIZEPALETTE",
                                        "EMR_EXTFLOODFILL",
                                        "EMR_LINETO",
                                        "EMR_ARCTO",
                                        "EMR_POLYDRAW",
                                        "EMR_SETARCDIRECTION",
                                        "EMR_SETMITERLIMIT",
                                        "EMR_BEGINPATH",
                                        "EMR_ENDPATH",
                                        "EMR_CLOSEFIGURE",
                                        "EMR_FILLPATH",
                                        "EMR_STROKEANDFILLPATH",
                                        "EMR_STROKEPATH",
                                        "EMR_FLATTENPATH",
                                        "EMR_WIDENPATH",
                                        "EMR_SELECTCLIPPATH",
                                        "EMR_ABORTPATH",
                                        nullptr,
                                        "EMR_GDICOMMENT",
                                        "EMR_FILLRGN",
                                        "EMR_FRAMERGN",
                                        "EMR_INVERTRGN",
                                        "EMR_PAINTRGN",
                                        "EMR_EXTSELECTCLIPRGN",
                                        "EMR_BITBLT",
                                        "EMR_STRETCHBLT",
                                        "EMR_MASKBLT",
                                        "EMR_PLGBLT",
                                        "EMR_SETDIBITSTODEVICE",
                                        "EMR_STRETCHDIBITS",
                                        "EMR_EXTCREATEFONTINDIRECTW",
                                        "EMR_EXTTEXTOUTA",
                                        "EMR_EXTTEXTOUTW",
                                        "EMR_POLYBEZIER16",
                                        "EMR_POLYGON16",
                                        "EMR_POLYLINE16",
                                        "EMR_POLYBEZIERTO16",
                                        "EMR_POLYLINETO16",
                                        "EMR_POLYPOLYLINE16",
                                        "EMR_POLYPOLYGON16",
                                        "EMR_POLYDRAW16",
                                        "EMR_CREATEMONOBRUSH",
                                        "EMR_CREATEDIBPATTERNBRUSHPT",
                                        "EMR_EXTCREATEPEN",
                                        "EMR_POLYTEXTOUTA",
                                        "EMR_POLYTEXTOUTW",
                                        "EMR_SETICMMODE",
                                        "EMR_CREATECOLORSPACE",
                                        "EMR_SETCOLORSPACE",
                                        "EMR_DELETECOLORSPACE",
                                        "EMR_GLSRECORD",
                                        "EMR_GLSBOUNDEDRECORD",
                                        "EMR_PIXELFORMAT",
                                        "EMR_DRAWESCAPE",
                                        "EMR_EXTESCAPE",
                                        nullptr,
                                        "EMR_SMALLTEXTOUT",
                                        "EMR_FORCEUFIMAPPING",
                                        "EMR_NAMEDESCAPE",
                                        "EMR_COLORCORRECTPALETTE",
                                        "EMR_SETICMPROFILEA",
                                        "EMR_SETICMPROFILEW",
                                        "EMR_ALPHABLEND",
                                        "EMR_SETLAYOUT",
                                        "EMR_TRANSPARENTBLT",
                                        nullptr,
                                        "EMR_GRADIENTFILL",
                                        "EMR_SETLINKEDUFIS",
                                        "EMR_SETTEXTJUSTIFICATION",
                                        "EMR_COLORMATCHTOTARGETW",
                                        "EMR_CREATECOLORSPACEW"};

// The values are the type numbers stored at the start of a record. Each one listed has a case in
// Player::play; a number without a case ends in the refusal there, so a new record needs both an
// entry here and a case.
enum Record : std::uint32_t {
    kHeader = 1,
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExt = 9,
    kSetWindowOrg = 10,
    kSetViewportExt = 11,
    kSetViewportOrg = 12,
    kSetBrushOrg = 13,
    kEof = 14,
    kSetMapperFlags = 16,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetRop2 = 20,
    kSetStretchBltMode = 21,
    kSetTextAlign = 22,
    kSetColorAdjustment = 23,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kMoveTo = 27,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrush = 39,
    kDeleteObject = 40,
    kEllipse = 42,
    kRectangle = 43,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kSelectPalette = 48,
    kCreatePalette = 49,
    kRealizePalette = 52,
    kLineTo = 54,
    kSetArcDirection = 57,
    kSetMiterLimit = 58,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kComment = 70,
    kExtSelectClipRgn = 75,
    kStretchDiBits = 81,
    kCreateFont = 82,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kExtCreatePen = 95,
    kSetIcmMode = 98,
    kSetLayout = 115,
};

// An affine transform for row vectors: m11 and m21 make the new x, m12 and m22 the new y, and dx
// and dy are added last. The defaults leave a point where it is.
struct Xform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    PointF apply(double x, double y) const { return {x * m11 + y * m21 + dx, x * m12 + y * m22 + dy}; }
    // this, then next.
    Xform then(const Xform& next) const {
        // The order matters. Scaling by 2 and then shifting by 5 gives dx = 5 and takes x = 3 to
        // 11; shifting first gives dx = 5 * 2 = 10 and takes it to 16.
        return {m11 * next.m11 + m12 * next.m21,         m11 * next.m12 + m12 * next.m22,
                m21 * next.m11 + m22 * next.m21,         m21 * next.m12 + m22 * next.m22,
                dx * next.m11 + dy * next.m21 + next.dx, dx * next.m12 + dy * next.m22 + next.dy};
    }
};

// The width stays in logical units until selectTools, so a pen is scaled by the transform in force
// when something is drawn, not by the one in force when it was created.
struct PenSpec {
    std::uint32_t style = raster::kPsSolid;
    double width = 0;  // logical; 0 one pixel
    ColorRef colour = 0;
};

struct BrushSpec {
    bool hollow = false;
    ColorRef colour = 0xFFFFFF;
};

struct FontSpec {
    raster::LogFont logFont;
};

// An entry of the metafile's object table. The create records fill one of the three, and
// SELECTOBJECT copies whichever is present into the state.
struct Object {
    std::optional<PenSpec> pen;
    std::optional<BrushSpec> brush;
    std::optional<FontSpec> font;
};

// What SAVEDC and RESTOREDC keep, copied as a whole. The object table and the path under
// construction are members of Player instead, so a restore leaves them alone.
struct State {
    Xform world;
    int mapMode = 1;
    // The extents count only in map modes 7 and 8, while the origins apply in all modes.
    double windowOrgX = 0, windowOrgY = 0, windowExtX = 1, windowExtY = 1;
    double viewportOrgX = 0, viewportOrgY = 0, viewportExtX = 1, viewportExtY = 1;
    PenSpec pen;
    BrushSpec brush;
    FontSpec font;
    ColorRef textColour = 0;
    ColorRef bkColour = 0xFFFFFF;
    int bkMode = raster::kOpaque;
    raster::FillRule fillRule = raster::FillRule::EvenOdd;
    std::uint32_t textAlign = 0;
    // No value means no clipping, which differs from an empty region, where nothing would show.
    std::optional<raster::Region> clip;
    // Already mapped, so a later change of transform does not move the point where the next line
    // starts.
    PointF current;  // picture pixels
};

// One figure of a path or shape in picture pixels: a start, then lines and cubic curves.
struct Figure {
    // The first point is the start and has no mark, so curve is one shorter than points and
    // curve[j] belongs to points[j + 1]. A line followed by a cubic has five points and the marks
    // false, false, false, true.
    std::vector<PointF> points;
    std::vector<bool> curve;  // per point after the first: the last of a curve's three points
    bool closed = false;
};

// Reads little-endian values at byte offsets and checks the range first, so a read past the end
// throws MetafileError instead of touching foreign memory. It holds a view, not a copy, so the
// bytes have to outlive it.
class Reader {
public:
    Reader(std::span<const std::uint8_t> data) : m_data(data) {}
    std::uint32_t u32(std::size_t at) const {
        need(at, 4);
        // The lowest byte comes first: 00 01 00 00 is 256. The bytes are widened to unsigned
        // before the shift, so a top byte of 0x80 or more cannot run into a sign bit.
        return m_data[at] | (std::uint32_t{m_data[at + 1]} << 8) | (std::uint32_t{m_data[at + 2]} << 16) |
               (std::uint32_t{m_data[at + 3]} << 24);
    }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    std::int16_t i16(std::size_t at) const {
        need(at, 2);
        // The cast restores the sign: FF FF is 65535 before it and -1 after.
        return static_cast<std::int16_t>(m_data[at] | (m_data[at + 1] << 8));
    }
    float f32(std::size_t at) const {
        const std::uint32_t bits = u32(at);
        float value;
        std::memcpy(&value, &bits, 4);
        // NaN and infinity become 0, which keeps the elements of a transform read from a record
        // finite.
        return std::isfinite(value) ? value : 0.0f;
    }
    std::span<const std::uint8_t> bytes(std::size_t at, std::size_t count) const {
        need(at, count);
        return m_data.subspan(at, count);
    }
    std::size_t size() const { return m_data.size(); }

private:
    void need(std::size_t at, std::size_t count) const {
        // Compares count with what is left instead of adding it to at, since that sum could wrap
        // around. With 10 bytes, at = 8 and count = 4, only 2 are left and the read is refused.
        if (at > m_data.size() || count > m_data.size() - at) throw MetafileError(kPictureDamaged);
    }
    std::span<const std::uint8_t> m_data;
};

// Carries the drawing state from one record to the next: m_state is what the records set, m_saved
// the stack of copies, m_objects the table of tools and m_path the figures being collected. Shapes
// become Figure values in picture pixels and are painted by drawFigures. It keeps a reference to
// the picture, which has to outlive it.
class Player {
public:
    Player(raster::Bitmap32& picture, double pixelsPerDeviceX, double pixelsPerDeviceY, double frameX,
           double frameY, double deviceMmX, double deviceMmY)
        : m_picture(picture),
          m_dc(&picture),
          m_scaleX(pixelsPerDeviceX),
          m_scaleY(pixelsPerDeviceY),
          m_frameX(frameX),
          m_frameY(frameY),
          m_deviceMmX(deviceMmX),
          m_deviceMmY(deviceMmY) {
        // Sixteen window units cover one viewport pixel, so a coordinate of 24 lies 1.5 pixels
        // into the picture. The mode has to allow free extents for this to hold.
        m_dc.SetMapMode(raster::kMmAnisotropic);
        m_dc.SetWindowExt(static_cast<std::int32_t>(kSub), static_cast<std::int32_t>(kSub));
        m_dc.SetViewportExt(1, 1);
    }

    void play(const Reader& file, std::size_t at, std::uint32_t type, std::uint32_t size);

private:
    // Logical units to picture pixels.
    Xform toPicture() const {
        const State& s = m_state;
        Xform page;
        double sx = 1, sy = 1;
        // The scale is in device pixels per logical unit. In modes 2 to 6 y runs upwards, hence
        // the minus signs. With 4 device pixels to the millimetre, mode 2 gives 0.4, so 100 units
        // are 10 mm or 40 pixels.
        switch (s.mapMode) {
            case 2:
                sx = m_deviceMmX / 10, sy = -m_deviceMmY / 10;
                break;  // 0.1 mm
            case 3:
                sx = m_deviceMmX / 100, sy = -m_deviceMmY / 100;
                break;  // 0.01 mm
            case 4:
                sx = m_deviceMmX * 0.254, sy = -m_deviceMmY * 0.254;
                break;  // 0.01 inch
            case 5:
                sx = m_deviceMmX * 0.0254, sy = -m_deviceMmY * 0.0254;
                break;  // 0.001 inch
            case 6:
                sx = m_deviceMmX * 25.4 / 1440, sy = -m_deviceMmY * 25.4 / 1440;
                break;  // twips
            case 7:
            case 8:
                // A window of 1000 over a viewport of 500 gives 0.5. A window extent of 0 would
                // divide by zero, so the scale is 1 then.
                sx = s.windowExtX != 0 ? s.viewportExtX / s.windowExtX : 1;
                sy = s.windowExtY != 0 ? s.viewportExtY / s.windowExtY : 1;
                break;
            // Mode 1, and a mode number not listed above, keeps one unit to one device pixel.
            default:
                break;
        }
        page.m11 = sx;
        page.m22 = sy;
        // Chosen so that the window origin lands on the viewport origin: origin 100, scale 0.5 and
        // viewport origin 20 give dx = -30, and 100 * 0.5 - 30 is 20 again.
        page.dx = s.viewportOrgX - s.windowOrgX * sx;
        page.dy = s.viewportOrgY - s.windowOrgY * sy;
        Xform device;
        device.m11 = m_scaleX;
        device.m22 = m_scaleY;
        // Puts the frame's top left corner at pixel (0, 0) of the picture.
        device.dx = -m_frameX * m_scaleX;
        device.dy = -m_frameY * m_scaleY;
        return s.world.then(page).then(device);
    }
    PointF map(double x, double y) const { return toPicture().apply(x, y); }
    // One factor for pen widths and font heights where x and y may scale differently: the square
    // root of the area's scale, so 4 by 9 gives 6. The determinant is negative when an axis is
    // flipped, hence the absolute value.
    double lengthScale() const {
        const Xform t = toPicture();
        return std::sqrt(std::abs(t.m11 * t.m22 - t.m12 * t.m21));
    }
    // Points far off the picture are held at 65,536 pixels: what a curve is cut into and what a
    // wide pen covers stay bounded.
    static Point sub(PointF p) {
        const auto clampRound = [](double v) {
            // The bound is applied before the factor of 16, so the product fits int32. 1.5 pixels
            // become 24.
            return static_cast<std::int32_t>(std::round(bounded(v) * kSub));
        };
        return {clampRound(p.x), clampRound(p.y)};
    }

    // Reads count pairs from at on, 16-bit ones of 4 bytes if small, else 32-bit ones of 8, and
    // maps them with the transform of this moment. Callers check count against the record first,
    // which keeps the reserve in proportion to the data.
    std::vector<PointF> points(const Reader& r, std::size_t at, std::uint32_t count, bool small) const {
        std::vector<PointF> result;
        result.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (small)
                result.push_back(map(r.i16(at + i * 4), r.i16(at + i * 4 + 2)));
            else
                result.push_back(map(r.i32(at + i * 8), r.i32(at + i * 8 + 4)));
        }
        return result;
    }

    // Turns m_state into the device context's tools before something is painted. As it is all set
    // anew here, records that change, save or restore the state need not touch m_dc. The font is
    // not included; text selects it itself.
    void selectTools() {
        // The result is in sixteenths of a pixel: 10 logical units at scale 0.5 are 5 pixels or
        // 80. A negative width counts as 0.
        const double width = std::max(bounded(m_state.pen.width * lengthScale()), 0.0) * kSub;
        // A pen without the geometric flag, or narrower than 1.5 pixels, is created with width 0
        // and its bare line style. 10 units at scale 0.1 are one pixel and fall under this.
        const bool thin = (m_state.pen.style & raster::kPsGeometric) == 0 || width < 1.5 * kSub;
        const std::uint32_t style = thin ? (m_state.pen.style & raster::kPsStyleMask) : m_state.pen.style;
        m_dc.SelectObject(raster::CreatePen(style, thin ? 0 : static_cast<std::int32_t>(std::round(width)),
                                            m_state.pen.colour));
        m_dc.SelectObject(m_state.brush.hollow ? raster::HollowBrush()
                                               : raster::CreateSolidBrush(m_state.brush.colour));
        m_dc.SetPolyFillMode(m_state.fillRule);
        m_dc.SetBkMode(m_state.bkMode);
        m_dc.SetBkColor(m_state.bkColour);
        m_dc.SetTextColor(m_state.textColour);
        // A null region lifts a clip left over from an earlier drawing.
        m_dc.SelectClipRgn(m_state.clip ? &*m_state.clip : nullptr);
    }

    enum class Draw { Fill, Stroke, Both };
    // Replays the figures into one device path and then fills it, strokes it or does both. One
    // path for all figures lets the fill rule see them together, which is how an inner figure can
    // cut a hole in an outer one.
    void drawFigures(const std::vector<Figure>& figures, Draw how) {
        selectTools();
        m_dc.BeginPath();
        for (const Figure& figure : figures) {
            // A polygon record with a count of 0 gives a figure without points, which has no start
            // to move to.
            if (figure.points.empty()) continue;
            PointF last = figure.points[0];
            const Point start = sub(last);
            m_dc.MoveTo(start.x, start.y);
            // A curve's three points carry the mark on their last.
            for (std::size_t i = 1; i < figure.points.size(); ++i) {
                // curve[i + 1] is the mark of points[i + 2], so this asks whether the next three
                // points form a cubic. For start, two controls and end, i = 1 finds curve[2] set;
                // i then moves on by three in all. Points too few for a cubic are joined by lines.
                if (i + 2 < figure.points.size() && figure.curve[i + 1]) {
                    const Point curve[4] = {sub(last), sub(figure.points[i]), sub(figure.points[i + 1]),
                                            sub(figure.points[i + 2])};
                    m_dc.PolyBezier(curve);
                    last = figure.points[i + 2];
                    i += 2;
                    continue;
                }
                const Point to = sub(figure.points[i]);
                m_dc.LineTo(to.x, to.y);
                last = figure.points[i];
            }
            if (figure.closed) m_dc.CloseFigure();
        }
        m_dc.EndPath();
        if (how == Draw::Fill)
            m_dc.FillPath();
        else if (how == Draw::Stroke)
            m_dc.StrokePath();
        else
            m_dc.StrokeAndFillPath();
    }

    // Gives the figure that lines and curves should extend. If there is none, or the last one was
    // closed, a new one starts at the current point. The reference goes stale once m_path grows.
    Figure& openFigure() {
        if (m_path.empty() || m_path.back().closed) {
            m_path.push_back({{m_state.current}, {}, false});
        }
        return m_path.back();
    }
    // Inside a path the point is only collected; outside, the segment is stroked at once. The
    // current point moves in both cases, so it has to be updated after the old one was used as the
    // start.
    void lineTo(PointF to) {
        if (m_inPath) {
            Figure& figure = openFigure();
            figure.points.push_back(to);
            figure.curve.push_back(false);
        } else {
            drawFigures({Figure{{m_state.current, to}, {false}, false}}, Draw::Stroke);
        }
        m_state.current = to;
    }
    void bezierTo(const std::vector<PointF>& pts) {
        Figure figure{{m_state.current}, {}, false};
        // Collects into the open path figure, or into the local one, which is stroked at the end.
        // openFigure has to run before the loop, since it may start a figure at the current point
        // and the loop moves that.
        Figure& target = m_inPath ? openFigure() : figure;
        // Takes three points per cubic; one or two left over at the end are dropped.
        for (std::size_t i = 0; i + 2 < pts.size(); i += 3) {
            target.points.insert(target.points.end(), {pts[i], pts[i + 1], pts[i + 2]});
            target.curve.insert(target.curve.end(), {false, false, true});
            m_state.current = pts[i + 2];
        }
        if (!m_inPath) drawFigures({figure}, Draw::Stroke);
    }
    // Shapes outside a path are drawn at once; inside one they join it.
    void shape(std::vector<Figure> figures, Draw how) {
        // Inside a path how is ignored: the later record that fills, strokes or clips with the
        // path decides what is done with it.
        if (m_inPath) {
            for (Figure& f : figures) m_path.push_back(std::move(f));
            return;
        }
        drawFigures(figures, how);
    }
    static Figure polyFigure(const std::vector<PointF>& pts, bool closed) {
        Figure f;
        f.points = pts;
        // Without the test for empty, size() - 1 would wrap around to a huge count.
        f.curve.assign(pts.empty() ? 0 : pts.size() - 1, false);
        f.closed = closed;
        return f;
    }
    static Figure bezierFigure(const std::vector<PointF>& pts) {
        Figure f;
        if (pts.empty()) return f;
        f.points = pts;
        // After the start, each third point ends a cubic: seven points give marks at points 3 and
        // 6.
        for (std::size_t i = 1; i < pts.size(); ++i) f.curve.push_back(i % 3 == 0);
        return f;
    }
    // An ellipse (or its arc from one angle to another, counter-clockwise in logical units) inside
    // a logical box, as cubic curves.
    Figure arcFigure(double left, double top, double right, double bottom, double from, double sweep) const {
        // Splits the sweep into equal cubics and works in logical units, mapping the points only
        // at the end, so the curve follows a rotation or shear in the transform. The minus before
        // the sine makes angles grow counter-clockwise where y runs down.
        const double cx = (left + right) / 2, cy = (top + bottom) / 2;
        const double rx = (right - left) / 2, ry = (bottom - top) / 2;
        // No part exceeds a quarter turn, where one cubic stays close to the arc: a full turn
        // takes 4 parts, 200 degrees take 3 of 66.7. At least one part keeps the division below
        // valid for a sweep of 0.
        const int parts = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (M_PI / 2))));
        const double step = sweep / parts;
        // Length of the control arms as a fraction of the radius; for a quarter turn it is 0.5523.
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        Figure f;
        auto at = [&](double a) { return std::pair{cx + rx * std::cos(a), cy - ry * std::sin(a)}; };
        auto [x0, y0] = at(from);
        f.points.push_back(map(x0, y0));
        for (int i = 0; i < parts; ++i) {
            const double a0 = from + step * i, a1 = a0 + step;
            const auto [ax, ay] = at(a0);
            const auto [bx, by] = at(a1);
            // The controls lie on the tangents at both ends, ahead of the first end and behind the
            // second, so neighbouring parts join without a kink.
            const double c1x = ax - k * rx * std::sin(a0), c1y = ay - k * ry * std::cos(a0);
            const double c2x = bx + k * rx * std::sin(a1), c2y = by + k * ry * std::cos(a1);
            f.points.insert(f.points.end(), {map(c1x, c1y), map(c2x, c2y), map(bx, by)});
            f.curve.insert(f.curve.end(), {false, false, true});
        }
        return f;
    }

    raster::Region pathRegion(const std::vector<Figure>& figures);
    void combineClip(const raster::Region& region, raster::CombineMode mode) {
        if (mode == raster::CombineMode::Copy) {
            m_state.clip = region;
            return;
        }
        // With no clip set, the whole picture stands in for it, so excluding a box leaves the
        // picture minus that box. Copy needs no old clip and has returned by now.
        const raster::Region whole = raster::Region::fromRect({0, 0, m_picture.width(), m_picture.height()});
        m_state.clip = raster::Region::combine(m_state.clip ? *m_state.clip : whole, region, mode);
    }
    raster::Region boxRegion(double left, double top, double right, double bottom) const {
        // A mapping can flip an axis, so the corners are sorted after mapping, not before.
        const PointF a = map(left, top), b = map(right, bottom);
        return raster::Region::fromRect({whole(std::min(a.x, b.x)), whole(std::min(a.y, b.y)),
                                         whole(std::max(a.x, b.x)), whole(std::max(a.y, b.y))});
    }
    void text(const Reader& r, std::size_t at, std::uint32_t size);
    void stretchDibits(const Reader& r, std::size_t at);

    raster::Bitmap32& m_picture;
    raster::DeviceContext m_dc;
    // Despite their names, m_deviceMmX and m_deviceMmY hold device pixels per millimetre, as
    // drawEnhanced passes them in. The frame's corner is in device pixels, the scales in picture
    // pixels per device pixel.
    double m_scaleX, m_scaleY, m_frameX, m_frameY, m_deviceMmX, m_deviceMmY;
    State m_state;
    // The newest copy is at the back.
    std::vector<State> m_saved;
    // Keyed by the handles that the metafile's own records give. Creating an object under a handle
    // in use replaces the old one.
    std::map<std::uint32_t, Object> m_objects;
    // True only between BEGINPATH and ENDPATH or ABORTPATH. After ENDPATH the figures stay in
    // m_path for the record that consumes them.
    bool m_inPath = false;
    std::vector<Figure> m_path;
};

// The filled path's pixels as a region (the clip of SELECTCLIPPATH).
raster::Region Player::pathRegion(const std::vector<Figure>& figures) {
    // Fills the path into an empty picture of the same size and reads the touched pixels back.
    // m_dc and m_state are swapped for the time of the drawing, because drawFigures works on those
    // members, and put back afterwards.
    raster::Bitmap32 mask;
    if (!raster::createBitmap32(mask, m_picture.width(), m_picture.height(), 0)) throw std::bad_alloc();
    raster::DeviceContext saved = m_dc;
    m_dc = raster::DeviceContext(&mask);
    m_dc.SetMapMode(raster::kMmAnisotropic);
    m_dc.SetWindowExt(static_cast<std::int32_t>(kSub), static_cast<std::int32_t>(kSub));
    m_dc.SetViewportExt(1, 1);
    const State state = m_state;
    // White on a background of 0 makes filled pixels recognisable whatever the current brush is,
    // even a hollow one. The clip is lifted here because combineClip brings in the current one
    // itself.
    m_state.brush = {false, 0xFFFFFF};
    m_state.clip.reset();
    drawFigures(figures, Draw::Fill);
    m_state = state;
    m_dc = saved;
    std::vector<raster::Span> spans;
    for (std::int32_t y = 0; y < mask.height(); ++y) {
        const std::uint32_t* row = raster::pixelRow(mask, y);
        for (std::int32_t x = 0; x < mask.width();) {
            // Gathers runs of filled pixels. A row of 0, 0, 1, 1, 0 gives one span from 2 to 4,
            // the right end being the first pixel outside.
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const std::int32_t left = x;
            while (x < mask.width() && row[x] != 0) ++x;
            spans.push_back({y, left, x});
        }
    }
    return raster::Region::fromSpans(spans);
}

// Draws one run of UTF-16 text with the current font. The height is scaled to the picture, the
// text is measured in that font, and the reference point is moved as the alignment asks before the
// text is put out.
void Player::text(const Reader& r, std::size_t at, std::uint32_t size) {
    // The reference point, the characters' count and where they are (from the record's start).
    const double x = r.i32(at + 36), y = r.i32(at + 40);
    const std::uint32_t count = r.u32(at + 44);
    const std::uint32_t offset = r.u32(at + 48);
    if (count == 0) return;
    // A character takes 2 bytes, so a record of 100 bytes cannot hold more than 50. The read below
    // checks the exact place as well.
    if (count > size / 2) throw MetafileError(kPictureDamaged);
    const std::span<const std::uint8_t> units = r.bytes(at + offset, std::size_t{count} * 2);
    const std::string utf8 = base::toUtf8(
        std::string_view(reinterpret_cast<const char*>(units.data()), units.size()), base::Charset::Utf16LE);
    raster::LogFont font = m_state.font.logFont;
    // Glyphs of more than a few thousand pixels show nothing more of a picture.
    font.lfHeight = static_cast<std::int32_t>(
        std::clamp(bounded(std::round(font.lfHeight * lengthScale())), -4096.0, 4096.0));
    // A small scale can round the height to 0, which in a LOGFONT asks for a default size; -1
    // keeps tiny text tiny.
    if (font.lfHeight == 0) font.lfHeight = -1;
    const raster::FontPtr made = raster::CreateFontIndirect(font);
    // Without a font this text is left out and the rest of the picture still plays.
    if (!made) return;
    selectTools();
    m_dc.SelectObject(made);
    raster::Size extent;
    m_dc.GetTextExtentPoint32(utf8, extent);
    const raster::FontMetrics metrics = raster::GetFontMetrics(*made);
    PointF p = map(x, y);
    const std::uint32_t align = m_state.textAlign;
    // Bit 2 alone is right-aligned and 6 is centred. As 6 contains 2, it has to be tested first.
    // With an extent of 40, x = 100 becomes 60 for right and 80 for centred.
    if ((align & 6) == 6)
        p.x -= extent.cx / 2.0;
    else if (align & 2)
        p.x -= extent.cx;
    // The same pattern for y: 24 is the baseline and contains 8, the bottom. Without these bits
    // the point is the top of the text.
    if ((align & 24) == 24)
        p.y -= metrics.ascent;
    else if (align & 8)
        p.y -= extent.cy;
    const Point at16 = sub(p);
    m_dc.TextOut(at16.x, at16.y, utf8);
}

// Decodes the bitmap in the record, scales the requested part to its mapped size by picking the
// nearest source pixel, and copies that onto the picture. Offsets inside the record count from its
// start, so at is added to them.
void Player::stretchDibits(const Reader& r, std::size_t at) {
    const double xDest = r.i32(at + 24), yDest = r.i32(at + 28);
    const std::int32_t xSrc = r.i32(at + 32), ySrc = r.i32(at + 36);
    const std::int32_t cxSrc = r.i32(at + 40), cySrc = r.i32(at + 44);
    const std::uint32_t offBmi = r.u32(at + 48), cbBmi = r.u32(at + 52);
    const std::uint32_t offBits = r.u32(at + 56), cbBits = r.u32(at + 60);
    const double cxDest = r.i32(at + 72), cyDest = r.i32(at + 76);
    if (cbBmi == 0 || cxSrc <= 0 || cySrc <= 0) return;
    std::vector<std::uint8_t> dib;
    const auto header = r.bytes(at + offBmi, cbBmi);
    const auto bits = r.bytes(at + offBits, cbBits);
    // The header and the pixels may lie apart in the record, while the decoder takes them as one
    // run.
    dib.insert(dib.end(), header.begin(), header.end());
    dib.insert(dib.end(), bits.begin(), bits.end());
    imagecodec::KelImage image(24, 0, 0);
    try {
        image.decode(imagecodec::KelImageCodec::Dib, dib, {});
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw MetafileError(kPictureDamaged);
    }
    const std::int64_t width = image.width(), height = image.height();
    if (width == 0 || height == 0) return;
    // A bottom-up bitmap counts its source rows from the bottom.
    const bool bottomUp = r.i32(at + offBmi + 8) > 0;
    // Turns the source row into one counted from the top: height 100, ySrc 10 and cySrc 20 give
    // 70, so rows 70 to 89 are read.
    const std::int64_t top = bottomUp ? height - ySrc - cySrc : ySrc;
    const PointF a = map(xDest, yDest), b = map(xDest + cxDest, yDest + cyDest);
    const std::int32_t left = whole(std::min(a.x, b.x));
    const std::int32_t right = whole(std::max(a.x, b.x));
    const std::int32_t upper = whole(std::min(a.y, b.y));
    const std::int32_t lower = whole(std::max(a.y, b.y));
    // Only what lands on the picture is made.
    const std::int32_t x0 = std::max(left, 0), x1 = std::min(right, m_picture.width());
    const std::int32_t y0 = std::max(upper, 0), y1 = std::min(lower, m_picture.height());
    if (x0 >= x1 || y0 >= y1) return;
    raster::Bitmap32 scaled;
    if (!raster::createBitmap32(scaled, x1 - x0, y1 - y0)) throw std::bad_alloc();
    // The sorted edges have lost the direction, so it is taken from the mapped corners and undone
    // while sampling.
    const bool mirroredX = b.x < a.x, mirroredY = b.y < a.y;
    const std::span<const std::uint32_t> pixels = image.pixels();
    const std::span<const std::uint32_t> table = image.palette();
    for (std::int32_t y = y0; y < y1; ++y) {
        // Samples at pixel centres. Four target rows over eight source rows read 0.125 * 8 = row 1
        // first and 0.875 * 8 = row 7 last. The divisor is not 0, since an empty target has
        // returned above.
        double v = (y + 0.5 - upper) / (lower - upper);
        if (mirroredY) v = 1 - v;
        // A source rectangle that reaches beyond the bitmap repeats its edge rows.
        const std::int64_t sy =
            std::clamp<std::int64_t>(top + static_cast<std::int64_t>(v * cySrc), 0, height - 1);
        std::uint32_t* row = raster::pixelRow(scaled, y - y0);
        for (std::int32_t x = x0; x < x1; ++x) {
            double u = (x + 0.5 - left) / (right - left);
            if (mirroredX) u = 1 - u;
            const std::int64_t sx =
                std::clamp<std::int64_t>(xSrc + static_cast<std::int64_t>(u * cxSrc), 0, width - 1);
            std::uint32_t value = pixels[static_cast<std::size_t>(sy * width + sx)];
            // With a palette the value is an index, and one past the table's end turns black.
            // Without a palette it is the colour itself.
            if (!table.empty()) value = value < table.size() ? table[value] : 0;
            row[x - x0] = value & 0xFFFFFF;
        }
    }
    // Needed here for the clip region it selects.
    selectTools();
    m_dc.BitBlt(x0, y0, x1 - x0, y1 - y0, scaled, 0, 0);
}

// Carries out one record. at is its start and the reader ends where the record ends; type and size
// fill its first 8 bytes, so the first field is at + 8. Cases return when done, and what reaches
// the end of the switch is refused with an exception.
void Player::play(const Reader& r, std::size_t at, std::uint32_t type, std::uint32_t size) {
    // Reads a count and checks it against the record: 100 bytes hold at most 12 points of 8 bytes.
    // The fixed fields are not taken off, so this is a coarse limit that keeps allocations small;
    // the reader still checks each value read.
    const auto count = [&](std::size_t where, std::size_t pointBytes) {
        const std::uint32_t n = r.u32(at + where);
        if (n > size / pointBytes) throw MetafileError(kPictureDamaged);
        return n;
    };
    const auto colour = [&](std::size_t where) {
        // The top byte is dropped, leaving the three colour bytes.
        return static_cast<ColorRef>(r.u32(at + where) & 0xFFFFFF);
    };
    switch (type) {
        // drawEnhanced has read the header before playing starts and leaves its loop after kEof,
        // so neither needs anything here.
        case kHeader:
        case kEof:
        case kSetBrushOrg:
        case kSetMapperFlags:
        case kSetRop2:
        case kSetStretchBltMode:
        case kSetColorAdjustment:
        case kSelectPalette:
        case kCreatePalette:
        case kRealizePalette:
        case kSetArcDirection:
        case kSetMiterLimit:
        case kComment:
        case kSetIcmMode:
        case kSetLayout:
            return;
        case kSetMapMode:
            // Stored unchecked; toPicture treats an unknown mode as one unit to one pixel.
            m_state.mapMode = static_cast<int>(r.u32(at + 8));
            return;
        case kSetWindowExt:
            m_state.windowExtX = r.i32(at + 8), m_state.windowExtY = r.i32(at + 12);
            return;
        case kSetWindowOrg:
            m_state.windowOrgX = r.i32(at + 8), m_state.windowOrgY = r.i32(at + 12);
            return;
        case kSetViewportExt:
            m_state.viewportExtX = r.i32(at + 8), m_state.viewportExtY = r.i32(at + 12);
            return;
        case kSetViewportOrg:
            m_state.viewportOrgX = r.i32(at + 8), m_state.viewportOrgY = r.i32(at + 12);
            return;
        case kSetBkMode:
            m_state.bkMode = r.u32(at + 8) == 1 ? raster::kTransparent : raster::kOpaque;
            return;
        case kSetPolyFillMode:
            m_state.fillRule = r.u32(at + 8) == 2 ? raster::FillRule::NonZero : raster::FillRule::EvenOdd;
            return;
        case kSetTextAlign:
            m_state.textAlign = r.u32(at + 8);
            return;
        case kSetTextColor:
            m_state.textColour = colour(8);
            return;
        case kSetBkColor:
            m_state.bkColour = colour(8);
            return;
        case kSaveDc:
            m_saved.push_back(m_state);
            return;
        case kRestoreDc: {
            const std::int32_t relative = r.i32(at + 8);
            // Only negative numbers are followed, -1 being the newest copy. Zero, positive numbers
            // and those reaching below the stack's bottom change nothing. Negating in 64 bits is
            // needed for the lowest int32, whose opposite does not fit 32 bits.
            if (relative >= 0 ||
                static_cast<std::size_t>(-static_cast<std::int64_t>(relative)) > m_saved.size())
                return;
            // Cuts the stack so that the wanted copy is last: with three saved and -2, the size
            // becomes 2, the second copy is restored and one stays. The negative number is added
            // as an unsigned value that wraps around to the right size.
            m_saved.resize(m_saved.size() + static_cast<std::size_t>(relative) + 1);
            m_state = m_saved.back();
            m_saved.pop_back();
            return;
        }
        case kSetWorldTransform:
        case kModifyWorldTransform: {
            const Xform x{r.f32(at + 8),  r.f32(at + 12), r.f32(at + 16),
                          r.f32(at + 20), r.f32(at + 24), r.f32(at + 28)};
            // Setting is treated as mode 4, replace. Mode 1 resets, 2 applies the new transform
            // before the old and 3 after it. With an old shift of 5 and a new scale of 2, x = 3
            // goes to 11 in mode 2 and to 16 in mode 3.
            const std::uint32_t mode = type == kSetWorldTransform ? 4 : r.u32(at + 32);
            if (mode == 1)
                m_state.world = Xform{};
            else if (mode == 2)
                m_state.world = x.then(m_state.world);
            else if (mode == 3)
                m_state.world = m_state.world.then(x);
            else if (mode == 4)
                m_state.world = x;
            return;
        }
        case kCreatePen: {
            Object object;
            // The mask keeps only the line style, so selectTools finds no geometric flag and
            // treats the pen as thin.
            object.pen = PenSpec{r.u32(at + 12) & 0xF, static_cast<double>(r.i32(at + 16)), colour(24)};
            m_objects[r.u32(at + 8)] = object;
            return;
        }
        case kExtCreatePen: {
            Object object;
            std::uint32_t style = r.u32(at + 28);
            // A pen drawn with a hollow brush draws nothing.
            if (r.u32(at + 36) == 1) style = (style & ~raster::kPsStyleMask) | raster::kPsNull;
            // Line styles beyond the inside-frame one are drawn solid; the other style bits, such
            // as the geometric flag, stay.
            if ((style & raster::kPsStyleMask) > raster::kPsInsideFrame) style &= ~raster::kPsStyleMask;
            object.pen = PenSpec{style, static_cast<double>(r.u32(at + 32)), colour(40)};
            m_objects[r.u32(at + 8)] = object;
            return;
        }
        case kCreateBrush: {
            Object object;
            // Style 1 is hollow; other styles are painted as a solid brush of the given colour.
            object.brush = BrushSpec{r.u32(at + 12) == 1, colour(16)};
            m_objects[r.u32(at + 8)] = object;
            return;
        }
        case kCreateFont: {
            Object object;
            FontSpec font;
            // Kept in logical units; text scales it when drawing.
            font.logFont.lfHeight = r.i32(at + 12);
            font.logFont.lfWidth = r.i32(at + 16);
            font.logFont.lfEscapement = r.i32(at + 20);
            font.logFont.lfOrientation = r.i32(at + 24);
            font.logFont.lfWeight = r.i32(at + 28);
            const auto flags = r.bytes(at + 32, 8);
            font.logFont.lfItalic = flags[0];
            font.logFont.lfUnderline = flags[1];
            font.logFont.lfStrikeOut = flags[2];
            font.logFont.lfCharSet = flags[3];
            const auto face = r.bytes(at + 40, 64);
            // Reads at most 31 UTF-16 units and stops at a zero. Units outside ASCII become
            // question marks, so such a face name is not matched exactly.
            for (std::size_t i = 0; i < 31; ++i) {
                const std::uint32_t c = face[i * 2] | (face[i * 2 + 1] << 8);
                if (c == 0) break;
                font.logFont.lfFaceName[i] = c < 0x80 ? static_cast<char>(c) : '?';
            }
            object.font = font;
            m_objects[r.u32(at + 8)] = object;
            return;
        }
        case kSelectObject: {
            const std::uint32_t handle = r.u32(at + 8);
            // The top bit marks a stock object, which is built in and has no entry in m_objects.
            if (handle & 0x80000000u) {
                switch (handle & 0x7FFFFFFF) {
                    case 0:
                        m_state.brush = {false, 0xFFFFFF};
                        break;
                    case 1:
                        m_state.brush = {false, 0xC0C0C0};
                        break;
                    case 2:
                        m_state.brush = {false, 0x808080};
                        break;
                    case 3:
                        m_state.brush = {false, 0x404040};
                        break;
                    case 4:
                        m_state.brush = {false, 0};
                        break;
                    case 5:
                        m_state.brush = {true, 0};
                        break;
                    case 6:
                        m_state.pen = {raster::kPsSolid, 0, 0xFFFFFF};
                        break;
                    case 7:
                        m_state.pen = {raster::kPsSolid, 0, 0};
                        break;
                    case 8:
                        m_state.pen = {raster::kPsNull, 0, 0};
                        break;
                    // The remaining stock numbers put the default font back and leave pen and
                    // brush as they are.
                    default:
                        m_state.font = FontSpec{};
                        break;
                }
                return;
            }
            const auto found = m_objects.find(handle);
            // An unknown handle leaves the current tools in place.
            if (found == m_objects.end()) return;
            if (found->second.pen) m_state.pen = *found->second.pen;
            if (found->second.brush) m_state.brush = *found->second.brush;
            if (found->second.font) m_state.font = *found->second.font;
            return;
        }
        case kDeleteObject:
            // The state holds copies of selected tools, so deleting a selected object does not
            // change what is drawn next.
            m_objects.erase(r.u32(at + 8));
            return;
        case kMoveTo:
            m_state.current = map(r.i32(at + 8), r.i32(at + 12));
            // Within a path a move begins a new figure, so the lines that follow are not joined to
            // the previous one.
            if (m_inPath) m_path.push_back({{m_state.current}, {}, false});
            return;
        case kLineTo:
            lineTo(map(r.i32(at + 8), r.i32(at + 12)));
            return;
        case kPolyBezierTo:
        case kPolyBezierTo16: {
            const bool small = type == kPolyBezierTo16;
            // The count is at offset 24 and the points follow from 28, in the 16-bit and the
            // 32-bit form alike; the other point list cases share this layout.
            bezierTo(points(r, at + 28, count(24, small ? 4 : 8), small));
            return;
        }
        case kPolylineTo:
        case kPolylineTo16: {
            const bool small = type == kPolylineTo16;
            for (const PointF& p : points(r, at + 28, count(24, small ? 4 : 8), small)) lineTo(p);
            return;
        }
        case kPolyBezier:
        case kPolyBezier16: {
            const bool small = type == kPolyBezier16;
            shape({bezierFigure(points(r, at + 28, count(24, small ? 4 : 8), small))}, Draw::Stroke);
            return;
        }
        case kPolygon:
        case kPolygon16:
        case kPolyline:
        case kPolyline16: {
            const bool small = type == kPolygon16 || type == kPolyline16;
            const bool closed = type == kPolygon || type == kPolygon16;
            shape({polyFigure(points(r, at + 28, count(24, small ? 4 : 8), small), closed)},
                  closed ? Draw::Both : Draw::Stroke);
            return;
        }
        case kPolyPolygon:
        case kPolyPolygon16:
        case kPolyPolyline:
        case kPolyPolyline16: {
            const bool small = type == kPolyPolygon16 || type == kPolyPolyline16;
            const bool closed = type == kPolyPolygon || type == kPolyPolygon16;
            // Two counts come first, figures and then points, followed by the length of each
            // figure and then all points in one run. With two figures the points start at offset
            // 32 + 2 * 4 = 40.
            const std::uint32_t polys = count(24, 4);
            const std::uint32_t total = count(28, small ? 4 : 8);
            std::vector<Figure> figures;
            std::size_t pointAt = at + 32 + std::size_t{polys} * 4;
            std::uint64_t used = 0;
            for (std::uint32_t i = 0; i < polys; ++i) {
                const std::uint32_t n = r.u32(at + 32 + std::size_t{i} * 4);
                // Summed in 64 bits so that large lengths cannot wrap, and checked before the
                // points are read, since that call reserves memory for n of them.
                used += n;
                if (used > total) throw MetafileError(kPictureDamaged);
                figures.push_back(polyFigure(points(r, pointAt, n, small), closed));
                pointAt += std::size_t{n} * (small ? 4 : 8);
            }
            shape(std::move(figures), closed ? Draw::Both : Draw::Stroke);
            return;
        }
        case kRectangle: {
            const double l = r.i32(at + 8), t = r.i32(at + 12), rr = r.i32(at + 16), b = r.i32(at + 20);
            // All four corners are mapped, so a rotated transform gives a rotated rectangle.
            shape({polyFigure({map(l, t), map(rr, t), map(rr, b), map(l, b)}, true)}, Draw::Both);
            return;
        }
        case kEllipse: {
            Figure f = arcFigure(r.i32(at + 8), r.i32(at + 12), r.i32(at + 16), r.i32(at + 20), 0, 2 * M_PI);
            // Closing makes the stroke join at the start instead of leaving two line ends there.
            f.closed = true;
            shape({f}, Draw::Both);
            return;
        }
        case kArc:
        case kChord:
        case kPie: {
            const double l = r.i32(at + 8), t = r.i32(at + 12), rr = r.i32(at + 16), b = r.i32(at + 20);
            const double cx = (l + rr) / 2, cy = (t + b) / 2;
            // A box without width or height would divide by zero in the angles below.
            const double rx = std::max((rr - l) / 2, 1e-9), ry = std::max((b - t) / 2, 1e-9);
            // The two given points set directions from the centre, not ends on the curve. Dividing
            // by the radii measures the angle as on a circle, the way arcFigure uses it. In a box
            // 20 by 10 at (0, 0), the point (20, 5) gives 0 and (10, 0) gives a quarter turn.
            const double from = std::atan2(-(r.i32(at + 28) - cy) / ry, (r.i32(at + 24) - cx) / rx);
            double to = std::atan2(-(r.i32(at + 36) - cy) / ry, (r.i32(at + 32) - cx) / rx);
            // Makes the sweep positive: from a quarter turn to 0 becomes three quarters of a turn.
            // Equal directions give the full ellipse.
            if (to <= from) to += 2 * M_PI;
            Figure f = arcFigure(l, t, rr, b, from, to - from);
            // A pie gets a line to the centre, and closing adds the one back to the start. A chord
            // is closed straight from end to start, and an arc stays open.
            if (type == kPie) {
                f.points.push_back(map(cx, cy));
                f.curve.push_back(false);
            }
            f.closed = type != kArc;
            shape({f}, type == kArc ? Draw::Stroke : Draw::Both);
            return;
        }
        case kBeginPath:
            m_inPath = true;
            // Figures of an earlier path that was not used up must not mix with the new one.
            m_path.clear();
            return;
        case kEndPath:
            // The figures are kept, because the record that fills, strokes or clips comes after
            // this one.
            m_inPath = false;
            return;
        case kAbortPath:
            m_inPath = false;
            m_path.clear();
            return;
        case kCloseFigure:
            if (!m_path.empty() && !m_path.back().closed) {
                m_path.back().closed = true;
                // Drawing goes on from the figure's start. As the figure is now closed, the next
                // line opens a new one there.
                m_state.current = m_path.back().points.front();
            }
            return;
        case kFillPath:
        case kStrokePath:
        case kStrokeAndFillPath:
            // The points were mapped when they were collected, so a transform set since then does
            // not move them. Pen, brush, fill rule and clip are those of this moment.
            drawFigures(m_path, type == kFillPath     ? Draw::Fill
                                : type == kStrokePath ? Draw::Stroke
                                                      : Draw::Both);
            m_path.clear();
            return;
        case kSelectClipPath: {
            const std::uint32_t mode = r.u32(at + 8);
            // The number is cast straight to CombineMode, so one outside 1 to 5 must be kept away.
            // The path is used up either way.
            if (mode >= 1 && mode <= 5)
                combineClip(pathRegion(m_path), static_cast<raster::CombineMode>(mode));
            m_path.clear();
            return;
        }
        case kIntersectClipRect:
        case kExcludeClipRect:
            combineClip(boxRegion(r.i32(at + 8), r.i32(at + 12), r.i32(at + 16), r.i32(at + 20)),
                        type == kIntersectClipRect ? raster::CombineMode::And : raster::CombineMode::Diff);
            return;
        case kExtSelectClipRgn: {
            const std::uint32_t bytes = r.u32(at + 8);
            const std::uint32_t mode = r.u32(at + 12);
            if (mode < 1 || mode > 5) return;
            if (bytes == 0) {
                // Mode 5 without a region removes the clip; the other modes have nothing to
                // combine and leave it.
                if (mode == 5) m_state.clip.reset();
                return;
            }
            // The region's rectangles are in the reference device's pixels.
            const std::uint32_t rects = r.u32(at + 16 + 8);
            // A rectangle takes 16 bytes, so 64 bytes of region data allow a count of 4 at most.
            // This comes before the loop so that a wrong count fails early.
            if (rects > bytes / 16) throw MetafileError(kPictureDamaged);
            std::vector<raster::Rect> boxes;
            for (std::uint32_t i = 0; i < rects; ++i) {
                const std::size_t p = at + 16 + 32 + std::size_t{i} * 16;
                const auto px = [&](std::int32_t v, double scale, double frame) {
                    // The world transform and page mapping are left out, as these are device
                    // pixels already: with the frame at 10 and scale 0.5, 30 becomes 10. Clamping
                    // before the cast keeps the value inside int32.
                    return static_cast<std::int32_t>(std::clamp(std::round((v - frame) * scale), -1e9, 1e9));
                };
                boxes.push_back({px(r.i32(p), m_scaleX, m_frameX), px(r.i32(p + 4), m_scaleY, m_frameY),
                                 px(r.i32(p + 8), m_scaleX, m_frameX),
                                 px(r.i32(p + 12), m_scaleY, m_frameY)});
            }
            combineClip(raster::Region::fromRects(boxes), static_cast<raster::CombineMode>(mode));
            return;
        }
        case kExtTextOutW:
            text(r, at, size);
            return;
        case kStretchDiBits:
            stretchDibits(r, at);
            return;
        default:
            break;
    }
    // Type 15 is reported as EMR_SETPIXELV. A number past the table, or one of its gaps, is
    // reported as a bare number.
    const char* name = type < std::size(kRecordNames) ? kRecordNames[type] : nullptr;
    throw MetafileError(std::string("The metafile holds a record that is not drawn: ") +
                        (name ? name : "type " + std::to_string(type)) + ".");
}

}  // namespace

// Tells an enhanced metafile by its first record's type and the signature at offset 40. The length
// test has to come first: it covers the four bytes compared there and keeps the reader from
// throwing on short data.
bool isEnhanced(std::span<const std::uint8_t> data) {
    return data.size() >= 44 && Reader(data).u32(0) == kHeader &&
           std::memcmp(data.data() + 40, " EMF", 4) == 0;
}

// Reads the header, sizes a white picture from its frame and plays the records onto it in file
// order. Damaged data, an oversized picture or a record that cannot be drawn throws, so a picture
// is returned only if no record was refused.
raster::Bitmap32 drawEnhanced(std::span<const std::uint8_t> data) {
    const Reader r(data);
    // The last header field read below, at offset 84, ends at byte 88.
    if (data.size() < 88) throw MetafileError(kPictureDamaged);
    // The frame in hundredths of a millimetre, the reference device in pixels and millimetres.
    const double frameLeft = r.i32(24), frameTop = r.i32(28), frameRight = r.i32(32), frameBottom = r.i32(36);
    const double devicePixelsX = r.i32(72), devicePixelsY = r.i32(76);
    const double deviceMmX = r.i32(80), deviceMmY = r.i32(84);
    // These values are divisors or sizes further down, so zero, negative and reversed ones are
    // refused here.
    if (devicePixelsX <= 0 || devicePixelsY <= 0 || deviceMmX <= 0 || deviceMmY <= 0 ||
        frameRight <= frameLeft || frameBottom <= frameTop)
        throw MetafileError(kPictureDamaged);
    // 2540 hundredths of a millimetre make an inch: a frame 10000 wide gives 377.95, rounded to
    // 378 pixels.
    const double width = std::round((frameRight - frameLeft) * 96 / 2540);
    const double height = std::round((frameBottom - frameTop) * 96 / 2540);
    if (width < 1 || height < 1) throw MetafileError(kPictureDamaged);
    // The limit is 16,777,216 pixels, so 4096 by 4096 still passes. The product is taken in double
    // and cannot overflow.
    if (width * height > double(std::uint64_t{1} << 24)) throw MetafileError(kPictureTooLarge);
    raster::Bitmap32 picture;
    if (!raster::createBitmap32(picture, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                0xFFFFFF))
        throw std::bad_alloc();
    // Device pixels per millimetre, and picture pixels per device pixel.
    const double perMmX = devicePixelsX / deviceMmX, perMmY = devicePixelsY / deviceMmY;
    const double frameX = frameLeft / 100 * perMmX, frameY = frameTop / 100 * perMmY;
    // Uses the rounded width, so the frame fills the picture exactly. A device of 1000 pixels over
    // 250 mm has 4 per mm; a frame of 100 mm is 400 of them, and 378 / 400 gives 0.945.
    const double scaleX = width / ((frameRight - frameLeft) / 100 * perMmX);
    const double scaleY = height / ((frameBottom - frameTop) / 100 * perMmY);
    Player player(picture, scaleX, scaleY, frameX, frameY, perMmX, perMmY);
    // Needs room for type and size, so fewer than 8 bytes at the end are ignored. Data that stops
    // without an end record still gives the picture drawn so far.
    for (std::size_t at = 0; at + 8 <= data.size();) {
        const std::uint32_t type = r.u32(at);
        const std::uint32_t size = r.u32(at + 4);
        // The lower limit also keeps the loop moving: a size of 0 would read the same record for
        // ever.
        if (size < 8 || size % 4 != 0 || size > data.size() - at) throw MetafileError(kPictureDamaged);
        // The view starts at the file's first byte, so offsets of the form at + n hold, but stops
        // at the record's end, so a read that strays into the next record throws.
        const Reader record(data.subspan(0, at + size));
        player.play(record, at, type, size);
        if (type == kEof) break;
        at += size;
    }
    return picture;
}

}  // namespace kel::pixedit::metafile
