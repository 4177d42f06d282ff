// The tools that change no pixels: the Eyedropper takes a colour into a slot, Pan drags the
// image, Zoom scales it around the pointer; and the zoom keys. Picks and pans go on the view's tool
// stack so that Esc takes them back one by one.

#include <algorithm>
#include <cstdio>

#include "pixedit/CanvasTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"

namespace kel::pixedit {

using raster::ColorRef;
using raster::Point;

namespace {

// Tags of the colour slots on the tool stack.
constexpr std::int32_t kTagBackground = 0;
// A stack entry keeps its tag in the top byte, above a 24-bit colour, so a tag must fit in eight
// bits. EyedropperCancel sends a tag it doesn't list to the background slot, which is how
// kTagBackground is handled.
constexpr std::int32_t kTagLeft = 1;
constexpr std::int32_t kTagRight = 2;
constexpr std::int32_t kTagMiddle = 0x10;

void repaintToolBox(const CPixeditView& view) {
    if (view.m_pFrame && view.m_pFrame->m_pRepaint) view.m_pFrame->m_pRepaint->ToolBoxColoursChanged();
}

// The scroll moved: the frame is recomputed (the rulers follow), the selection's outline moves
// with the image and the view is repainted.
void scrolled(CPixeditView& view, bool outline) {
    view.m_bFrameChanged = true;
    // A drag passes false here to skip recomputing the outline on each move; panRelease then does
    // it once at the end.
    if (outline && view.m_pSelection) {
        raster::DeviceContext dc;
        view.SetViewMapping(dc);
        view.m_pSelection->UpdateScreenRegion(&dc);
    }
    view.Invalidate(nullptr);
}

// The scaled image is larger than the client area along the axis.
bool overhangs(const CPixeditView& view, bool horizontal) {
    // Widened to 64 bits before the shift, so a large image at a high zoom can't overflow. An
    // image that exactly fills the client area doesn't count as overhanging.
    const std::int64_t image = horizontal ? ImageWidth(view) : ImageHeight(view);
    const std::int64_t client = horizontal ? view.m_clientSize.cx : view.m_clientSize.cy;
    return (image << view.m_nZoomShift) > client;
}

// Takes the pixel under the pointer into a colour slot and pushes the slot's old colour for
// EyedropperCancel. A press off the image, or without a layer bitmap, changes the cursor and
// leaves slots and stack alone.
void pick(CPixeditView& view, int button, std::uint32_t flags, Point* point) {
    if (view.m_nButtonFlags != 0 || !point || !view.PointInClient(*point)) return;
    const Point p = view.ClientToImage(*point);
    if (!OnImage(view, p) || !view.m_pLayerBitmap) {
        view.SetToolCursor(kCursorNotAllowed);
        return;
    }
    view.SetToolCursor(kCursorEyedropper);
    const ColorRef colour = raster::getPixel(*view.m_pLayerBitmap, p.x, p.y) & 0xFFFFFF;
    ColorRef* slot = &view.m_crBackground;
    std::int32_t tag = kTagBackground;
    // With Shift held the colour goes to the background slot, whichever button was pressed.
    if (!(flags & MK_SHIFT)) {
        // Indexed by button: 0 left, 1 middle, 2 right. The tag values don't follow that order, so
        // the table can't be replaced by arithmetic on the button.
        static constexpr std::int32_t kTags[] = {kTagLeft, kTagMiddle, kTagRight};
        tag = kTags[button];
        slot = button == 0 ? &view.m_crLeft : button == 1 ? &view.m_crMiddle : &view.m_crRight;
    }
    // Must run before the slot is overwritten, since it saves the old colour. A left slot holding
    // 0x0000FF is pushed as 0x010000FF.
    view.m_toolStack.push_back(
        static_cast<std::int32_t>((static_cast<std::uint32_t>(tag) << 24) | (*slot & 0xFFFFFF)));
    *slot = colour;
    repaintToolBox(view);
}

void panPress(CPixeditView& view, Point* point) {
    if (!point || !view.PointInClient(*point)) return;
    // The whole offset, both coordinates, so that no size of image or zoom cuts it.
    view.m_toolStack.push_back(view.m_ptScroll.x);
    // x goes first and y second; PanCancel pops them in the reverse order, so the two must change
    // together.
    view.m_toolStack.push_back(view.m_ptScroll.y);
    view.m_ptLast = *point;
    view.SetCapture();
}

// The pair pushed by panPress stays on the stack, so a finished pan can still be taken back. The
// outline, left behind during the drag, is brought up to date here.
void panRelease(CPixeditView& view) {
    view.ReleaseCapture();
    if (view.m_pSelection) {
        raster::DeviceContext dc;
        view.SetViewMapping(dc);
        view.m_pSelection->UpdateScreenRegion(&dc);
        view.Invalidate(nullptr);
    }
}

void zoomStep(CPixeditView& view, bool in, std::int32_t cursor, Point point) {
    // At either end of the zoom range the press is ignored, cursor included.
    if (in ? view.m_nZoomShift >= kMaxZoomShift : view.m_nZoomShift <= 0) return;
    view.m_hToolCursor = cursor;
    ZoomAt(view, view.m_nZoomShift + (in ? 1 : -1), point);
    view.m_hPrevCursor = view.m_hCursor;
    view.m_hCursor = view.m_hToolCursor;
}

}  // namespace

// ---- Scroll and zoom

bool ClampScroll(CPixeditView& view) {
    // Raised to the negative bound, then lowered to the bound: without an overhang the bound is
    // negative and the offset ends at it, which the mapping then ignores.
    const auto clamp = [&](std::int32_t value, std::int32_t image, std::int32_t client) {
        // Example: 100 image pixels at shift 3 are 800 wide; in a client of 600 the bound is 100,
        // so offsets run from -100 to 100. In a client of 1000 the bound is -100, and an offset of
        // 0 is raised to 100, then lowered to -100.
        const std::int64_t m = ((std::int64_t{image} << view.m_nZoomShift) - client) / 2;
        std::int64_t v = value;
        if (v < -m) v = -m;
        if (v > m) v = m;
        return static_cast<std::int32_t>(v);
    };
    const Point old = view.m_ptScroll;
    view.m_ptScroll.x = clamp(view.m_ptScroll.x, ImageWidth(view), view.m_clientSize.cx);
    view.m_ptScroll.y = clamp(view.m_ptScroll.y, ImageHeight(view), view.m_clientSize.cy);
    return !(old == view.m_ptScroll);
}

// Changes the zoom while keeping the image pixel under the point in place, as far as ClampScroll
// allows. It does nothing for a point outside the client area, and limits the shift to the valid
// range itself, so callers may pass a larger one.
void ZoomAt(CPixeditView& view, std::int32_t shift, Point point) {
    if (!view.PointInClient(point)) return;
    shift = std::clamp(shift, 0, kMaxZoomShift);
    // Has to be read before m_nZoomShift changes, because ClientToImage depends on the current
    // zoom.
    const Point before = view.ClientToImage(point);
    view.m_nZoomShift = shift;
    const Point after = view.ClientToImage(point);
    const auto grow = [&](std::int32_t value, std::int32_t by) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            std::int64_t{value} + (std::int64_t{by} << shift), INT32_MIN, INT32_MAX));
    };
    // The pixel drift is turned into screen units at the new zoom. If the point was over pixel 40
    // and is now over 30 at shift 2, the offset changes by -10 * 4 = -40, which brings pixel 40
    // back under it.
    view.m_ptScroll.x = grow(view.m_ptScroll.x, after.x - before.x);
    view.m_ptScroll.y = grow(view.m_ptScroll.y, after.y - before.y);
    ClampScroll(view);
    // Called whatever ClampScroll returned, since the scale may have changed even where the offset
    // didn't.
    scrolled(view, true);
    char text[64];
    std::snprintf(text, sizeof text, "Size:%d x %d, Scale:%d%%", ImageWidth(view), ImageHeight(view),
                  100 << shift);
    view.m_statusPanes[2] = text;
}

