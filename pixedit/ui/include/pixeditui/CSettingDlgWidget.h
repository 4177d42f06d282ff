#pragma once
// The Setting dialog's window over CSettingDlg, and COneCharInPlaceEdit, the one-character
// in-place editor of the hot-key list's "Key" cells: every character goes to the dialog's key
// rule and never straight into the edit.

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <span>

#include "pixeditui/CInPlaceEdit.h"
#include "pixeditui/CSettingDlg.h"
#include "pixeditui/TimedMessageBox.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace kel::pixedit {

class CColorButton;
class CEditableListCtrl;
class WidgetUi;

class COneCharInPlaceEdit : public CInPlaceEdit {
    Q_OBJECT
public:
    // onChar receives each character ('\b' for Backspace) and gives the cell's text back.
    COneCharInPlaceEdit(int item, int subItem, const QString& initialText,
                        std::function<QString(char)> onChar);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<QString(char)> m_onChar;
    bool m_inRule = false;
    bool m_focusLostInRule = false;
};

class CSettingDlgWidget : public QDialog {
public:
    CSettingDlgWidget(std::span<AccelEntry> entries, std::span<const char* const> names, HotKeyMap& keyMap,
                      QWidget* parent = nullptr, TimedBoxClock* clock = nullptr);
    ~CSettingDlgWidget() override;

    // The frame sets the ten setting fields here before DoModal and reads them after IDOK.
    CSettingDlg& dialog() { return m_dialog; }
    void InitDialog();
    int DoModal();
    void onOK();
    CEditableListCtrl* hotKeyList() const { return m_hotKeys; }

private:
    void pushControls();
    void chooseColor(int buttonId);
    QString typeKey(int row, char character);

    CSettingDlg m_dialog;
    std::unique_ptr<WidgetUi> m_ui;
    QCheckBox* m_pixelGrid = nullptr;
    QCheckBox* m_tileGrid = nullptr;
    QSpinBox* m_tileWidth = nullptr;
    QSpinBox* m_tileHeight = nullptr;
    QComboBox* m_origin = nullptr;
    CEditableListCtrl* m_hotKeys = nullptr;
    std::array<CColorButton*, 5> m_colorButtons{};
};

}  // namespace kel::pixedit
