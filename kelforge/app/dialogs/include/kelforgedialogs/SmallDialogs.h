#pragma once
// The small modal dialogs of one value each: the text of a new Text resource, the number of
// times a loop repeats, the number of bytes a text wipe takes.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace kel::forge::dialogs {

// A prompt, one edit control, OK and "CANCEL".
class OneValueDialog : public QDialog {
public:
    OneValueDialog(const QString& caption, const QString& prompt, const QString& initial, QWidget* parent);
    QLineEdit* edit() const { return m_edit; }

private:
    QLineEdit* m_edit;
};

// "Insert Text": any text, the empty one too.
class KelInsertTextDlg : public OneValueDialog {
public:
    explicit KelInsertTextDlg(QWidget* parent = nullptr);
    QString text() const;
};

// A whole number in a range, checked on OK.
class NumberDialog : public OneValueDialog {
public:
    NumberDialog(const QString& caption, const QString& prompt, int initial, int low, int high,
                 QWidget* parent);
    int value() const { return m_value; }
    void accept() override;

private:
    int m_value;
    int m_low;
    int m_high;
};

// "Enter Loop Information": 2 to 15 repeats.
class KelSelectLoopDlg : public NumberDialog {
public:
    explicit KelSelectLoopDlg(QWidget* parent = nullptr);
};

// "Enter Text Wipe Information": 1 to 99 bytes.
class KelSelectWipeDlg : public NumberDialog {
public:
    explicit KelSelectWipeDlg(QWidget* parent = nullptr);
};

}  // namespace kel::forge::dialogs
