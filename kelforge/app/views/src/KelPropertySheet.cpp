/*
 * Tab widget that paints its page frame through a PaneCache and lets shortcuts of the surrounding
 * windows win over the keys of watched widgets. For a ShortcutOverride, eventFilter() asks
 * leavesKey(), which in turn asks frameTakes().
 */
#include "kelforgeviews/KelPropertySheet.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QWhatsThis>

#include "PaneCache.h"

namespace kel::forge::views {

KelPropertySheet::KelPropertySheet(QWidget* parent)
    : QTabWidget(parent), m_pane(std::make_unique<PaneCache>()) {}

KelPropertySheet::~KelPropertySheet() = default;

// An event filter sees the events of this one widget; its children need a call of their own.
void KelPropertySheet::watch(QWidget* widget) {
    widget->installEventFilter(this);
}

// The search starts at the parent, so the sheet's own actions do not count. A key that is just the
// beginning of a longer sequence is no match.
bool KelPropertySheet::frameTakes(const QKeyEvent& event) const {
    const QKeySequence key(event.keyCombination());
    // The nearest frame first, then the frames around it.
    for (const QWidget* frame = parentWidget(); frame; frame = frame->parentWidget()) {
        for (const QAction* action : frame->actions()) {
            if (!action->isEnabled()) continue;
            for (const QKeySequence& shortcut : action->shortcuts())
                if (shortcut.matches(key) == QKeySequence::ExactMatch) return true;
        }
    }
    return false;
}

bool KelPropertySheet::leavesKey(const QKeyEvent& event) const {
    return !QWhatsThis::inWhatsThisMode() && frameTakes(event);
}

bool KelPropertySheet::frameCopied() const {
    return m_pane->lastCopied();
}

void KelPropertySheet::paintEvent(QPaintEvent* event) {
    if (documentMode()) {
        QTabWidget::paintEvent(event);
        return;
    }
    // QTabWidget's own paint: the style's pane over the area its layout gives the pages.
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    option.rect = style()->subElementRect(QStyle::SE_TabWidgetTabPane, &option, this);
    QPainter painter(this);
    m_pane->draw(painter, *this, PaneCache::keyOf(option, *this), [&](QPainter& onto) {
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &onto, this);
    });
}

bool KelPropertySheet::eventFilter(QObject* watched, QEvent* event) {
    // Not overridden: the frame's shortcut runs instead of the page's own key handling.
    if (event->type() == QEvent::ShortcutOverride && leavesKey(*static_cast<QKeyEvent*>(event))) {
        // A widget that accepts ShortcutOverride gets the key as a plain key press. Ignoring the
        // event and returning true keeps the widget from seeing it, so the shortcut can fire.
        event->ignore();
        return true;
    }
    return QTabWidget::eventFilter(watched, event);
}

}  // namespace kel::forge::views
