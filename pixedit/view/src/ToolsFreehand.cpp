// The freehand tools: Brush, Pen and Airbrush record the pointer's path into a floating drawing,
// the Eraser into a trace merged at the release; their hover feedback, the Airbrush's timer and
// seeds, and what the drawing tools share of repaints and hover.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "kelraster/Blit.h"
#include "pixedit/DrawingTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixeditmodel/BrushEx.h"
#include "pixeditmodel/EraseScar.h"
#include "pixeditmodel/Rects.h"
#include "pixeditmodel/SplayScar.h"
#include "pixeditmodel/Stroke.h"

namespace kel::pixedit {

using raster::ColorRef;
using raster::DeviceContext;
using raster::Point;
using raster::Rect;

// ---- Options

std::int32_t ToolOption(const CPixeditView& view, std::int32_t toolId, std::int32_t listId) {
    static const ToolOptionPanels defaults;
    // A view without panels of its own reads the shared defaults, which are built on the first
    // call.
    const CToolOptionPanel* panel =
        view.m_pOptionPanels ? view.m_pOptionPanels->PanelOf(toolId) : defaults.PanelOf(toolId);
    // A tool without a panel gives 0 and a missing list gives -1, raised to 0 below, so callers
    // can divide or index without a sign check.
    const std::int32_t index = panel ? panel->GetCurSel(listId) : 0;
    return index < 0 ? 0 : index;
}

namespace {

// A tool's footprint in image pixels.
struct Extent {
    std::int16_t width, height;
};
// The order is that of the panel's list: the selected index picks the entry.
constexpr Extent kSpraySizes[] = {{5, 5}, {5, 10}, {10, 5}, {10, 10}, {10, 15}, {15, 10}, {15, 15}};
constexpr Extent kEraserSizes[] = {{3, 3}, {3, 6}, {6, 3},  {6, 6},  {6, 9},
                                   {9, 6}, {9, 9}, {9, 12}, {12, 9}, {12, 12}};

template <typename T, std::size_t N>
const T& pick(const T (&table)[N], std::int32_t index) {
    // An index past the end gives the last entry: 9 in the seven spray sizes picks {15, 15}.
    return table[static_cast<std::size_t>(std::clamp<std::int32_t>(index, 0, N - 1))];
}

std::int16_t brushSize(const CPixeditView& view) {
    // The nib list runs in groups of three sizes per style: index 5 gives size 5 % 3 + 1 = 3 and,
    // in brushStyle, style 5 / 3 - 1 = 0.
    return static_cast<std::int16_t>(ToolOption(view, ID_TOOL_BRUSH, kListNib) % 3 + 1);
}
std::int16_t brushStyle(const CPixeditView& view) {
    // Styles start at -1: indices 0 to 2 give -1, 3 to 5 give 0.
    return static_cast<std::int16_t>(ToolOption(view, ID_TOOL_BRUSH, kListNib) / 3 - 1);
}
std::int32_t penWidth(const CPixeditView& view) {
    return ToolOption(view, ID_TOOL_PEN, kListWidth) + 1;
}
std::uint32_t penCap(const CPixeditView& view) {
    return pick(kEndCaps, ToolOption(view, ID_TOOL_PEN, kListEndCap));
}

// ---- The Airbrush's generator

std::mutex g_randomLock;
// The flag and the state below are read and written only with g_randomLock held.
bool g_randomSeeded = false;
std::uint32_t g_randomState = 1;

// PIXEDIT_SEED, a decimal number below 2^32, fixes the sequence (runs that must paint alike);
// anything else in it is ignored.
std::optional<std::uint32_t> fixedSeed() {
    const char* text = std::getenv("PIXEDIT_SEED");
    if (!text || !*text) return std::nullopt;
    std::uint32_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    // The whole text must be the number: "12a" stops before the end, a sign or leading blank fails
    // at once, and a value of 2^32 or more reports an error.
    if (error != std::errc() || rest != end) return std::nullopt;
    return value;
}

ColorRef freehandComplement(ColorRef colour) {
    // Flips all 24 colour bits, so the result differs from every input: 0x0000FF gives 0xFFFF00.
    return ~colour & 0xFFFFFF;
}

}  // namespace

void SeedAirbrushRandom(std::uint32_t seed) {
    std::lock_guard lock(g_randomLock);
    g_randomState = seed;
    // With the flag set, NextAirbrushSeed consults neither the environment nor the clock.
    g_randomSeeded = true;
}

std::uint32_t NextAirbrushSeed() {
    std::lock_guard lock(g_randomLock);
    // Seeding waits for the first request, so an earlier SeedAirbrushRandom call takes precedence.
    if (!g_randomSeeded) {
        g_randomState = fixedSeed().value_or(
            static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
        g_randomSeeded = true;
    }
    // A dab seeded 0 would take its dots from the shared sequence and not paint the same twice.
    std::uint32_t seed = 0;
    while (seed == 0) {
        // The unsigned product wraps at 2^32 by design of the generator. From state 1 the new
        // state is 2745024, whose bits 16 to 30 give the seed 41.
        g_randomState = g_randomState * 214013u + 2531011u;
        // Seeds lie in 1 to 32767, since the loop draws again on 0.
        seed = (g_randomState >> 16) & 0x7FFF;
    }
    return seed;
}

// ---- Shared

void InvalidateImageRect(CPixeditView& view, const Rect& rect, std::int32_t margin) {
    if (margin <= 0) return view.Invalidate(&rect);
    // The device margin as whole image pixels.
    const std::int32_t scale = 1 << view.m_nZoomShift;
    // Rounds up so that the margin is not cut short: 3 device pixels at zoom shift 2 are (3 + 3) /
    // 4 = 1 image pixel.
    const std::int32_t m = (margin + scale - 1) / scale;
    const Rect widened{rect.left - m, rect.top - m, rect.right + m, rect.bottom + m};
    view.Invalidate(&widened);
}

void DrawHoverObject(CPixeditView& view, CContents& object, std::int32_t w, Point image) {
    // The object is first placed w pixels in from the scratch bitmap's corner, to leave room for
    // what it paints left of and above its point.
    object.m_points = {{w, w}};
    object.RecalcBounds(nullptr);
    // Measured from 0 rather than from the bounds' left, so the inset is included; at least 1
    // keeps the bitmap from being empty.
    const std::int32_t sw = std::max(object.m_bounds.right, 1);
    const std::int32_t sh = std::max(object.m_bounds.bottom, 1);
    // The key must differ from the object's own colour or the blit would drop the object too.
    // Callers paint it in m_crLeft, whose complement cannot equal it.
    const ColorRef key = freehandComplement(view.m_crLeft);
    raster::Bitmap32 scratch;
    if (view.m_clientSize.cx > 0 && view.m_clientSize.cy > 0 &&
        raster::createBitmap32(scratch, sw, sh, key)) {
        {
            // The context lives only in this block and is gone before the scratch bitmap is read.
            DeviceContext dc(&scratch);
            object.Draw(&dc, nullptr);
        }
        // A back buffer of another size than the client area is rendered in full first, as the
        // object is stamped straight onto it.
        if (view.m_backBuffer.width() != view.m_clientSize.cx ||
            view.m_backBuffer.height() != view.m_clientSize.cy)
            view.RenderView({0, 0, view.m_clientSize.cx, view.m_clientSize.cy});
        const Point origin = view.ImageOrigin();
        const std::int32_t shift = view.m_nZoomShift;
        // Image pixels become client pixels by the zoom shift: with origin 0, image.x 10, w 2 and
        // shift 3, the left edge is 8 << 3 = 64.
        const Rect client{origin.x + ((image.x - w) << shift), origin.y + ((image.y - w) << shift),
                          origin.x + ((image.x - w + sw) << shift), origin.y + ((image.y - w + sh) << shift)};
        raster::DrawTransparentStretched(view.m_backBuffer, client.left, client.top, client.width(),
                                         client.height(), scratch, 0, 0, sw, sh, key);
        view.m_repaintRects.push_back(client);
    }
    // Now the object takes its real place, and its bounds, in image coordinates, become the
    // tracked area that HoverOverDrawing repaints on the next move to wipe this feedback.
    object.m_points = {image};
    object.RecalcBounds(nullptr);
    view.m_rcTrack = object.m_bounds;
}

// Wipes the previous feedback, then tells whether the pointer is over a drawing that can be
// grabbed. On true the cursor is set and the caller must draw no hover shape.
bool HoverOverDrawing(CPixeditView& view, std::uint32_t flags, Point image, bool always) {
    if (always || !view.m_rcTrack.isEmpty()) view.RepaintRects(&view.m_rcTrack, 1, 0);
    if (view.m_nHitHandle >= 0 && view.DrawingShown()) {
        DeviceContext dc;
        view.SetViewMapping(dc);
        const CContents& d = *view.m_pCurrentDrawing;
        const std::int32_t handle = d.HitTestHandle(&dc, image, 0, 0);
        const Rect& b = d.m_bounds;
        // Right and bottom are exclusive: bounds from 10 to 20 hold 19 but not 20.
        const bool inside = image.x >= b.left && image.x < b.right && image.y >= b.top && image.y < b.bottom;
        if (handle >= 0 || inside) {
            view.SetToolCursor((flags & MK_CONTROL) ? kCursorCopyMove : kCursorMove);
            // No feedback is drawn over a drawing, so there is nothing to wipe on the next move.
            view.m_rcTrack = {};
            return true;
        }
    }
    view.SetToolCursor(kCursorDraw);
    return false;
}

namespace {

// Adds the point to a stroke being drawn: with Ctrl and two points or more the last point follows
// the pointer, else the point is appended; what changed is repainted.
void addStrokePoint(CPixeditView& view, std::uint32_t flags, Point image, std::int32_t mx, std::int32_t my) {
    CContents* d = view.m_pCurrentDrawing.get();
    // A repeated position is dropped, so a release where the last move ended adds no second point.
    if (!d || d->m_points.empty() || d->m_points.back() == image) return;
    if (d->m_points.size() >= 2 && (flags & MK_CONTROL)) {
        // The old bounds are kept because the replaced segment must be repainted as well as the
        // new one.
        const Rect before = d->m_bounds;
        d->m_points.back() = image;
        d->RecalcBounds(nullptr);
        InvalidateImageRect(view, RectUnion(before, d->m_bounds));
        return;
    }
    const Point last = d->m_points.back();
    d->m_points.push_back(image);
    d->RecalcBounds(&d->m_points.back());
    // Only the new segment is repainted, widened by the margins, with 1 added for the exclusive
    // edges: from (10, 10) to (14, 8) with margins of 2 the area is {8, 6, 17, 13}.
    const Rect r{std::min(last.x, image.x) - mx, std::min(last.y, image.y) - my,
                 std::max(last.x, image.x) + mx + 1, std::max(last.y, image.y) + my + 1};
    InvalidateImageRect(view, r);
}

void addSprayPoint(CPixeditView& view, Point image) {
    auto* spray = dynamic_cast<CSplayScar*>(view.m_pCurrentDrawing.get());
    // Also covers a null drawing: the timer can call here whatever the view holds.
    if (!spray) return;
    spray->m_points.push_back(image);
    // Points and seeds are parallel: each point needs its own seed, added in the same step, just
    // as buildSpray starts both with one entry.
    spray->m_seeds.push_back(NextAirbrushSeed());
    spray->RecalcBounds(&spray->m_points.back());
    const std::int32_t hw = spray->m_width / 2;
    const std::int32_t hh = spray->m_height / 2;
    // For a width of 15 the half is 7, giving x - 7 up to but excluding x + 8, which is 15 pixels.
    InvalidateImageRect(view, {image.x - hw, image.y - hh, image.x + hw + 1, image.y + hh + 1});
}

// The stroke margin of the tool: the Brush's size, half the Pen's width.
std::int32_t strokeMargin(const CPixeditView& view) {
    // The margin comes from the drawing itself, not the panel, so it fits the stroke even if the
    // options have changed since the press.
    if (const auto* brush = dynamic_cast<const CBrushEx*>(view.m_pCurrentDrawing.get()))
        return brush->m_nibHalfLength;
    if (const auto* stroke = dynamic_cast<const CStroke*>(view.m_pCurrentDrawing.get()))
        return stroke->m_width >> 1;
    return 0;
}

// The builders read the options once, at the press, and start with a single point, which
// addStrokePoint needs since it refuses an empty list.
std::unique_ptr<CContents> buildBrush(CPixeditView& view, Point at, ColorRef paint) {
    auto brush = std::make_unique<CBrushEx>();
    brush->m_colour = paint;
    brush->m_nibShape = brushStyle(view);
    brush->m_nibHalfLength = brushSize(view);
    brush->m_points = {at};
    brush->RecalcBounds(nullptr);
    return brush;
}

std::unique_ptr<CContents> buildPen(CPixeditView& view, Point at, ColorRef paint) {
    auto stroke = std::make_unique<CStroke>();
    stroke->m_width = penWidth(view);
    stroke->m_penStyle = penCap(view);
    stroke->m_penColour = stroke->m_fillColour = paint;
    stroke->m_pathOperation = kPathStroke;
    stroke->m_points = {at};
    stroke->RecalcBounds(nullptr);
    return stroke;
}

std::unique_ptr<CContents> buildSpray(CPixeditView& view, Point at, ColorRef paint) {
    auto spray = std::make_unique<CSplayScar>();
    const Extent size = pick(kSpraySizes, ToolOption(view, ID_TOOL_AIRBRUSH, kListSpraySize));
    spray->m_width = size.width;
    spray->m_height = size.height;
    // Index 0 gives 5 and index 3 gives 20; the remainder keeps the value below 100, so index 19
    // gives 0.
    spray->m_density =
        static_cast<std::uint32_t>((ToolOption(view, ID_TOOL_AIRBRUSH, kListDensity) * 5 + 5) % 100);
    spray->m_round = ToolOption(view, ID_TOOL_AIRBRUSH, kListSprayShape) != 0 ? 1 : 0;
    spray->m_colour = paint;
    spray->m_points = {at};
    spray->m_seeds = {NextAirbrushSeed()};
    spray->RecalcBounds(nullptr);
    // The timer is requested along with the new spray; AirbrushRelease queues the matching kill.
    view.m_timerRequests.push_back({kAirbrushTimer, kAirbrushPeriod});
    return spray;
}

void strokeMove(CPixeditView& view, std::uint32_t flags, Point* point, bool brush) {
    if (!point) return;
    view.ShowPointerPosition(*point);
    const Point image = view.ClientToImage(*point);
    if (view.m_bCapture) {
        // With a handle hit at the press, the drag moves the existing drawing instead of extending
        // a stroke.
        if (view.m_nHitHandle >= 0) return DrawingMoveGrabbed(view, *point);
        const std::int32_t m = strokeMargin(view);
        return addStrokePoint(view, flags, image, m, m);
    }
    // The Brush asks for the repaint on every move, the Pen only when a tracked area is left to
    // wipe.
    if (HoverOverDrawing(view, flags, image, brush)) return;
    if (brush) {
        CBrushEx dot;
        dot.m_colour = view.m_crLeft;
        dot.m_nibShape = brushStyle(view);
        dot.m_nibHalfLength = brushSize(view);
        DrawHoverObject(view, dot, dot.m_nibHalfLength, image);
    } else {
        CStroke dot;
        const std::int32_t w = penWidth(view);
        dot.m_width = w;
        const std::uint32_t cap = penCap(view);
        // A single point has no length for a flat cap to show, so the hover dot uses a square one.
        // The stroke itself keeps the flat cap.
        dot.m_penStyle = cap == kEndCapFlat ? kEndCapSquare : cap;
        dot.m_penColour = dot.m_fillColour = view.m_crLeft;
        DrawHoverObject(view, dot, w, image);
    }
}

}  // namespace

// ---- Brush, Pen, Airbrush

void BrushPress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef) {
    // DrawingPress gets the builder as a callback, which is all that sets the three tools' presses
    // apart besides the cursor.
    if (point) DrawingPress(view, flags, *point, paint, buildBrush, kCursorDraw);
}

void PenPress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef) {
    if (point) DrawingPress(view, flags, *point, paint, buildPen, kCursorDraw);
}

