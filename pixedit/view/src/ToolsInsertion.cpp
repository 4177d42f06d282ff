// The Text and Picture tools over the view core.

#include <climits>
#include <optional>

#include "pixedit/InsertionTools.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"
#include "pixeditmodel/ClipArt.h"
#include "pixeditmodel/Rects.h"

namespace kel::pixedit {

using raster::ColorRef;
using raster::Point;
using raster::Rect;

namespace {

// The process's remembered font; set up at the first text insertion.
std::optional<raster::LogFont> g_textFont;

raster::LogFont tenPointFont() {
    raster::LogFont font;
    // 10 * 96 / 72 is about 13.3, cut to 13. As in a Windows LOGFONT, the negative sign asks for
    // the character height, not the height of the whole cell.
    font.lfHeight = -13;  // 10 points at 96 pixels per inch
    return font;
}

enum class Block { Text, Picture };

// The press of both tools: grabs or merges the floating block, or asks for a new one.
void insertionPress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef other,
                    Block kind) {
    // A press outside the client area ends here, before any state of the view has changed.
    if (point == nullptr || !view.PointInClient(*point)) return;
    // A hidden drawing has to go first: the test below asks only whether a drawing exists, not
    // whether it shows, so it would grab an invisible block.
    view.DropHiddenDrawing();
    raster::DeviceContext dc;
    view.SetViewMapping(dc);
    const Point image = view.ClientToImage(dc, *point);
    if (view.m_pCurrentDrawing) {
        view.m_nHitHandle = view.m_pCurrentDrawing->HitTestHandle(&dc, image, 0, 0);
        // INT_MAX stands for a grab of the body instead of a single handle. The value stays -1
        // only when the press misses the bounds as well.
        if (view.m_nHitHandle == -1 && RectContains(view.m_pCurrentDrawing->m_bounds, image))
            view.m_nHitHandle = INT_MAX;
        if (view.m_nHitHandle < 0) {
            // A press beside the block commits it to the layer and empties m_pCurrentDrawing, so
            // the same press goes on to ask for the next block.
            view.MergeCurrentDrawing(true, false);
        } else {
            // With Control a copy is stamped into the layer and a clone stays floating; the merge
            // leaves the handle at INT_MAX, so the clone is the one being dragged.
            if (flags & MK_CONTROL) view.MergeCurrentDrawing(true, true);
            view.m_ptDown = view.m_ptLast = image;
        }
    }
    view.m_rcTrack = {};
    // A block that is still here was hit, so the press starts a drag and no dialog opens.
    if (view.m_pCurrentDrawing) {
        view.SetToolCursor((flags & MK_CONTROL) ? kCursorCopyMove : kCursorMove);
        view.SetCapture();
        return;
    }

    InsertionDialogs* dialogs = view.m_pInsertionDialogs;
    std::unique_ptr<CContents> block;
    if (kind == Block::Text) {
        view.SetToolCursor(kCursorText);
        if (!g_textFont) g_textFont = tenPointFont();
        auto text = std::make_unique<CTextEx>();
        text->m_points = {image};
        text->m_font = *g_textFont;
        TextInsertionResult result;
        // Without dialogs, after a cancel or with empty text, block stays null and the prepared
        // object is discarded. The remembered font changes only on success.
        if (dialogs && dialogs->RunTextInsertion(view.m_pFrame, text->m_font, paint, result) &&
            !result.text.empty()) {
            g_textFont = result.font;
            text->m_font = result.font;
            text->m_textColour = result.colour;
            text->m_text = std::move(result.text);
            text->m_linePositions = std::move(result.lineOrigins);
            text->m_bounds = result.bounds;
            block = std::move(text);
        }
    } else {
        view.SetToolCursor(kCursorPicture);
        auto picture = std::make_unique<CImageEx>();
        picture->m_points = {image};
        picture->m_clipRegion = raster::Region::fromRect({image.x, image.y, image.x, image.y});
        ImageInsertionResult result;
        // A result without a bitmap counts as a cancel, as empty text does above.
        if (dialogs && dialogs->RunImageInsertion(view.m_pFrame, other, paint, result) &&
            result.bitmap.hasBitmap()) {
            picture->m_bitmap = std::move(result.bitmap);
            picture->m_corners = result.corners;
            picture->m_clipRegion = std::move(result.outline);
            picture->m_transparent = result.transparent ? 1 : 0;
            picture->m_transparentColour = result.transparentColour;
            block = std::move(picture);
        }
    }
    if (block) {
        view.m_nHitHandle = INT_MAX;
        view.BeginNewDrawing();
        // The anchor is copied out before the move, because block is null after it while
        // RecalcBounds still needs the point.
        const Point anchor = block->m_points.front();
        view.m_pCurrentDrawing = std::move(block);
        view.m_drawingState = {};
        view.m_pCurrentDrawing->RecalcBounds(&anchor);
    }
    view.Invalidate(nullptr);
}

}  // namespace

raster::LogFont RememberedTextFont() {
    // Asking does not set the remembered font: until the first insertion each call builds the
    // default anew.
    return g_textFont ? *g_textFont : tenPointFont();
}

void ResetRememberedTextFont() {
    // The next text insertion finds no font and starts again from tenPointFont.
    g_textFont.reset();
}

void TextPress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef other) {
    insertionPress(view, flags, point, paint, other, Block::Text);
}

void PicturePress(CPixeditView& view, std::uint32_t flags, Point* point, ColorRef paint, ColorRef other) {
    insertionPress(view, flags, point, paint, other, Block::Picture);
}

void InsertionMove(CPixeditView& view, std::uint32_t flags, Point* point) {
    if (point == nullptr || !view.PointInClient(*point)) return;
    view.ShowPointerPosition(*point);
    const Point image = view.ClientToImage(*point);
    // Without the capture no block is held, so the move only picks the cursor: the tool's own, or
    // over a visible block the one that announces a move or, with Control, a copy.
    if (!view.m_bCapture) {
        std::int32_t cursor = view.m_nTool == ID_TOOL_TEXT ? kCursorText : kCursorPicture;
        if (view.DrawingShown() && RectContains(view.m_pCurrentDrawing->m_bounds, image))
            cursor = (flags & MK_CONTROL) ? kCursorCopyMove : kCursorMove;
        view.SetToolCursor(cursor);
        return;
    }
    DrawingMoveGrabbed(view, *point);
}

void InsertionRelease(CPixeditView& view, std::uint32_t, Point* point) {
    if (!view.m_bCapture) return;
    if (point == nullptr || !view.PointInClient(*point)) {
        view.ReleaseCapture();  // the move is not recorded
        return;
    }
    // A capture with nothing grabbed has no move to finish, so it is only given up.
    if (view.m_nHitHandle < 0 || !view.m_pCurrentDrawing) {
        view.ReleaseCapture();
        return;
    }
    DrawingMoveRelease(view, *point);
}

void InsertionCancel(CPixeditView& view) {
    if (!view.DrawingShown()) return;
    // The capture tells whether a drag is under way: if so just that move is taken back, otherwise
    // the cancel applies to the resting block.
    if (view.m_bCapture)
        DrawingMoveBack(view);
    else
        DrawingStepBack(view);
}

void TextSelect(CPixeditView& view) {
    view.SetToolCursor(kCursorText);
}

void PictureSelect(CPixeditView& view) {
    view.SetToolCursor(kCursorPicture);
}

}  // namespace kel::pixedit
