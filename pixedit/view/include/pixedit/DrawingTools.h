#pragma once
// The drawing tools' own handlers, the rows of the tool tables for the freehand tools (Brush, Pen,
// Airbrush, Eraser), the shape tools (Line, Rectangle, Ellipse) and the Spline; what they read of
// their option panels; and the Airbrush's generator of dab seeds.

#include <cstdint>

#include "kelraster/Region.h"
#include "pixedit/ToolDispatch.h"

namespace kel::pixedit {

// The current index of a list of the panel the tool reads (0 when the panel or list is missing).
std::int32_t ToolOption(const CPixeditView& view, std::int32_t toolId, std::int32_t listId);

// The Airbrush's seeds: a 15-bit linear congruential generator, one per process, 0 skipped (a dab
// of seed 0 would not replay). Until it is seeded, the first seed taken seeds it with the number in
// the environment variable PIXEDIT_SEED when it holds one, else with the time.
void SeedAirbrushRandom(std::uint32_t seed);
std::uint32_t NextAirbrushSeed();

// The Airbrush's timer: its id is the tool's, its period 500 ms.
inline constexpr std::int32_t kAirbrushTimer = ID_TOOL_AIRBRUSH;
inline constexpr std::int32_t kAirbrushPeriod = 500;

// ---- Brush, Pen, Airbrush
void BrushPress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
                raster::ColorRef other);
void PenPress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
              raster::ColorRef other);
void AirbrushPress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
                   raster::ColorRef other);
void BrushMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void PenMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void AirbrushMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
// Brush and Pen.
void StrokeRelease(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void AirbrushRelease(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void AirbrushTimer(CPixeditView& view);
void AirbrushSelect(CPixeditView& view);

// ---- Eraser
void EraserPress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
                 raster::ColorRef other);
void EraserMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void EraserRelease(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void EraserCancel(CPixeditView& view);
bool EraserSetCursor(CPixeditView& view, std::int32_t hitTest, std::int32_t message);

// ---- Line, Rectangle, Ellipse
void LinePress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
               raster::ColorRef other);
void RectanglePress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
                    raster::ColorRef other);
void EllipsePress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
                  raster::ColorRef other);
void LineMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void RectangleMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void EllipseMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
// The release of a move of the finished shape (nothing while it is being built).
void ShapeRelease(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void LineCancel(CPixeditView& view);
void RectangleCancel(CPixeditView& view);
void EllipseCancel(CPixeditView& view);

// ---- Spline (its finish also ends the Line)
void SplinePress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
                 raster::ColorRef other);
void SplineMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void SplineRelease(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void SplineCancel(CPixeditView& view);
void SplineFinish(CPixeditView& view);
void SplineDblClk(CPixeditView& view, std::uint32_t flags, raster::Point* point);

// ---- Shared by these tools

// The rectangle of the image as the view shows it now, around the points, with `margin` device
// pixels more on each side, marked for repaint.
void InvalidateImageRect(CPixeditView& view, const raster::Rect& rect, std::int32_t margin = 0);
// The hover dot: the object (its style set, one point at (w, w)) drawn over the complement of
// m_crLeft and copied without that colour onto the back buffer at the image point less (w, w);
// the object's bounds at the point become m_rcTrack.
void DrawHoverObject(CPixeditView& view, CContents& object, std::int32_t w, raster::Point image);
// The part of the shared hover before the feedback: m_rcTrack repainted (when `always` or not
// empty); over a shown drawing in edit mode the move cursor and true (no feedback), else the
// drawing cursor and false.
bool HoverOverDrawing(CPixeditView& view, std::uint32_t flags, raster::Point image, bool always);

}  // namespace kel::pixedit

namespace kel::pixedit {

// The rows of these tools in the tables (slots the shared handlers fill are left as they are).
constexpr void AddDrawingToolRows(ToolTables& t) {
    struct Row {
        std::int32_t tool;
        MouseHandler move, release;
    };
    // clang-format off
    const Row rows[] = {
        {ID_TOOL_ERASER, EraserMove, EraserRelease},
        {ID_TOOL_BRUSH, BrushMove, StrokeRelease},
        {ID_TOOL_AIRBRUSH, AirbrushMove, AirbrushRelease},
        {ID_TOOL_PEN, PenMove, StrokeRelease},
        {ID_TOOL_LINE, LineMove, ShapeRelease},
        {ID_TOOL_SPLINE, SplineMove, SplineRelease},
        {ID_TOOL_RECTANGLE, RectangleMove, ShapeRelease},
        {ID_TOOL_ELLIPSE, EllipseMove, ShapeRelease},
    };
    // clang-format on
    for (const Row& row : rows) {
        const std::size_t s = ToolSlot(row.tool);
        t.mouseMove[s] = row.move;
        t.lButtonUp[s] = t.mButtonUp[s] = t.rButtonUp[s] = row.release;
    }
    SetPressRow<EraserPress>(t, ID_TOOL_ERASER);
    SetPressRow<BrushPress>(t, ID_TOOL_BRUSH);
    SetPressRow<AirbrushPress>(t, ID_TOOL_AIRBRUSH);
    SetPressRow<PenPress>(t, ID_TOOL_PEN);
    SetPressRow<LinePress>(t, ID_TOOL_LINE);
    SetPressRow<SplinePress>(t, ID_TOOL_SPLINE);
    SetPressRow<RectanglePress>(t, ID_TOOL_RECTANGLE);
    SetPressRow<EllipsePress>(t, ID_TOOL_ELLIPSE);
    t.toolTimer[ToolSlot(ID_TOOL_AIRBRUSH)] = AirbrushTimer;
    t.setCursor[ToolSlot(ID_TOOL_ERASER)] = EraserSetCursor;
    t.select[ToolSlot(ID_TOOL_AIRBRUSH)] = AirbrushSelect;
    t.cancel[ToolSlot(ID_TOOL_ERASER)] = EraserCancel;
    t.cancel[ToolSlot(ID_TOOL_BRUSH)] = DrawingCancel;
    t.cancel[ToolSlot(ID_TOOL_AIRBRUSH)] = DrawingCancel;
    t.cancel[ToolSlot(ID_TOOL_PEN)] = DrawingCancel;
    t.cancel[ToolSlot(ID_TOOL_LINE)] = LineCancel;
    t.cancel[ToolSlot(ID_TOOL_SPLINE)] = SplineCancel;
    t.cancel[ToolSlot(ID_TOOL_RECTANGLE)] = RectangleCancel;
    t.cancel[ToolSlot(ID_TOOL_ELLIPSE)] = EllipseCancel;
    t.commit[ToolSlot(ID_TOOL_LINE)] = SplineFinish;
    t.commit[ToolSlot(ID_TOOL_SPLINE)] = SplineFinish;
    t.dblClk[ToolSlot(ID_TOOL_LINE)] = SplineDblClk;
    t.dblClk[ToolSlot(ID_TOOL_SPLINE)] = SplineDblClk;
}

}  // namespace kel::pixedit