void AirbrushPress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef) {
    if (point) DrawingPress(view, flags, *point, paint, buildSpray, kCursorAirbrush);
}

void BrushMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    strokeMove(view, flags, point, true);
}

void PenMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    strokeMove(view, flags, point, false);
}

void AirbrushMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!point) return;
    view.ShowPointerPosition(*point);
    const Point image = view.ClientToImage(*point);
    if (view.m_bCapture) {
        if (view.m_nHitHandle >= 0) return DrawingMoveGrabbed(view, *point);
        const CContents* d = view.m_pCurrentDrawing.get();
        // A pointer that stays put adds nothing here; dabs on the same spot come from
        // AirbrushTimer.
        if (d && !d->m_points.empty() && !(d->m_points.back() == image)) addSprayPoint(view, image);
        return;
    }
    // No feedback: the cursor tells where the spray goes.
    if (!HoverOverDrawing(view, flags, image, false)) view.SetToolCursor(kCursorAirbrush);
}

void StrokeRelease(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!view.m_bCapture || !point) return;
    if (view.m_nHitHandle >= 0) return DrawingMoveRelease(view, *point);
    const std::int32_t m = strokeMargin(view);
    // The release position is added before the repaint and refresh below, so that both cover the
    // final bounds.
    addStrokePoint(view, flags, view.ClientToImage(*point), m, m);
    view.m_nHitHandle = -1;
    if (view.m_pCurrentDrawing) view.Invalidate(&view.m_pCurrentDrawing->m_bounds);
    view.ReleaseCapture();
    // The stroke still floats: the layer's pixels are as they were, the previews are refreshed over
    // the stroke's area only.
    if (view.m_pFrame)
        view.m_pFrame->RefreshAllViews(view.m_pCurrentDrawing ? &view.m_pCurrentDrawing->m_bounds : nullptr);
}

