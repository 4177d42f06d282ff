#pragma once
// The tools that work on the layer rather than build a drawing: the Paint Bucket, the selection
// tools (Marquee and Magic Wand) with their moves of the floating drawing, and the view tools
// (Eyedropper, Pan, Zoom) with the zoom keys; and the one flood routine the bucket and the wand
// share. Handlers take client points; they sit in the tool tables of ToolDispatch.h.

#include <cstdint>
#include <vector>

#include "kelraster/Bitmap32.h"
#include "kelraster/Region.h"
#include "pixedit/ToolDispatch.h"

namespace kel::pixedit {

class CPixeditView;

// Cursors of these tools.
inline constexpr std::int32_t kCursorPaintBucket = 10130;
inline constexpr std::int32_t kCursorEyedropper = 10140;
inline constexpr std::int32_t kCursorHand = 10150;
inline constexpr std::int32_t kCursorZoom = 10161;
inline constexpr std::int32_t kCursorZoomOut = 10162;
inline constexpr std::int32_t kCursorMarquee = 10171;
inline constexpr std::int32_t kCursorMagicWand = 10181;
inline constexpr std::int32_t kCursorNotAllowed = 10182;
// The busy cursor shown while the wand collects its spans.
inline constexpr std::int32_t kCursorWait = 1;

// The largest zoom shift: 6400 %.
inline constexpr std::int32_t kMaxZoomShift = 6;

// ---- Shared by these tools

// The width and the height of the view's image (0 without one).
std::int32_t ImageWidth(const CPixeditView& view);
std::int32_t ImageHeight(const CPixeditView& view);
// The image point is a pixel of the image.
bool OnImage(const CPixeditView& view, raster::Point p);
// "x = X, y = Y" of the image point in the second status pane.
void ShowImagePosition(CPixeditView& view, raster::Point p);

// ---- Flood

// The 4-connected area of the seed pixel's colour (exact match) as spans (right exclusive), in the
// order a last-in first-out scanline fill finds them: each popped point is widened right, then
// left; for every pixel of the span its neighbours below and then above are queued when they
// match. Pixels outside `area` (when given) are walls. Nothing when the seed is off the bitmap or
// outside the area. Coordinates are kept whole, so any size of bitmap is filled.
std::vector<raster::Span> FloodSpans(const raster::Bitmap32& bitmap, raster::Point seed,
                                     const raster::Region* area = nullptr);
// Every maximal run of the colour, row by row from the top, left to right.
std::vector<raster::Span> ColourSpans(const raster::Bitmap32& bitmap, raster::ColorRef colour);

// ---- Paint Bucket

// The fill of a press with the colour: one whole-image pixel record, nothing when the pixel has
// the colour already or lies outside the selection.
void BucketPress(CPixeditView& view, std::uint32_t flags, raster::Point* point, raster::ColorRef paint,
                 raster::ColorRef other);
void BucketMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void BucketCancel(CPixeditView& view);
void BucketSelect(CPixeditView& view);
bool BucketSetCursor(CPixeditView& view, std::int32_t hitTest, std::int32_t message);
// Leaves the drawing history to the tool change, which discards it.
bool BucketLeave(CPixeditView& view);

// ---- Marquee and Magic Wand

void MarqueePress(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void MarqueeMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void MarqueeRelease(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void MarqueeSelect(CPixeditView& view);
void WandPress(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void WandMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void WandRelease(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void WandSelect(CPixeditView& view);
void SelectionCancel(CPixeditView& view);
void SelectionCommit(CPixeditView& view);
// The common set-cursor answer: the tool cursor applied again.
bool ReapplyToolCursor(CPixeditView& view, std::int32_t hitTest, std::int32_t message);
// A new selection for the view: the transparency the Marquee's options give, the background as
// its transparent colour.
void NewSelection(CPixeditView& view);
// The view has a selection with pixels in it.
bool HasSelectionRegion(const CPixeditView& view);
// The selection rebuilt at the view's mapping.
void RebuildSelection(CPixeditView& view, bool discardEmpty);

// ---- Eyedropper, Pan and Zoom

void EyedropperLPress(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void EyedropperMPress(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void EyedropperRPress(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void EyedropperMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void EyedropperCancel(CPixeditView& view);
void EyedropperSelect(CPixeditView& view);
bool EyedropperSetCursor(CPixeditView& view, std::int32_t hitTest, std::int32_t message);
void PanPress(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void PanMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void PanRelease(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void PanCancel(CPixeditView& view);
void PanSelect(CPixeditView& view);
bool PanSetCursor(CPixeditView& view, std::int32_t hitTest, std::int32_t message);
void ZoomLPress(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void ZoomRPress(CPixeditView& view, std::uint32_t flags, raster::Point* point);
void ZoomMove(CPixeditView& view, std::uint32_t flags, raster::Point* point);
// Shift (16) and Ctrl (17) going down or up; `flags` carries the keys' state now as MK_SHIFT and
// MK_CONTROL.
void ZoomKey(CPixeditView& view, std::uint32_t key, std::uint32_t repeat, std::uint32_t flags);
bool ViewToolLeave(CPixeditView& view);

// The zoom around a client point: the image pixel under it stays there (unless the scroll limits
// hold the image back). Nothing outside the client area.
void ZoomAt(CPixeditView& view, std::int32_t shift, raster::Point point);
// The scroll offset kept within half the overhang of the scaled image on each axis (at the
// negative bound without one); true when it changed.
bool ClampScroll(CPixeditView& view);
// The zoom key commands 42100 to 43399; false for another id.
bool ZoomKeyCommand(CPixeditView& view, std::int32_t id);

}  // namespace kel::pixedit
