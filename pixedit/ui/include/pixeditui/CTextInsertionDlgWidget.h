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
    // Runs the dialog, the font step opening at once.
    int DoModal();
    // The font step's answer: a font and a colour (its colour box starts at black).
    struct FontChoice {
        QFont font;
        raster::ColorRef colour = 0;
    };
    // The font step for a proposed font (tests answer it); none: cancelled. By default Qt's font
    // dialog with a colour list of its own among its effects.
    std::function<std::optional<FontChoice>(const QFont&, QWidget*)> m_askFont;
    static std::optional<FontChoice> AskFont(const QFont& proposed, QWidget* owner);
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
    // The font step: true on OK (the record, the angle and the colour taken).
    bool runFontStep();
    // The record's font on the preview and the text box.
    void showFont();
    InsertionFrame m_frame;
    CTextInsertionDlg m_dialog;
    raster::LogFont* m_font;
};

}  // namespace kel::pixedit
