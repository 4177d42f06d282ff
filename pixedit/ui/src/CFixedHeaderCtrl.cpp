/*
 * A horizontal header whose sections the user cannot resize, move or click: the constructor fixes
 * them, and the mouse handlers swallow what could still start a drag.
 */
#include "pixeditui/CFixedHeaderCtrl.h"

#include <QMouseEvent>
#include <vector>

#include "pixeditui/ListGeometry.h"
#include "pixeditui/SystemLook.h"

namespace kel::pixedit {

CFixedHeaderCtrl::CFixedHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsMovable(false);
    setSectionsClickable(false);
    setStretchLastSection(false);
    setHighlightSections(false);
    setMinimumSectionSize(0);
}

// The widths are collected in visual order and shifted by the scroll offset, so that they line up
// with the x of the event when headerPressPasses judges it.
void CFixedHeaderCtrl::mousePressEvent(QMouseEvent* event) {
    std::vector<int> widths;
    for (int i = 0; i < count(); ++i) widths.push_back(sectionSize(logicalIndex(i)));
    if (!headerPressPasses(event->position().toPoint().x(), widths, -offset(), look::kCxCursor)) {
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void CFixedHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void CFixedHeaderCtrl::mouseMoveEvent(QMouseEvent* event) {
    // No divider cursor, no tracking.
    event->accept();
}

}  // namespace kel::pixedit
