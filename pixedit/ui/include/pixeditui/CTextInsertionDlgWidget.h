#pragma once
// The Text Insertion dialog's window over CTextInsertionDlg: the text box, Set Font Style (Qt's
// font dialog), Set Font Color (the colour popup), the fine angle knob and the preview pane,
// repainted with the text, the font and the angle at least every 100 ms.

#include <QDialog>
#include <QFont>
#include <QWidget>
#include <functional>
#include <optional>

#include "pixeditui/CRoundSliderCtrl.h"
#include "pixeditui/CTextInsertionDlg.h"

class QPushButton;
class QTimer;

namespace kel::pixedit {

class CRichEdit2Ctrl;
class CTextInsertionDlgWidget;

// The angle knob in tenths of a degree: its label is the angle with one decimal.
class CFineAngleSliderCtrl : public CRoundSliderCtrl {
public:
    using CRoundSliderCtrl::CRoundSliderCtrl;
    QString GetText() const override;
};

// The preview: every line at its turned position about the pane's centre, in the text colour.
class CTextPreviewPane : public QWidget {
public:
    CTextPreviewPane(CTextInsertionDlgWidget& owner, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CTextInsertionDlgWidget& m_owner;
};

class CTextInsertionDlgWidget : public QDialog {
public:
    CTextInsertionDlgWidget(const InsertionFrame& frame, raster::LogFont* font, raster::ColorRef textColor,
                            std::vector<raster::Point>* lineOrigins, raster::Rect* bounds,
                            QWidget* parent = nullptr);

    CTextInsertionDlg& dialog() { return m_dialog; }
    // The font dialog's answer for a proposed font (tests answer it); none: cancelled.
    std::function<std::optional<QFont>(const QFont&, QWidget*)> m_askFont;
    void OnSetFontStyle();
    // The text box and the knob into the logic (line breaks as carriage return and line feed).
    void pullControls();
    void accept() override;

    CRichEdit2Ctrl* m_text = nullptr;
    CFineAngleSliderCtrl* m_angle = nullptr;
    QPushButton* m_fontStyle = nullptr;
    QPushButton* m_fontColor = nullptr;
    CTextPreviewPane* m_preview = nullptr;
    QTimer* m_timer = nullptr;

private:
    InsertionFrame m_frame;
    CTextInsertionDlg m_dialog;
    raster::LogFont* m_font;
};

}  // namespace kel::pixedit
