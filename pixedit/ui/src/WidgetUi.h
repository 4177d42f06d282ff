#pragma once
// The windows' side of the dialogs' logic: warnings in the timed box, focus by control id, and
// edit controls shown from and read into their EditState.

#include <QLineEdit>
#include <QWidget>
#include <map>
#include <string>

#include "pixeditui/DialogUi.h"
#include "pixeditui/TimedMessageBox.h"

namespace kel::pixedit {

class WidgetUi final : public DialogUi {
public:
    WidgetUi(QWidget* owner, TimedBoxClock* clock) : m_owner(owner), m_clock(clock) {}
    void add(int id, QWidget* control) {
        control->setObjectName(QString::number(id));
        m_controls[id] = control;
    }
    void warn(const std::string& text) override {
        ShowEditorWarning(m_owner, QString::fromStdString(text), m_clock);
    }
    void focusControl(int id) override {
        if (const auto found = m_controls.find(id); found != m_controls.end()) found->second->setFocus();
    }

private:
    QWidget* m_owner;
    TimedBoxClock* m_clock;
    std::map<int, QWidget*> m_controls;
};

inline void pull(const QLineEdit* edit, EditState& state) {
    state.text = edit->text().toStdString();
    state.modified = edit->isModified();
}

inline void push(const EditState& state, QLineEdit* edit) {
    const QString text = QString::fromStdString(state.text);
    if (edit->text() != text) edit->setText(text);
    edit->setModified(state.modified);
    edit->setVisible(state.visible);
}

}  // namespace kel::pixedit
