#pragma once
// For start-up measurements: watches the control window's video area and, at the first
// paint that shows a picture (not one colour), prints the time since the process began
// and closes the dialog.

#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

namespace kel::stage {

class FirstFrameProbe : public QObject {
public:
    FirstFrameProbe(QDialog& dialog, QWidget& controlWindow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    QPointer<QDialog> m_dialog;
    QPointer<QWidget> m_window;
    bool m_checkQueued = false;
    bool m_grabbing = false;
    bool m_done = false;
};

// Milliseconds since this process started.
double millisecondsSinceStart();

}  // namespace kel::stage