void AirbrushRelease(CPixeditView& view, std::uint32_t, Point* point) {
    // Queued ahead of the early returns, so the timer is stopped even when the capture is already
    // gone or no point is given.
    view.m_timerKills.push_back(kAirbrushTimer);
    if (!view.m_bCapture || !point) return;
    // A grabbed drawing ends its move here. A spray gets no further dab at the release, unlike the
    // strokes in StrokeRelease.
    if (view.m_nHitHandle >= 0) return DrawingMoveRelease(view, *point);
    view.m_nHitHandle = -1;
    if (view.m_pCurrentDrawing) view.Invalidate(&view.m_pCurrentDrawing->m_bounds);
    view.ReleaseCapture();
    // The stroke still floats: the layer's pixels are as they were, the previews are refreshed over
    // the stroke's area only.
    if (view.m_pFrame)
        view.m_pFrame->RefreshAllViews(view.m_pCurrentDrawing ? &view.m_pCurrentDrawing->m_bounds : nullptr);
}

void AirbrushTimer(CPixeditView& view) {
    // Ticks count only while a spray is being drawn and the pointer is in the client area. The
    // position is not compared with the last one, so holding still keeps adding dabs, each with a
    // new seed.
    if (!view.m_bCapture || view.m_nHitHandle >= 0 || !view.PointInClient(view.m_ptCursor)) return;
    addSprayPoint(view, view.ClientToImage(view.m_ptCursor));
}

