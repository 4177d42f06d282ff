#pragma once
// The New Image dialog's window over CNewImageDlg.

#include <QDialog>
#include <memory>
#include <span>

#include "pixeditui/CNewImageDlg.h"
#include "pixeditui/TimedMessageBox.h"

class QComboBox;
class QLineEdit;

namespace kel::pixedit {

class WidgetUi;

class CNewImageDlgWidget : public QDialog {
public:
    CNewImageDlgWidget(std::span<const int, 2> maxSize, const int& interval, QWidget* parent = nullptr,
                       TimedBoxClock* clock = nullptr);
    ~CNewImageDlgWidget() override;

    CNewImageDlg& dialog() { return m_dialog; }
    // Shows the preset (set presetWidth and presetHeight before); DoModal does it first.
    void InitDialog();
    // QDialog::Accepted (IDOK) or Rejected.
    int DoModal();
    void onOK();

private:
    void pushControls();
    CNewImageDlg m_dialog;
    std::unique_ptr<WidgetUi> m_ui;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QComboBox* m_colors = nullptr;
};

}  // namespace kel::pixedit
