// Cut, Copy, Paste, Delete, Clear and Select All between the layer, the selection, the floating
// drawing and the editor's clipboard history.

#include "pixedit/EditCommands.h"

#include <algorithm>
#include <climits>

#include "pixedit/CanvasTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixedit/ToolBoxModel.h"
#include "pixedit/UndoRecords.h"
#include "pixeditmodel/ClipArt.h"
#include "pixeditmodel/Rects.h"

namespace kel::pixedit {

using raster::Point;
using raster::Rect;

namespace {

// The sums are taken in 64 bits, so two large coordinates cannot overflow. The halving truncates
// towards zero: edges 10 and 15 give 12, edges -3 and 0 give -1.
Point centreOf(const Rect& r) {
    return {static_cast<std::int32_t>((std::int64_t{r.left} + r.right) / 2),
            static_cast<std::int32_t>((std::int64_t{r.top} + r.bottom) / 2)};
}

// Before a new drawing floats: a shown one merged (its bounds returned), a hidden one let go.
Rect settleDrawing(CPixeditView& view) {
    // Stays empty when no drawing was shown. Otherwise the bounds are copied before the merge, for
    // the caller to repaint the old place once the new drawing is in.
    Rect noted;
    if (view.DrawingShown()) {
        noted = view.m_pCurrentDrawing->m_bounds;
        view.MergeCurrentDrawing(true, false);
    } else {
        view.DropHiddenDrawing();
    }
    return noted;
}

void repaintBoth(CPixeditView& view, const Rect& noted) {
    const Rect area = RectUnion(noted, view.m_pCurrentDrawing ? view.m_pCurrentDrawing->m_bounds : Rect{});
    if (!area.isEmpty()) view.RepaintRects(&area, 1, 4);
}

}  // namespace

// Returns false, with nothing changed, when there is no selection region or no layer. On success
// the selection is gone, whatever the mode.
bool LiftSelection(CPixeditView& view, LiftMode mode, std::uint32_t colour) {
    if (!HasSelectionRegion(view) || !view.m_pLayerBitmap) return false;
    view.DropHiddenDrawing();
    CSelection& selection = *view.m_pSelection;
    auto art = std::make_unique<CClipArt>();
    selection.FillClipArt(art.get(), MarqueeTransparent(view), view.m_crBackground);
    const Rect bounds = art->m_bounds;
    std::unique_ptr<CPixelAction> record;
    // Copy leaves the layer's pixels alone and so needs no undo record. For the other modes the
    // before pixels must be taken ahead of the fill below.
    if (mode != LiftMode::Copy) {
        record = std::make_unique<CPixelAction>(&view, &bounds);
        record->Capture(false);
    }
    {
        raster::DeviceContext dc(view.m_pLayerBitmap.get());
        art->m_points.push_back(centreOf(bounds));
        // The pixels are picked up before the fill; the other way round the clipping would hold
        // the fill colour.
        art->CaptureFrom(&dc);
        if (mode != LiftMode::Copy) {
            // The fill covers the whole bounding rectangle, so the clip region is what keeps
            // pixels outside an irregular selection untouched.
            dc.SelectClipRgn(selection.m_region.get());
            dc.FillRect(bounds, raster::CreateSolidBrush(colour & 0xFFFFFF));
        }
    }
    if (record) {
        // Runs after the block above has ended the device context, and takes the filled pixels
        // that Redo puts back.
        record->Capture(true);
        view.PushImageRecord(std::move(record));
    }
    if (mode == LiftMode::Delete) {
        if (view.m_pFrame) view.m_pFrame->RefreshAllViews();
    } else {
        auto clipping = std::make_unique<CClipping>(std::move(art));
        // PlaceClipping floats a clone, so the clipping itself is still whole when it moves into
        // the clipboard history. The centre comes from the copied bounds because art has been
        // moved away.
        if (mode == LiftMode::Cut) PlaceClipping(view, *clipping, centreOf(bounds));
        if (view.m_pFrame) view.m_pFrame->PushClipboardHistory(std::move(clipping));
    }
    if (view.m_pSelection) {
        const Rect outline = view.m_pSelection->m_bounds;
        view.RepaintRects(&outline, 1, 4);
    }
    view.m_pSelection.reset();
    return true;
}

// Expects the caller to have settled the previous drawing, and leaves the repaint to the caller.
// The tool is selected before the new drawing is stored, so the previous tool's leave handler does
// not meet it.
void PlaceClipping(CPixeditView& view, const CClipping& clipping, Point point) {
    if (!clipping.m_pDrawing) return;
    view.BeginNewDrawing();
    SelectToolThroughToolBox(view, ID_TOOL_MARQUEE);
    std::unique_ptr<CContents> drawing = clipping.m_pDrawing->Clone();
    const Point centre = centreOf(drawing->m_bounds);
    // Moves centre onto centre: a drawing centred at (20, 10) and a point of (50, 40) give an
    // offset of (30, 30).
    drawing->Offset({point.x - centre.x, point.y - centre.y}, false);
    drawing->RecalcBounds(nullptr);
    view.m_pCurrentDrawing = std::move(drawing);
    view.m_drawingState = {};
    view.m_nHitHandle = INT_MAX;
}

void EditCut(CPixeditView& view) {
    if (view.DrawingShown()) {
        view.CopyDrawingToClipboard(true);
        return;
    }
    // LiftSelection drops a hidden drawing only once it has found a selection. Dropping it here as
    // well means that a drawing present afterwards is the one the cut has just floated.
    view.DropHiddenDrawing();
    LiftSelection(view, LiftMode::Cut, view.m_crBackground);
    if (view.m_pCurrentDrawing) {
        const Rect area = view.m_pCurrentDrawing->m_bounds;
        view.RepaintRects(&area, 1, 4);
    }
}

void EditCopy(CPixeditView& view) {
    if (view.DrawingShown())
        view.CopyDrawingToClipboard(false);
    else
        LiftSelection(view, LiftMode::Copy, view.m_crBackground);
}

void EditDelete(CPixeditView& view) {
    if (view.DrawingShown()) {
        view.HideCurrentDrawingRecorded();
        return;
    }
    view.DropHiddenDrawing();
    LiftSelection(view, LiftMode::Delete, view.m_crBackground);
}

void EditSelectAll(CPixeditView& view) {
    if (view.DrawingShown()) view.MergeCurrentDrawing(true, false);
    // Replaces the old selection, shapes included. Each shape has its entry in m_shapeFlags, so
    // the two lists grow together. A 640 by 480 image gives the shape {0, 0, 639, 479}.
    view.m_pSelection = std::make_unique<CSelection>();
    const std::int32_t width = view.m_pFrame ? view.m_pFrame->width : 0;
    const std::int32_t height = view.m_pFrame ? view.m_pFrame->height : 0;
    view.m_pSelection->m_shapes.push_back({0, 0, width - 1, height - 1});
    view.m_pSelection->m_shapeFlags.push_back(0);
    RebuildSelection(view, true);
    view.Invalidate(nullptr);
}

// A shown drawing is merged by EditSelectAll first and so is wiped with the layer. LiftSelection
// then removes the selection made here.
void EditClear(CPixeditView& view) {
    EditSelectAll(view);
    LiftSelection(view, LiftMode::Delete, view.m_crBackground);
}

void EditPaste(CPixeditView& view) {
    if (!view.m_pFrame || view.m_pFrame->m_clipboardHistory.empty()) return;
    // A reference into the history, so the entry must stay there until PlaceClipping has cloned
    // it.
    const CClipping& clipping = *view.m_pFrame->m_clipboardHistory.back();
    const Rect noted = settleDrawing(view);
    // Worked out before PlaceClipping changes the tool. Without a selection, a client area of 800
    // by 600 gives the image point under (400, 300).
    const Point target = HasSelectionRegion(view)
                             ? centreOf(view.m_pSelection->m_bounds)
                             : view.ClientToImage(Point{view.m_clientSize.cx / 2, view.m_clientSize.cy / 2});
    PlaceClipping(view, clipping, target);
    repaintBoth(view, noted);
}

// The point is in client coordinates, and the drop is ignored while the view holds the capture.
void DropClipping(CPixeditView& view, const CClipping& clipping, Point point) {
    if (view.m_bCapture) return;
    const Rect noted = settleDrawing(view);
    PlaceClipping(view, clipping, view.ClientToImage(point));
    repaintBoth(view, noted);
}

// Looks at the id and the capture alone, so a command can be enabled with nothing selected or an
// empty clipboard history; it then does little or nothing.
bool EditCommandEnabled(const CPixeditView& view, std::int32_t id) {
    return id >= kCmdCut && id <= kCmdSelectAll && id % 10 == 0 && !view.m_bCapture;
}

bool EditCommand(CPixeditView& view, std::int32_t id) {
    if (id < kCmdCut || id > kCmdSelectAll || id % 10 != 0) return false;
    // The id is one of these commands, so it counts as handled although nothing runs during a
    // gesture.
    if (view.m_bCapture) return true;
    switch (id) {
        case kCmdCut:
            EditCut(view);
            break;
        case kCmdCopy:
            EditCopy(view);
            break;
        case kCmdPaste:
            EditPaste(view);
            break;
        case kCmdDelete:
            EditDelete(view);
            break;
        case kCmdClear:
            EditClear(view);
            break;
        // Takes every id that passed the range test and has no case above, so a new command in the
        // range needs its own case.
        default:
            EditSelectAll(view);
            break;
    }
    return true;
}

}  // namespace kel::pixedit
