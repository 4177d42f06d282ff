/*
 * Holds a CResizeImageDlg by value and keeps pointers to the edits, unit lists and anchor buttons
 * that stand for its fields, so size rules and results stay in that object.
 */
#pragma once
// The Resize Image dialog's window over CResizeImageDlg.

#include <QDialog>
#include <array>
#include <memory>
#include <span>

#include "pixeditui/CResizeImageDlg.h"
#include "pixeditui/TimedMessageBox.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace kel::pixedit {

class WidgetUi;

class CResizeImageDlgWidget : public QDialog {
public:
    // maxSize and interval are kept as a view and a reference, so both must outlive the dialog; a
    // literal interval would dangle.
    CResizeImageDlgWidget(int currentWidth, int currentHeight, std::span<const int, 2> maxSize,
                          const int& interval, QWidget* parent = nullptr, TimedBoxClock* clock = nullptr);
    // Defined where WidgetUi is complete, because m_ui's unique_ptr cannot delete a
    // forward-declared type.
    ~CResizeImageDlgWidget() override;

    CResizeImageDlg& dialog() { return m_dialog; }
    void InitDialog();
    // QDialog::Accepted only when the size changed.
    int DoModal();
    void onOK();

private:
    void pullControls();
    void pushControls();
    CResizeImageDlg m_dialog;
    std::unique_ptr<WidgetUi> m_ui;
    QLineEdit* m_currentWidth = nullptr;
    QLineEdit* m_currentHeight = nullptr;
    QLineEdit* m_newWidth = nullptr;
    QLineEdit* m_newHeight = nullptr;
    QLineEdit* m_widthPercent = nullptr;
    QLineEdit* m_heightPercent = nullptr;
    QLineEdit* m_horzAdjust = nullptr;
    QLineEdit* m_vertAdjust = nullptr;
    QComboBox* m_widthUnit = nullptr;
    QComboBox* m_heightUnit = nullptr;
    std::array<QRadioButton*, 9> m_anchors{};
};

}  // namespace kel::pixedit
