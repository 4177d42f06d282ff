// The Marquee and the Magic Wand: selections of dragged rectangles and ellipses or of one colour's
// spans, and the moves of a floating drawing while one is shown.

#include <algorithm>
#include <climits>
#include <cstdio>

#include "pixedit/CanvasTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixedit/ToolBoxModel.h"
#include "pixedit/UndoRecords.h"
#include "pixeditmodel/Rects.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;

namespace {

// The selection's last shape stretched to the image point and the selection rebuilt; gives the
// selection's bounds before.
Rect stretchLastShape(CPixeditView& view, Point p, bool discardEmpty) {
    // The bounds are copied before the rebuild replaces them, so the caller can repaint the old
    // outline as well. The selection must exist and have at least one shape; both callers check
    // this first.
    const Rect before = view.m_pSelection->m_bounds;
    Rect& shape = view.m_pSelection->m_shapes.back();
    shape.right = p.x;
    shape.bottom = p.y;
    RebuildSelection(view, discardEmpty);
    return before;
}

// The inner max keeps the upper limit at 0 for an image without size, as std::clamp needs limits
// in order. In an image 100 wide, x = 130 becomes 99.
Point clampToImage(const CPixeditView& view, Point p) {
    return {std::clamp(p.x, 0, std::max(ImageWidth(view) - 1, 0)),
            std::clamp(p.y, 0, std::max(ImageHeight(view) - 1, 0))};
}

void repaintSelection(CPixeditView& view, const Rect& extra, int margin) {
    // The union covers the outline to be wiped and the one to be drawn. With both empty nothing is
    // repainted.
    const Rect area = RectUnion(extra, view.m_pSelection ? view.m_pSelection->m_bounds : Rect{});
    if (!area.isEmpty()) view.RepaintRects(&area, 1, margin);
}

// A press on a shown floating drawing: picked up (a Ctrl press merges a copy first) and the mouse
// captured; false when the press missed it.
bool grabDrawing(CPixeditView& view, std::uint32_t flags, Point image) {
    raster::DeviceContext dc;
    view.SetViewMapping(dc);
    // The handle test comes first, but a point within the bounds then overrides its answer with
    // INT_MAX, so a press there moves the drawing whatever handle it met.
    view.m_nHitHandle = view.m_pCurrentDrawing->HitTestHandle(&dc, image, 0, 0);
    if (RectContains(view.m_pCurrentDrawing->m_bounds, image)) view.m_nHitHandle = INT_MAX;
    if (view.m_nHitHandle < 0) return false;
    if (flags & MK_CONTROL) {
        view.MergeCurrentDrawing(true, true);
        view.SetToolCursor(kCursorCopyMove);
    } else {
        view.SetToolCursor(kCursorMove);
    }
    // m_ptDown stays at the press for the whole drag and gives the total move; m_ptLast follows
    // the pointer and gives the single steps.
    view.m_ptDown = view.m_ptLast = image;
    view.SetCapture();
    return true;
}

// The drawing follows the pointer while it is held.
void followPointer(CPixeditView& view, Point image) {
    // Moves by the step since the last event. Pressed at 10,10 and dragged over 13,10 to 15,12,
    // the drawing moves by 3,0 and then by 2,2.
    view.OffsetCurrentDrawing({image.x - view.m_ptLast.x, image.y - view.m_ptLast.y});
    view.m_ptLast = image;
}

// The end of a drag of the drawing: the last step and the move's record.
void dropDrawing(CPixeditView& view, Point image) {
    // The last step comes first, so the drawing already stands at the release point when the whole
    // distance from the press is recorded as one move.
    followPointer(view, image);
    view.PushDrawingMove({image.x - view.m_ptDown.x, image.y - view.m_ptDown.y});
}

void hoverCursor(CPixeditView& view, std::uint32_t flags, Point image, std::int32_t toolCursor) {
    // Sets the shown cursor only and leaves m_hToolCursor alone, so ReapplyToolCursor() can bring
    // the tool's own cursor back.
    if (view.DrawingShown() && RectContains(view.m_pCurrentDrawing->m_bounds, image))
        view.m_hCursor = (flags & MK_CONTROL) ? kCursorCopyMove : kCursorMove;
    else
        view.m_hCursor = toolCursor;
}

}  // namespace

// ---- Shared

