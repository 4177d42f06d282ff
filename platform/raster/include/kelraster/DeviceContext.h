#pragma once
// The device context: a target bitmap with the selected pen and brush, clip region, text colour,
// background mode and mapping. Selecting an object returns the one it replaces. An object that
// cannot be made (a negative width, an empty pattern) is null, and a call drawing with it draws
// nothing.
//
// Raster rules (beyond those in Region.h):
// - Cosmetic pens (width 0 or 1) draw integer midpoint lines without their last pixel; the dash,
//   dot, dash-dot and dash-dot-dot patterns (18-6, 3-3, 9-6-3-6 and 9-3-3-3-3-3 pixels) run on
//   along a polyline across its vertices. With the OPAQUE background mode the gaps take the
//   background colour.
// - Rectangle and Ellipse outline with the pen inside the box (a band of the pen's width) and fill
//   the rest with the brush; with the null pen the brush fills the whole box; the hollow brush
//   fills nothing. Only a cosmetic Rectangle outline takes the pen's dashes; in a path both become
//   figures that the path calls stroke and fill like any other.
// - Polygon fills with the polygon fill mode (ALTERNATE, even-odd, by default) and outlines.
// - Geometric pens (ExtCreatePen with kPsGeometric, or CreatePen wider than 1) stroke the path
//   widened by half the width to each side: caps round, square or flat, joins round, bevel or
//   mitre (a mitre longer than 10 widths becomes a bevel); dashes of 3, 1, 1 ... widths.
//   StrokePath fills the widened outline (non-zero), FillPath the closed figures (even-odd unless
//   the fill mode says otherwise), StrokeAndFillPath fills and then strokes.
// - Cubic segments are flattened to within a quarter pixel.
// - Mapping: device = (logical - window origin) x viewport extent / window extent + viewport
//   origin, rounded to the nearest whole pixel (halves upward) for integer points. Regions
//   (clip, FillRgn, FrameRgn) are in device pixels.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/Region.h"
#include "kelraster/Scan.h"
#include "kelraster/Text.h"

namespace kel::raster {

// Pen styles.
inline constexpr std::uint32_t kPsSolid = 0;
inline constexpr std::uint32_t kPsDash = 1;
inline constexpr std::uint32_t kPsDot = 2;
inline constexpr std::uint32_t kPsDashDot = 3;
inline constexpr std::uint32_t kPsDashDotDot = 4;
inline constexpr std::uint32_t kPsNull = 5;
inline constexpr std::uint32_t kPsInsideFrame = 6;
inline constexpr std::uint32_t kPsStyleMask = 0xF;
inline constexpr std::uint32_t kPsEndcapRound = 0x0;
inline constexpr std::uint32_t kPsEndcapSquare = 0x100;
inline constexpr std::uint32_t kPsEndcapFlat = 0x200;
inline constexpr std::uint32_t kPsEndcapMask = 0xF00;
inline constexpr std::uint32_t kPsJoinRound = 0x0;
inline constexpr std::uint32_t kPsJoinBevel = 0x1000;
inline constexpr std::uint32_t kPsJoinMiter = 0x2000;
inline constexpr std::uint32_t kPsJoinMask = 0xF000;
inline constexpr std::uint32_t kPsCosmetic = 0x0;
inline constexpr std::uint32_t kPsGeometric = 0x10000;

// Background modes.
inline constexpr int kTransparent = 1;
inline constexpr int kOpaque = 2;

// Map modes.
inline constexpr int kMmText = 1;
inline constexpr int kMmAnisotropic = 8;

struct Pen {
    std::uint32_t style = kPsSolid;
    std::int32_t width = 0;
    ColorRef colour = 0;
    bool geometric() const { return (style & kPsGeometric) != 0 || width > 1; }
};

struct Brush {
    enum class Kind { Solid, Hollow, Pattern };
    Kind kind = Kind::Solid;
    ColorRef colour = 0;
    // Pattern: the pattern's pixels, row by row, tiled from the device origin.
    std::vector<std::uint32_t> pattern;
    std::int32_t patternWidth = 0;
    std::int32_t patternHeight = 0;
};

using PenPtr = std::shared_ptr<const Pen>;
using BrushPtr = std::shared_ptr<const Brush>;

// Null for a negative width.
PenPtr CreatePen(std::uint32_t style, std::int32_t width, ColorRef colour);
// Null for a negative width or a cosmetic pen wider than 1.
PenPtr ExtCreatePen(std::uint32_t style, std::int32_t width, ColorRef colour);
BrushPtr CreateSolidBrush(ColorRef colour);
BrushPtr HollowBrush();
// Null for an empty or foreign bitmap.
BrushPtr CreatePatternBrush(const Bitmap32& pattern);

class DeviceContext {
public:
    // Without a bitmap the context only maps (the attribute context of a view).
    explicit DeviceContext(Bitmap32* bitmap = nullptr);

    Bitmap32* bitmap() const { return m_bitmap; }

