/*
 * Implements the records that the undo histories hold. The base record puts back the frame's
 * modified flag, and the derived ones call it first and then act on the layer or the floating
 * drawing. Pixel changes keep copies of an area from before and after, flips and rotations keep
 * only their parameters and run the inverse operation, and the drawing's records change its state
 * or its offset. Refresh asks for the repaint and is called after either step.
 */
#include "pixedit/UndoRecords.h"

#include <climits>

#include "kelraster/Blit.h"
#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"

namespace kel::pixedit {

using raster::Rect;

namespace {

void setModified(CPixeditView* view, std::int32_t value) {
    if (view && view->m_pFrame) view->m_pFrame->m_bModified = value != 0;
}

Rect wholeImage(const CPixeditView* view) {
    if (!view || !view->m_pFrame) return {};
    return {0, 0, view->m_pFrame->width, view->m_pFrame->height};
}

}  // namespace

// The first flag is the modified state at construction, so a record has to be made before the
// change marks the image as modified. The second is 1, the state after the change.
CModifyAction::CModifyAction(CPixeditView* view)
    : m_pView(view),
      m_pSavedFlags(std::make_unique<std::array<std::int32_t, 2>>(std::array<std::int32_t, 2>{
          view && view->m_pFrame && view->m_pFrame->IsImageModified() ? 1 : 0, 1})) {}

std::string CModifyAction::GetName(int) const {
    return {};
}

void CModifyAction::Redo() {
    setModified(m_pView, (*m_pSavedFlags)[1]);
}

void CModifyAction::Undo() {
    setModified(m_pView, (*m_pSavedFlags)[0]);
}

// ---- CPixelAction

CPixelAction::CPixelAction(CPixeditView* view, const Rect* rect)
    : CModifyAction(view), m_rect(rect ? *rect : wholeImage(view)) {}

// Meant to run once before the pixels change and once after.
void CPixelAction::Capture(bool bAfter) {
    std::unique_ptr<raster::Bitmap32>& target = bAfter ? m_pAfter : m_pBefore;
    // The old copy is dropped first, so a failure below leaves null, and Restore then leaves the
    // layer alone.
    target.reset();
    if (!m_pView || !m_pView->m_pLayerBitmap) return;
    auto bitmap = std::make_unique<raster::Bitmap32>();
    if (!raster::createBitmap32(*bitmap, m_rect.width(), m_rect.height())) return;
    raster::bitBlt(*bitmap, 0, 0, m_rect.width(), m_rect.height(), *m_pView->m_pLayerBitmap, m_rect.left,
                   m_rect.top);
    target = std::move(bitmap);
}

void CPixelAction::Restore(bool bAfter) {
    // The copy starts at 0, 0 in its own bitmap, so source and target offsets are the reverse of
    // those in Capture.
    const std::unique_ptr<raster::Bitmap32>& source = bAfter ? m_pAfter : m_pBefore;
    if (!source || !m_pView || !m_pView->m_pLayerBitmap) return;
    raster::bitBlt(*m_pView->m_pLayerBitmap, m_rect.left, m_rect.top, m_rect.width(), m_rect.height(),
                   *source, 0, 0);
}

void CPixelAction::Redo() {
    CModifyAction::Redo();
    Restore(true);
}

void CPixelAction::Undo() {
    CModifyAction::Undo();
    Restore(false);
}

void CPixelAction::Refresh() {
    if (m_pView) m_pView->Invalidate(&m_rect);
}

// ---- CFlipAction

CFlipAction::CFlipAction(CPixeditView* view, std::int32_t horizontal, std::int32_t vertical, const Rect* area)
    : CModifyAction(view),
      m_horizontal(horizontal),
      m_vertical(vertical),
      m_pArea(area ? std::make_unique<Rect>(*area) : nullptr) {}

void CFlipAction::Redo() {
    CModifyAction::Redo();
    if (m_pView) m_pView->MirrorFlip(m_horizontal != 0, m_vertical != 0, m_pArea.get());
}

void CFlipAction::Undo() {
    CModifyAction::Undo();
    // A mirror is its own inverse, so undo repeats the call that redo makes.
    if (m_pView) m_pView->MirrorFlip(m_horizontal != 0, m_vertical != 0, m_pArea.get());
}

void CFlipAction::Refresh() {
    if (m_pView) m_pView->Invalidate(m_pArea.get());
}

// ---- CRotateAction

CRotateAction::CRotateAction(CPixeditView* view, std::int32_t angle, const Rect& area)
    : CModifyAction(view), m_angle(angle), m_area(area) {}

void CRotateAction::Redo() {
    CModifyAction::Redo();
    if (m_pView) m_pView->Rotate(m_angle, m_area);
}

void CRotateAction::Undo() {
    CModifyAction::Undo();
    // The rest of a full turn brings the area back: a rotation by 90 is undone by one of 270.
    if (m_pView) m_pView->Rotate(360 - m_angle, m_area);
}

void CRotateAction::Refresh() {
    if (m_pView) m_pView->Invalidate(&m_area);
}

// ---- The floating drawing's records

std::string CDrawingAction::GetName(int) const {
    return "Curruent Drawing";
}

void CDrawingAction::Redo() {
    CModifyAction::Redo();
    if (!m_pView) return;
    // The same state that HideCurrentDrawingRecorded sets when it pushes this record: redo hides
    // the drawing again but keeps the object.
    m_pView->m_drawingState = {0, 0};
    m_pView->m_nHitHandle = -1;
}

void CDrawingAction::Undo() {
    CModifyAction::Undo();
    if (!m_pView) return;
    // The drawing is visible again and its body counts as grabbed, so its handles are drawn too.
    m_pView->m_drawingState = {1, 1};
    m_pView->m_nHitHandle = INT_MAX;
}

void CDrawingAction::Refresh() {
    if (!m_pView || !m_pView->m_pCurrentDrawing) return;
    const Rect& b = m_pView->m_pCurrentDrawing->m_bounds;
    // The sum is made in 64 bits and clamped, so bounds near the limits do not wrap round:
    // INT32_MIN - 4 stays INT32_MIN.
    const auto widen = [](std::int32_t v, std::int32_t by) {
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{v} + by, INT32_MIN, INT32_MAX));
    };
    const Rect area{widen(b.left, -4), widen(b.top, -4), widen(b.right, 4), widen(b.bottom, 4)};
    m_pView->Invalidate(&area);
}

std::string CDrawingMoveAction::GetName(int) const {
    return "Curruent Drawing";
}

void CDrawingMoveAction::Redo() {
    CModifyAction::Redo();
    // Only the distance is stored, so it applies to the drawing that is current at the time of the
    // step.
    if (m_pView && m_pView->m_pCurrentDrawing) m_pView->m_pCurrentDrawing->Offset({m_dx, m_dy}, false);
}

void CDrawingMoveAction::Undo() {
    CModifyAction::Undo();
    // Negating INT32_MIN would overflow, so INT32_MAX takes its place. Otherwise the move is
    // simply turned round: {5, -3} becomes {-5, 3}.
    if (m_pView && m_pView->m_pCurrentDrawing)
        m_pView->m_pCurrentDrawing->Offset(
            {m_dx == INT32_MIN ? INT32_MAX : -m_dx, m_dy == INT32_MIN ? INT32_MAX : -m_dy}, false);
}

}  // namespace kel::pixedit
