#pragma once
// A bounded history of undo records, and the undo and redo steps of a view over its two histories
// (the image history of the layer bitmap, the drawing history of the floating drawing).

#include <cstdint>
#include <deque>
#include <memory>

#include "pixedit/UndoRecords.h"

namespace kel::pixedit {

class UndoHistory {
public:
    explicit UndoHistory(std::int32_t limit) : m_nLimit(limit) {}

    // Destroys the records at n and above and moves the position to n; nothing when n is not
    // below the number of records.
    void Truncate(std::int32_t n);
    // Truncates at the position, then appends the record: the position grows while fewer than the
    // limit are held, else the oldest record goes. A null record only truncates.
    void Push(std::unique_ptr<CAction> record);
    // Destroys every record; position 0.
    void Clear();

    // The position of the image as it was last loaded or saved: MarkSaved records the position;
    // it moves with the records and is lost (-1) when its record is dropped or truncated away.
    void MarkSaved() { m_nSavedPosition = m_nPosition; }
    bool AtSavedPosition() const { return m_nSavedPosition == m_nPosition; }

    std::int32_t size() const { return static_cast<std::int32_t>(m_records.size()); }

    std::int32_t m_nPosition = 0;
    std::int32_t m_nLimit;
    std::deque<std::unique_ptr<CAction>> m_records;
    std::int32_t m_nSavedPosition = -1;
};

class CPixeditView;

// One step back: the drawing history (or hiding the shown drawing) before the image history.
// False when there was nothing to undo.
bool UndoStep(CPixeditView& view);
// One step forward: the image history before the drawing history (or showing the drawing again).
bool RedoStep(CPixeditView& view);
bool CanUndo(const CPixeditView& view);
bool CanRedo(const CPixeditView& view);

}  // namespace kel::pixedit