    PenPtr SelectObject(PenPtr pen);
    BrushPtr SelectObject(BrushPtr brush);
    FontPtr SelectObject(FontPtr font);
    const PenPtr& pen() const { return m_pen; }
    const BrushPtr& brush() const { return m_brush; }
    const FontPtr& font() const { return m_font; }
    // Copies the region (device pixels) as the clip; null removes the clip. Returns the kind of
    // the clip left.
    RegionKind SelectClipRgn(const Region* region);
    const Region* clipRegion() const { return m_hasClip ? &m_clip : nullptr; }
    ColorRef SetTextColor(ColorRef colour);
    ColorRef GetTextColor() const { return m_textColour; }
    int GetBkMode() const { return m_bkMode; }
    ColorRef SetBkColor(ColorRef colour);
    int SetBkMode(int mode);
    FillRule SetPolyFillMode(FillRule rule);

    // Mapping.
    int SetMapMode(int mode);
    Size SetWindowExt(std::int32_t cx, std::int32_t cy);
    Size SetViewportExt(std::int32_t cx, std::int32_t cy);
    Point SetWindowOrg(std::int32_t x, std::int32_t y);
    Point SetViewportOrg(std::int32_t x, std::int32_t y);
    void LPtoDP(std::span<Point> points) const;
    void DPtoLP(std::span<Point> points) const;
    Point LPtoDP(Point point) const;
    Point DPtoLP(Point point) const;
    Size LPtoDP(Size size) const;
    Size DPtoLP(Size size) const;
    Rect LPtoDP(const Rect& rect) const;
    // The region's pixels each made the block of device pixels that its box maps to.
    Region LPtoDP(const Region& region) const;
    PointF toDevice(PointF point) const;

    // Drawing; coordinates are logical.
    Point MoveTo(std::int32_t x, std::int32_t y);
    bool LineTo(std::int32_t x, std::int32_t y);
    bool Polyline(std::span<const Point> points);
    bool Polygon(std::span<const Point> points);
    bool PolyBezier(std::span<const Point> points);
    bool Rectangle(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    bool Ellipse(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    bool SetPixelV(std::int32_t x, std::int32_t y, ColorRef colour);
    bool FillRect(const Rect& rect, const BrushPtr& brush);
    bool FillRgn(const Region& region, const BrushPtr& brush);
    bool FrameRgn(const Region& region, const BrushPtr& brush, std::int32_t width, std::int32_t height);
    // Copies width x height source pixels from (sourceX, sourceY) to (x, y), in device pixels,
    // inside the clip; with a transparent colour the source pixels of that colour are left out.
    bool BitBlt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY);
    bool DrawTransparent(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         const Bitmap32& source, std::int32_t sourceX, std::int32_t sourceY,
                         ColorRef transparent);
    // One line of UTF-8 text in the selected font (Text.h): the glyphs in the text colour, with
    // the OPAQUE background mode on the line's cell in the background colour. The point is mapped;
    // the glyphs keep their pixel size. Nothing without a font.
    bool TextOut(std::int32_t x, std::int32_t y, std::string_view text);
    // The line's extent in the selected font; false (and (0, 0)) without one.
    bool GetTextExtentPoint32(std::string_view text, Size& size) const;

    // Paths: between BeginPath and EndPath the line, polygon, curve, rectangle and ellipse calls
    // add figures instead of drawing.
    bool BeginPath();
    bool CloseFigure();
    bool EndPath();
    bool StrokePath();
    bool FillPath();
    bool StrokeAndFillPath();

private:
    struct PathFigure {
        std::vector<PointF> points;  // device pixels
        bool closed = false;
        bool ellipse = false;  // filled by ellipseSpans over `box`
        Rect box;
    };

    void paintSpan(std::int32_t y, std::int32_t left, std::int32_t right, const Brush& brush);
    void paintSpanColour(std::int32_t y, std::int32_t left, std::int32_t right, ColorRef colour);
    Rect limit() const;
    void cosmeticLine(Point from, Point to, ColorRef colour, bool dashed);
    void cosmeticPolyline(std::span<const Point> devicePoints, bool closed);
    // The finished path filled, then stroked, as asked; the path is used up either way.
    enum class PathDraw { Fill, Stroke, FillAndStroke };
    bool drawPath(PathDraw how);
    void strokeFigures(const std::vector<PathFigure>& figures);
    void fillFigures(const std::vector<PathFigure>& figures);
    bool drawFigure(PathFigure figure, bool fill, bool stroke);
    double deviceWidth() const;

    Bitmap32* m_bitmap;
    PenPtr m_pen;
    BrushPtr m_brush;
    FontPtr m_font;
    Region m_clip;
    bool m_hasClip = false;
    ColorRef m_textColour = 0;
    ColorRef m_bkColour = 0xFFFFFF;
    int m_bkMode = kOpaque;
    FillRule m_fillRule = FillRule::EvenOdd;
    int m_mapMode = kMmText;
    Size m_windowExt{1, 1};
    Size m_viewportExt{1, 1};
    Point m_windowOrg;
    Point m_viewportOrg;
    Point m_current;
    std::int64_t m_dashPhase = 0;
    bool m_inPath = false;
    bool m_pathDone = false;
    std::vector<PathFigure> m_path;
};

}  // namespace kel::raster