void AirbrushSelect(CPixeditView& view) {
    view.SetToolCursor(kCursorAirbrush);
}

// ---- Eraser

namespace {

Extent eraserSize(const CPixeditView& view) {
    return pick(kEraserSizes, ToolOption(view, ID_TOOL_ERASER, kListEraserSize));
}

}  // namespace

void EraserPress(CPixeditView& view, std::uint32_t, Point* point, ColorRef, ColorRef other) {
    // A press outside the client area starts no trace and leaves the current drawing alone.
    if (!point || !view.PointInClient(*point)) return;
    const Point image = view.ClientToImage(*point);
    view.m_rcTrack = {};
    view.SetToolCursor(kCursorDraw);
    // A drawing shown again by Undo is kept in the layer rather than dropped with the new trace;
    // the trace starts from a clear state either way.
    view.SettleCurrentDrawing(true);
    view.DropCurrentDrawing();
    view.BeginNewDrawing();
    auto scar = std::make_unique<CEraseScar>();
    const Extent size = eraserSize(view);
    // List index 0 is the square eraser, as in EraserMove, which outlines it with a rectangle and
    // the others with an ellipse.
    scar->m_square = ToolOption(view, ID_TOOL_ERASER, kListEraserShape) == 0 ? 256 : 0;
    // The trace takes the press's second colour; the first is unused.
    scar->m_colour = other;
    scar->m_width = size.width;
    scar->m_height = size.height;
    scar->m_points = {image};
    scar->RecalcBounds(nullptr);
    view.m_pCurrentDrawing = std::move(scar);
    // The bounds are read through the view because scar is empty after the move.
    view.Invalidate(&view.m_pCurrentDrawing->m_bounds);
    view.SetCapture();
}

void EraserMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!point) return;
    view.ShowPointerPosition(*point);
    const Point image = view.ClientToImage(*point);
    const Extent size = eraserSize(view);
    if (view.m_bCapture) {
        // The type check keeps points from being added to a drawing that is not an eraser trace.
        if (view.m_nHitHandle < 0 && dynamic_cast<const CEraseScar*>(view.m_pCurrentDrawing.get()))
            addStrokePoint(view, flags, image, size.width / 2, size.height / 2);
        return;
    }
    if (HoverOverDrawing(view, flags, image, true)) return;
    // Halves round down and 1 is added for the exclusive edge: a 9 by 6 eraser at (20, 20) spans
    // 16 to 25 across and 17 to 24 down, so an even side comes out one pixel larger.
    const Rect outline{image.x - size.width / 2, image.y - size.height / 2, image.x + size.width / 2 + 1,
                       image.y + size.height / 2 + 1};
    if (view.m_clientSize.cx > 0 && view.m_clientSize.cy > 0) {
        if (view.m_backBuffer.width() != view.m_clientSize.cx ||
            view.m_backBuffer.height() != view.m_clientSize.cy)
            view.RenderView({0, 0, view.m_clientSize.cx, view.m_clientSize.cy});
        DeviceContext dc(&view.m_backBuffer);
        // With the view's mapping set, the outline can be drawn in image coordinates.
        view.SetViewMapping(dc);
        dc.SelectObject(raster::CreatePen(0, 0, 0));
        dc.SelectObject(raster::CreateSolidBrush(view.m_crBackground));
        if (ToolOption(view, ID_TOOL_ERASER, kListEraserShape) == 0)
            dc.Rectangle(outline.left, outline.top, outline.right, outline.bottom);
        else
            dc.Ellipse(outline.left, outline.top, outline.right, outline.bottom);
        // The repaint list takes client pixels, so the outline is converted back, while m_rcTrack
        // below keeps image coordinates.
        view.m_repaintRects.push_back(dc.LPtoDP(outline));
    }
    view.m_rcTrack = outline;
}

