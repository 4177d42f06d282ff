/*
 * Single-row icon list that turns a left press on its selected item into a drag, started through
 * the owner's m_dragStart callback.
 */
#include "kelforgeviews/KelListCtrl.h"

#include <QMouseEvent>
#include <QScrollBar>

namespace kel::forge::views {

namespace {
constexpr std::int32_t kFrameKind = 8;
}

KelListCtrl::KelListCtrl(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("1128"));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(false);
    setMovement(QListView::Static);
    setIconSize(QSize(80, 80));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Drags start from the press, through the owner.
    setDragEnabled(false);
}

// The base class handles the press first, so the selection searched below is already the new one.
// A press beside the selected item starts nothing.
void KelListCtrl::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || !m_dragStart) return;
    QListWidgetItem* first = nullptr;
    for (int row = 0; row < count() && !first; ++row)
        if (item(row)->isSelected()) first = item(row);
    if (!first || itemAt(event->position().toPoint()) != first) return;
    const int number = first->data(Qt::UserRole).toInt();
    m_dragStart(kFrameKind, QStringLiteral("Frame %1").arg(number), number);
}

// Runs after the base class, which sets scroll steps of its own. A viewport 400 pixels wide gives
// a single step of 220.
void KelListCtrl::updateGeometries() {
    QListWidget::updateGeometries();
    const int page = viewport()->width();
    horizontalScrollBar()->setPageStep(page);
    horizontalScrollBar()->setSingleStep(page / 2 + 20);
}

}  // namespace kel::forge::views