void NewSelection(CPixeditView& view) {
    // Replaces any selection there was. The transparency option and the background colour are
    // taken once, here; the selection keeps its own values from then on.
    view.m_pSelection = std::make_unique<CSelection>();
    view.m_pSelection->m_transparent = MarqueeTransparent(view) ? 1 : 0;
    view.m_pSelection->m_transparentColour = view.m_crBackground;
}

bool HasSelectionRegion(const CPixeditView& view) {
    // A region that was built but came out empty counts as no selection.
    return view.m_pSelection && view.m_pSelection->m_region && !view.m_pSelection->m_region->isEmpty();
}

void RebuildSelection(CPixeditView& view, bool discardEmpty) {
    if (!view.m_pSelection) return;
    // The rebuild gets a device context set to the view's current zoom and scroll.
    raster::DeviceContext dc;
    view.SetViewMapping(dc);
    view.m_pSelection->Rebuild(&dc, discardEmpty);
}

bool ReapplyToolCursor(CPixeditView& view, std::int32_t, std::int32_t) {
    // Ignores the hit test and the message: the tools that use this keep one cursor all over the
    // view.
    view.m_hPrevCursor = view.m_hCursor;
    view.m_hCursor = view.m_hToolCursor;
    return true;
}

// ---- Marquee

void MarqueePress(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!point || !view.PointInClient(*point)) return;
    const Point image = view.ClientToImage(*point);
    if (view.DrawingShown()) {
        // A press that misses the shown drawing starts no new selection; it just sets the cursor.
        if (!grabDrawing(view, flags, image)) view.SetToolCursor(kCursorMarquee);
        return;
    }
    view.SetToolCursor(kCursorMarquee);
    if (!view.m_pSelection) NewSelection(view);
    view.m_nBlink = 1;
    const Point p = clampToImage(view, image);
    // The shape starts as a single point, with both corners at the press, and MarqueeMove() then
    // drags its right and bottom.
    view.m_pSelection->m_shapes.push_back({p.x, p.y, p.x, p.y});
    // The flags run parallel to the shapes, so each push to one list needs a push to the other.
    view.m_pSelection->m_shapeFlags.push_back(flags & (MK_SHIFT | MK_CONTROL));
    // False here and during the drag, as the shape has no extent yet; the release passes true.
    RebuildSelection(view, false);
    repaintSelection(view, {}, 2);
    view.m_ptDown = view.m_ptLast = p;
    view.SetCapture();
}

void MarqueeMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!point) return;
    const Point image = view.ClientToImage(*point);
    // While captured, a shown drawing takes the drag; otherwise the last shape is stretched.
    // Without capture the move is just a hover.
    if (view.m_bCapture && view.DrawingShown()) {
        followPointer(view, image);
        ShowImagePosition(view, image);
        return;
    }
    if (view.m_bCapture) {
        if (!view.m_pSelection || view.m_pSelection->m_shapes.empty()) return;
        const Point p = clampToImage(view, image);
        const Rect before = stretchLastShape(view, p, false);
        if (p.x != view.m_ptDown.x && p.y != view.m_ptDown.y) {
            ShowImagePosition(view, view.m_ptDown);
            char text[48];
            // Both corners belong to the selection, hence the 1: dragged from x = 10 to x = 14, it
            // is 5 wide. The size is left out while the shape is a single row or column.
            std::snprintf(text, sizeof text, "W = %d, H = %d", std::abs(p.x - view.m_ptDown.x) + 1,
                          std::abs(p.y - view.m_ptDown.y) + 1);
            view.m_statusPanes[0] = text;
        } else {
            view.m_statusPanes[0].clear();
            view.m_statusPanes[1].clear();
        }
        repaintSelection(view, before, 4);
        return;
    }
    hoverCursor(view, flags, image, kCursorMarquee);
    ShowImagePosition(view, image);
    view.m_statusPanes[0].clear();
}

void MarqueeRelease(CPixeditView& view, std::uint32_t, Point* point) {
    if (!point || !view.m_bCapture) return;
    const Point image = view.ClientToImage(*point);
    if (view.DrawingShown()) {
        dropDrawing(view, image);
    } else if (view.m_pSelection && !view.m_pSelection->m_shapes.empty()) {
        const Rect before = stretchLastShape(view, clampToImage(view, image), true);
        repaintSelection(view, before, 2);
    }
    // Capture ends here for a dropped drawing, a finished shape and a selection that has gone
    // meanwhile alike.
    view.ReleaseCapture();
}

void MarqueeSelect(CPixeditView& view) {
    view.SetToolCursor(kCursorMarquee);
}

