#pragma once
// The modeless dialog that holds the log's window. OK and Cancel both hide it.

#include <QDialog>

class QPlainTextEdit;

namespace kel::forge::shell {

class KelLogDlg : public QDialog {
public:
    // Makes the log's window inside; the dialog starts hidden.
    explicit KelLogDlg(QWidget* parent = nullptr);

    // The log's window, or null when another dialog holds it.
    QPlainTextEdit* logWindow() const { return m_log; }

    void reject() override;

private:
    QPlainTextEdit* m_log;
};

}  // namespace kel::forge::shell