void EraserRelease(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!view.m_bCapture || !point) return;
    // Any other drawing is left unmerged, but the capture still ends and the views are still
    // refreshed.
    if (dynamic_cast<const CEraseScar*>(view.m_pCurrentDrawing.get())) {
        const Extent size = eraserSize(view);
        addStrokePoint(view, flags, view.ClientToImage(*point), size.width / 2, size.height / 2);
        // Merging comes after the last point so that the release position is erased too. No
        // floating drawing waits for a later settling, unlike with the other freehand tools.
        view.MergeCurrentDrawing(true, false);
    }
    view.Invalidate(nullptr);
    view.ReleaseCapture();
    // The merge altered the layer's pixels, so the refresh is not limited to an area.
    if (view.m_pFrame) view.m_pFrame->RefreshAllViews();
}

void EraserCancel(CPixeditView& view) {
    // A cancelled trace is hidden without being merged, so the layer is not erased.
    if (view.DrawingShown()) view.SetDrawingShown(false);
    view.ReleaseCapture();
}

bool EraserSetCursor(CPixeditView& view, std::int32_t, std::int32_t) {
    // The tool's own cursor applies whatever the two integer arguments are.
    view.m_hCursor = view.m_hToolCursor;
    return true;
}

}  // namespace kel::pixedit