// Returns false just for ids outside the range. An id within it counts as handled even when no
// zoom follows, as with an unlisted id or a step past either end.
bool ZoomKeyCommand(CPixeditView& view, std::int32_t id) {
    if (id < 42100 || id > 43399) return false;
    // The zoom is held fixed while the mouse is captured, so a drag's offsets keep their scale.
    if (view.m_bCapture) return true;
    // The hundreds choose the command and the last two digits the variant: 42200 gives shift 1
    // (200%), 42201 gives shift 5 (3200%).
    const bool shifted = id % 100 != 0;
    std::int32_t shift = -1;
    switch (id / 100) {
        case 421:
            shift = 0;
            break;
        case 422:
            shift = shifted ? 5 : 1;
            break;
        case 424:
            shift = shifted ? 6 : 2;
            break;
        case 426:
            shift = 4;
            break;
        case 428:
            shift = 3;
            break;
        case 431:
            if (view.m_nZoomShift < kMaxZoomShift) shift = view.m_nZoomShift + 1;
            break;
        case 433:
            if (view.m_nZoomShift > 0) shift = view.m_nZoomShift - 1;
            break;
        default:
            break;
    }
    if (shift < 0) return true;
    // ZoomAt ignores a point outside the client area, so the centre stands in when the pointer is
    // elsewhere.
    const Point anchor = view.PointInClient(view.m_ptCursor)
                             ? view.m_ptCursor
                             : Point{view.m_clientSize.cx / 2, view.m_clientSize.cy / 2};
    ZoomAt(view, shift, anchor);
    return true;
}