// ---- Magic Wand

void WandPress(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!point || !view.PointInClient(*point)) return;
    const Point image = view.ClientToImage(*point);
    if (!OnImage(view, image) || !view.m_pLayerBitmap) {
        view.SetToolCursor(kCursorNotAllowed);
        return;
    }
    if (view.DrawingShown()) {
        if (!grabDrawing(view, flags, image)) view.SetToolCursor(kCursorMagicWand);
        return;
    }
    view.SetToolCursor(kCursorMagicWand);
    if (!view.m_pSelection) NewSelection(view);
    // Shift takes away from the selection, so without a region there is nothing to do.
    if ((flags & MK_SHIFT) && !view.m_pSelection->m_region) return;
    view.m_nBlink = 1;
    // Read after SetToolCursor(), so the wand's cursor comes back once the wait cursor has done
    // its work.
    const std::int32_t restore = view.m_hCursor;
    view.m_hCursor = kCursorWait;
    const raster::Bitmap32& layer = *view.m_pLayerBitmap;
    // With Ctrl the spans are found by the pressed pixel's colour alone; without it the search
    // starts from the pressed point.
    const std::vector<raster::Span> spans =
        (flags & MK_CONTROL) ? ColourSpans(layer, raster::getPixel(layer, image.x, image.y))
                             : FloodSpans(layer, image);
    CSelection& selection = *view.m_pSelection;
    const std::uint32_t flag = (flags & MK_SHIFT) ? kSelectionSubtract : 0;
    // One selection can bring a great many spans, and reserving saves both lists from growing step
    // by step.
    selection.m_shapes.reserve(selection.m_shapes.size() + spans.size());
    selection.m_shapeFlags.reserve(selection.m_shapeFlags.size() + spans.size());
    for (const raster::Span& span : spans) {
        // A span's right end is exclusive and a shape's corner is inclusive: a span from 3 to 7
        // becomes a shape from 3 to 6, one row high.
        selection.m_shapes.push_back({span.left, span.y, span.right - 1, span.y});
        selection.m_shapeFlags.push_back(flag);
    }
    // Rebuilt once after all spans are in, not once for each.
    RebuildSelection(view, true);
    view.m_hCursor = restore;
    repaintSelection(view, {}, 2);
}

void WandMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (!point || !view.PointInClient(*point)) return;
    const Point image = view.ClientToImage(*point);
    if (!OnImage(view, image)) {
        view.m_hCursor = kCursorNotAllowed;
        return;
    }
    ShowImagePosition(view, image);
    if (view.m_pLayerBitmap) {
        const raster::ColorRef colour = raster::getPixel(*view.m_pLayerBitmap, image.x, image.y);
        char text[48];
        std::snprintf(text, sizeof text, "R:%d, G:%d, B:%d", raster::redOf(colour), raster::greenOf(colour),
                      raster::blueOf(colour));
        view.m_statusPanes[0] = text;
    }
    if (view.m_bCapture) {
        if (view.DrawingShown()) followPointer(view, image);
        return;
    }
    hoverCursor(view, flags, image, kCursorMagicWand);
}

void WandRelease(CPixeditView& view, std::uint32_t, Point* point) {
    if (!point || !view.m_bCapture) return;
    if (view.PointInClient(*point) && view.DrawingShown()) dropDrawing(view, view.ClientToImage(*point));
    view.ReleaseCapture();
}

void WandSelect(CPixeditView& view) {
    view.SetToolCursor(kCursorMagicWand);
}

// ---- Both

void SelectionCancel(CPixeditView& view) {
    // A shown drawing goes first: while held it returns to where it was pressed, otherwise one
    // recorded step is undone. The selection itself is dropped only with no drawing shown and no
    // drag under way.
    if (view.DrawingShown()) {
        if (view.m_bCapture)
            DrawingMoveBack(view);
        else
            DrawingStepBack(view);
        return;
    }
    if (view.m_pSelection && !view.m_bCapture) {
        view.m_pSelection.reset();
        view.Invalidate(nullptr);
    }
}

void SelectionCommit(CPixeditView& view) {
    if (view.DrawingShown()) {
        view.MergeCurrentDrawing(true, false);
        view.Invalidate(nullptr);
    }
    // If a drawing is still there after the merge, it is marked as not grabbed before capture
    // goes.
    if (view.m_pCurrentDrawing) view.m_nHitHandle = -1;
    view.ReleaseCapture();
}

}  // namespace kel::pixedit
