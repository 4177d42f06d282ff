/*
 * A table in which a left click on the row that is already current opens an editor over the
 * clicked cell, except in the first column. HitTestEx finds the cell, EditSubLabel scrolls to it
 * and places the editor, and OnEndLabelEdit stores the text and emits endLabelEdit. The edit
 * triggers of Qt are switched off, so that its own editors do not open beside these.
 */
#include "pixeditui/CEditableListCtrl.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include "pixeditui/CFixedHeaderCtrl.h"
#include "pixeditui/CInPlaceEdit.h"
#include "pixeditui/ListGeometry.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

CEditableListCtrl::CEditableListCtrl(QWidget* parent)
    : QTableWidget(parent), m_header(new CFixedHeaderCtrl(this)) {
    setFont(uiFont());
    setHorizontalHeader(m_header);
    verticalHeader()->hide();
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // Scrolling takes the focus first, which ends an open editor.
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        connect(bar, &QScrollBar::actionTriggered, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// The widths are in logical order, which is also the order on screen because the header does not
// let the user move sections.
std::vector<int> CEditableListCtrl::columnWidths() const {
    std::vector<int> widths;
    for (int i = 0; i < columnCount(); ++i) widths.push_back(columnWidth(i));
    return widths;
}

// Gives -1 for both row and column when either is missed; column may be null. The columns start at
// minus the scroll offset, so a list scrolled by 30 has column 0 starting at -30.
int CEditableListCtrl::HitTestEx(const QPoint& point, int* column) const {
    const int row = rowAt(point.y());
    int hitColumn = -1;
    if (row >= 0) {
        const std::vector<int> widths = columnWidths();
        hitColumn = listColumnAt(point.x(), -horizontalOffset(), widths);
    }
    if (column) *column = hitColumn;
    return hitColumn < 0 ? -1 : row;
}

// Returns null for a row out of range, for a column that subLabelPlace finds no place for, and
// when m_editClass declines by returning null.
CInPlaceEdit* CEditableListCtrl::EditSubLabel(int item, int column) {
    if (item < 0 || item >= rowCount()) return nullptr;
    // Has to come first, because the row position read below depends on the vertical scrolling.
    scrollTo(model()->index(item, 0), QAbstractItemView::EnsureVisible);
    const std::vector<int> widths = columnWidths();
    // A lambda, so that the second call below sees the offset after scrolling.
    const auto rowBounds = [&] {
        const int top = rowViewportPosition(item);
        return raster::Rect{-horizontalOffset(), top, -horizontalOffset() + horizontalHeader()->length(),
                            top + rowHeight(item)};
    };
    std::optional<SubLabelPlace> place = subLabelPlace(rowBounds(), widths, column, viewport()->width());
    if (!place) return nullptr;
    // Moving the scroll bar makes the first place stale, so it is worked out again from the new
    // offset.
    if (place->scrollBy != 0) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + place->scrollBy);
        place = subLabelPlace(rowBounds(), widths, column, viewport()->width());
        if (!place) return nullptr;
    }

    // The editor follows the horizontal alignment of the column header, and is left-aligned if
    // there is no header item.
    Qt::Alignment alignment = Qt::AlignLeft;
    if (const QTableWidgetItem* headerItem = horizontalHeaderItem(column)) {
        const Qt::Alignment a = Qt::Alignment(headerItem->textAlignment()) & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignRight)
            alignment = Qt::AlignRight;
        else if (a & Qt::AlignHCenter)
            alignment = Qt::AlignHCenter;
    }
    const QTableWidgetItem* cell = this->item(item, column);
    const QString text = cell ? cell->text() : QString();
    CInPlaceEdit* editor =
        m_editClass ? m_editClass(item, column, text) : new CInPlaceEdit(item, column, text);
    if (!editor) return nullptr;
    const raster::Rect& r = place->editor;
    editor->Create(alignment, QRect(r.left, r.top, r.width(), r.height()), this);
    return editor;
}

// Null text means there is nothing to store, and the signal then carries false; empty text is
// stored like any other. Rows or columns may have gone while the editor was open, hence the range
// check, but the signal is sent in that case too.
void CEditableListCtrl::OnEndLabelEdit(int item, int subItem, const QString* text) {
    if (text && item >= 0 && item < rowCount() && subItem >= 0 && subItem < columnCount()) {
        if (QTableWidgetItem* cell = this->item(item, subItem))
            cell->setText(*text);
        else
            setItem(item, subItem, new QTableWidgetItem(*text));
    }
    emit endLabelEdit(item, subItem, text ? *text : QString(), text != nullptr);
}

void CEditableListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    int column = -1;
    const int row = HitTestEx(event->position().toPoint(), &column);
    // A left click beside the cells is swallowed, which keeps the current selection.
    if (row < 0) {
        event->accept();
        return;
    }
    if (currentIndex().isValid() && currentIndex().row() == row && column >= 1) {
        EditSubLabel(row, column);
        event->accept();
        return;
    }
    QTableWidget::mousePressEvent(event);
}

}  // namespace kel::pixedit