// ---- Eyedropper

void EyedropperLPress(CPixeditView& view, std::uint32_t flags, Point* point) {
    pick(view, 0, flags, point);
}
void EyedropperMPress(CPixeditView& view, std::uint32_t flags, Point* point) {
    pick(view, 1, flags, point);
}
void EyedropperRPress(CPixeditView& view, std::uint32_t flags, Point* point) {
    pick(view, 2, flags, point);
}

// Previews the colour and position under the pointer without touching a slot. Off the image both
// panes are cleared, so no stale reading remains.
void EyedropperMove(CPixeditView& view, std::uint32_t, Point* point) {
    if (!point || !view.PointInClient(*point)) return;
    const Point p = view.ClientToImage(*point);
    if (!OnImage(view, p) || !view.m_pLayerBitmap) {
        view.m_hCursor = kCursorNotAllowed;
        view.m_statusPanes[0].clear();
        view.m_statusPanes[1].clear();
        return;
    }
    view.m_hCursor = kCursorEyedropper;
    const ColorRef colour = raster::getPixel(*view.m_pLayerBitmap, p.x, p.y);
    ShowImagePosition(view, p);
    char text[48];
    std::snprintf(text, sizeof text, "R:%d, G:%d, B:%d", raster::redOf(colour), raster::greenOf(colour),
                  raster::blueOf(colour));
    view.m_statusPanes[0] = text;
}

// Takes back one pick per call, newest first: the top byte of the entry names the slot and the
// rest is the colour to restore.
void EyedropperCancel(CPixeditView& view) {
    if (view.m_toolStack.empty()) return;
    const auto entry = static_cast<std::uint32_t>(view.m_toolStack.back());
    view.m_toolStack.pop_back();
    const ColorRef colour = entry & 0xFFFFFF;
    switch (entry >> 24) {
        case kTagLeft:
            view.m_crLeft = colour;
            break;
        case kTagRight:
            view.m_crRight = colour;
            break;
        case kTagMiddle:
            view.m_crMiddle = colour;
            break;
        default:
            view.m_crBackground = colour;
            break;
    }
    repaintToolBox(view);
}

void EyedropperSelect(CPixeditView& view) {
    view.SetToolCursor(kCursorEyedropper);
}

bool EyedropperSetCursor(CPixeditView& view, std::int32_t, std::int32_t) {
    view.SetToolCursor(kCursorEyedropper);
    return true;
}

// ---- Pan

void PanPress(CPixeditView& view, std::uint32_t, Point* point) {
    panPress(view, point);
}

