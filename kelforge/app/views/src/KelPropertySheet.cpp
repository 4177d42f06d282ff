#include "kelforgeviews/KelPropertySheet.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWhatsThis>

namespace kel::forge::views {

KelPropertySheet::KelPropertySheet(QWidget* parent) : QTabWidget(parent) {}

void KelPropertySheet::watch(QWidget* widget) {
    widget->installEventFilter(this);
}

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

bool KelPropertySheet::eventFilter(QObject* watched, QEvent* event) {
    // Not overridden: the frame's shortcut runs instead of the page's own key handling.
    if (event->type() == QEvent::ShortcutOverride && leavesKey(*static_cast<QKeyEvent*>(event))) {
        event->ignore();
        return true;
    }
    return QTabWidget::eventFilter(watched, event);
}

}  // namespace kel::forge::views
