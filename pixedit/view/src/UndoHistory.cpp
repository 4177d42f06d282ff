/*
 * Keeps lists of undo records and steps a view through two of them, one for the floating drawing
 * and one for the image. In a list m_nPosition counts the records in effect: undo takes the record
 * below it, redo the one at it. Undo uses up the drawing's records first, then hides the drawing,
 * then turns to the image; redo runs the opposite way. The public steps tell the frame only about
 * a step that was done, and the two query functions repeat the conditions without changing
 * anything.
 */
#include "pixedit/UndoHistory.h"

#include <climits>

#include "pixedit/PixeditImage.h"
#include "pixedit/PixeditView.h"

namespace kel::pixedit {

// With 5 records and n = 3 the last two go and the position becomes 3. An n outside the list, or
// equal to its size, changes nothing. A saved position above n can no longer be reached, so it
// becomes -1.
void UndoHistory::Truncate(std::int32_t n) {
    if (n < 0 || n >= size()) return;
    while (size() > n) m_records.pop_back();
    m_nPosition = n;
    if (m_nSavedPosition > n) m_nSavedPosition = -1;
}

void UndoHistory::Push(std::unique_ptr<CAction> record) {
    // The redo tail goes even when the record turns out to be null.
    Truncate(m_nPosition);
    if (!record) return;
    if (size() < m_nLimit) {
        ++m_nPosition;
    } else if (!m_records.empty()) {
        // The position is not raised here: the oldest record leaves and the new one fills its
        // place, so with a limit of 3 it stays at 3.
        m_records.pop_front();
        // The saved state was the oldest one left: it is gone for good.
        if (m_nSavedPosition >= 0) --m_nSavedPosition;
    }
    m_records.push_back(std::move(record));
}

void UndoHistory::Clear() {
    m_records.clear();
    m_nPosition = 0;
    m_nSavedPosition = -1;
}

namespace {

void hideDrawing(CPixeditView& view, bool show) {
    // The flag decides, not the name: true shows the drawing. The object is kept in both cases,
    // which is what lets redo bring it back.
    view.m_drawingState.visible = show ? 1 : 0;
    view.m_nHitHandle = show ? INT_MAX : -1;
    if (view.m_pCurrentDrawing) view.Invalidate(&view.m_pCurrentDrawing->m_bounds);
}

bool undoOne(CPixeditView& view) {
    if (view.m_pCurrentDrawing) {
        UndoHistory& drawing = view.m_drawingHistory;
        if (drawing.size() > 0 && drawing.m_nPosition > 0) {
            // Lowered before use: at position 3, record 2 is undone.
            CAction& record = *drawing.m_records[static_cast<std::size_t>(--drawing.m_nPosition)];
            record.Undo();
            record.Refresh();
            return true;
        }
        if (view.m_drawingState.visible != 0) {
            hideDrawing(view, false);
            return true;
        }
    }
    UndoHistory& image = view.m_imageHistory;
    if (image.size() > 0 && image.m_nPosition > 0) {
        CAction& record = *image.m_records[static_cast<std::size_t>(--image.m_nPosition)];
        record.Undo();
        record.Refresh();
        return true;
    }
    return false;
}

bool redoOne(CPixeditView& view) {
    UndoHistory& image = view.m_imageHistory;
    if (image.m_nPosition < image.size()) {
        CAction& record = *image.m_records[static_cast<std::size_t>(image.m_nPosition)];
        record.Redo();
        // Raised after use: at position 2, record 2 is redone and the position becomes 3.
        ++image.m_nPosition;
        record.Refresh();
        return true;
    }
    if (!view.m_pCurrentDrawing) return false;
    if (view.m_drawingState.visible != 0) {
        UndoHistory& drawing = view.m_drawingHistory;
        if (drawing.m_nPosition >= drawing.size()) return false;
        CAction& record = *drawing.m_records[static_cast<std::size_t>(drawing.m_nPosition)];
        record.Redo();
        ++drawing.m_nPosition;
        record.Refresh();
        return true;
    }
    if (view.m_drawingState.showable != 0) {
        hideDrawing(view, true);
        return true;
    }
    return false;
}

}  // namespace

bool UndoStep(CPixeditView& view) {
    const bool done = undoOne(view);
    if (done && view.m_pFrame) view.m_pFrame->UpdateModifiedAfterStep(view);
    return done;
}

bool RedoStep(CPixeditView& view) {
    const bool done = redoOne(view);
    if (done && view.m_pFrame) view.m_pFrame->UpdateModifiedAfterStep(view);
    return done;
}

bool CanUndo(const CPixeditView& view) {
    const UndoHistory& drawing = view.m_drawingHistory;
    const UndoHistory& image = view.m_imageHistory;
    // These conditions must match the ones in undoOne, as those of CanRedo must match redoOne;
    // otherwise a step could be offered that does nothing.
    return (view.m_pCurrentDrawing &&
            ((drawing.size() > 0 && drawing.m_nPosition > 0) || view.m_drawingState.visible != 0)) ||
           (image.size() > 0 && image.m_nPosition > 0);
}

bool CanRedo(const CPixeditView& view) {
    if (view.m_imageHistory.m_nPosition < view.m_imageHistory.size()) return true;
    if (!view.m_pCurrentDrawing) return false;
    if (view.m_drawingState.visible == 0) return view.m_drawingState.showable != 0;
    return view.m_drawingHistory.m_nPosition < view.m_drawingHistory.size();
}

}  // namespace kel::pixedit