// Shows the pointer position on every move, but scrolls just while the mouse is captured. ZoomMove
// relies on this too.
void PanMove(CPixeditView& view, std::uint32_t, Point* point) {
    if (!point) return;
    view.ShowPointerPosition(*point);
    if (!view.m_bCapture) return;
    const Point old = view.m_ptScroll;
    const auto grow = [](std::int32_t value, std::int32_t by) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{value} + by, INT32_MIN, INT32_MAX));
    };
    // An axis on which the image fits is left alone, so a wide, low image may pan sideways only.
    if (overhangs(view, true)) view.m_ptScroll.x = grow(view.m_ptScroll.x, point->x - view.m_ptLast.x);
    if (overhangs(view, false)) view.m_ptScroll.y = grow(view.m_ptScroll.y, point->y - view.m_ptLast.y);
    // Updated even if nothing scrolled, so the next move measures from here and not from the
    // press.
    view.m_ptLast = *point;
    if (old == view.m_ptScroll) return;
    ClampScroll(view);
    // Compared again after clamping: a drag against the image's edge grows the offset and is
    // clamped straight back, and then no repaint is needed.
    if (!(old == view.m_ptScroll)) scrolled(view, false);
}

void PanRelease(CPixeditView& view, std::uint32_t, Point*) {
    panRelease(view);
}

// Restores the offset saved by the latest press, then drops the capture, which also ends a drag
// still under way.
void PanCancel(CPixeditView& view) {
    if (view.m_toolStack.size() >= 2) {
        const Point old = view.m_ptScroll;
        view.m_ptScroll.y = view.m_toolStack.back();
        view.m_toolStack.pop_back();
        view.m_ptScroll.x = view.m_toolStack.back();
        view.m_toolStack.pop_back();
        if (!(old == view.m_ptScroll)) {
            // The zoom or the client size may have changed since the press, so the saved offset
            // can lie outside today's bounds.
            ClampScroll(view);
            if (!(old == view.m_ptScroll)) scrolled(view, true);
        }
    }
    view.ReleaseCapture();
}

void PanSelect(CPixeditView& view) {
    view.SetToolCursor(kCursorHand);
}

bool PanSetCursor(CPixeditView& view, std::int32_t, std::int32_t) {
    view.SetToolCursor(kCursorHand);
    return true;
}

// The Eyedropper stores one tagged value per pick and Pan two plain offsets per press. Clearing
// the stack keeps one tool from reading the other's entries.
bool ViewToolLeave(CPixeditView& view) {
    view.m_toolStack.clear();
    return true;
}

// ---- Zoom

void ZoomLPress(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!point) return;
    if (flags & MK_SHIFT)
        zoomStep(view, false, kCursorZoomOut, *point);
    else
        zoomStep(view, true, kCursorZoom, *point);
}

// The mirror of the left button: a plain press zooms out, and Shift makes it zoom in.
void ZoomRPress(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!point) return;
    if (flags & MK_SHIFT)
        zoomStep(view, true, kCursorZoomOut, *point);
    else
        zoomStep(view, false, kCursorZoom, *point);
}

void ZoomMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    view.m_hToolCursor = (flags & MK_SHIFT) ? kCursorZoomOut : kCursorZoom;
    view.m_hPrevCursor = view.m_hCursor;
    view.m_hCursor = view.m_hToolCursor;
    // Shares Pan's handler for the position display and for scrolling under capture.
    PanMove(view, flags, point);
}

void ZoomKey(CPixeditView& view, std::uint32_t key, std::uint32_t, std::uint32_t flags) {
    if (key != 16 && key != 17) return;
    Point point = view.m_ptCursor;
    // Replays a move at the last known pointer position, so the cursor follows the Shift state
    // without the mouse moving.
    ZoomMove(view, flags & (MK_SHIFT | MK_CONTROL), &point);
    view.m_hPrevCursor = view.m_hCursor;
    view.m_hCursor = view.m_hToolCursor;
}

// ---- Shared by the canvas tools

std::int32_t ImageWidth(const CPixeditView& view) {
    // Zero without a frame, which makes OnImage false for every point and so keeps the tools from
    // reading pixels.
    return view.m_pFrame ? view.m_pFrame->width : 0;
}

std::int32_t ImageHeight(const CPixeditView& view) {
    return view.m_pFrame ? view.m_pFrame->height : 0;
}

bool OnImage(const CPixeditView& view, Point p) {
    return p.x >= 0 && p.y >= 0 && p.x < ImageWidth(view) && p.y < ImageHeight(view);
}

void ShowImagePosition(CPixeditView& view, Point p) {
    char text[48];
    std::snprintf(text, sizeof text, "x = %d, y = %d", p.x, p.y);
    view.m_statusPanes[1] = text;
}

}  // namespace kel::pixedit
