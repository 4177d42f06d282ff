/*
 * Runs a modal dialog that collects a text, a font, a colour and an angle, with a live preview.
 * The text box and the angle knob hold their own values; pullControls copies them into m_dialog
 * before each preview paint, font step and OK, so the model is current whenever it is read. The
 * font pointer given to the constructor is both passed to m_dialog and kept as m_font, which is
 * how a choice made in the font step comes back to the widgets. Most changes only ask the preview
 * to repaint, and the paint does the rest.
 */
#include "pixeditui/CTextInsertionDlgWidget.h"

#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTimer>
#include <cmath>

#include "InsertionDlgParts.h"
#include "kelraster/DeviceContext.h"
#include "pixeditmodel/ClipArt.h"
#include "pixeditui/CRichEdit2Ctrl.h"
#include "pixeditui/PanelPictures.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

namespace {

// The record's font as Qt's font dialog shows it, and the dialog's choice as the record.
QFont qfontOf(const raster::LogFont& font) {
    QFont q(QString::fromUtf8(font.lfFaceName));
    // Only the size of lfHeight counts here, not its sign: -16 and 16 both give 16 pixels. A
    // height of 0 becomes 1, because Qt refuses a pixel size that is not positive.
    q.setPixelSize(std::max(1, std::abs(font.lfHeight)));
    // A weight of 0 means no preference in a font record and is shown as normal, 400; other values
    // are held to 100 to 900.
    q.setWeight(static_cast<QFont::Weight>(std::clamp(font.lfWeight == 0 ? 400 : font.lfWeight, 100, 900)));
    q.setItalic(font.lfItalic != 0);
    q.setUnderline(font.lfUnderline != 0);
    q.setStrikeOut(font.lfStrikeOut != 0);
    return q;
}

raster::LogFont recordOf(const QFont& q) {
    // Qt reports a point size of -1 for a font that was set in pixels, as qfontOf does. The pixel
    // size is then converted at 96 dots per inch, so 16 pixels become 12 points.
    const double points = q.pointSizeF() > 0 ? q.pointSizeF() : q.pixelSize() * 72.0 / 96.0;
    return CTextInsertionDlg::FontRecord(q.family().toStdString(), points, q.weight(), q.italic(),
                                         q.underline(), q.strikeOut());
}

// The font step's colours, as the classic font dialog lists them.
const std::pair<const char*, raster::ColorRef> kFontColours[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};

}  // namespace

QString CFineAngleSliderCtrl::GetText() const {
    return QString::fromStdString(CTextInsertionDlg::AngleLabel(value()));
}

CTextPreviewPane::CTextPreviewPane(CTextInsertionDlgWidget& owner, QWidget* parent)
    : QWidget(parent), m_owner(owner) {
    setObjectName(QStringLiteral("2013"));
}

void CTextPreviewPane::paintEvent(QPaintEvent*) {
    raster::Bitmap32 bitmap;
    if (!raster::createBitmap32(bitmap, std::max(1, width()), std::max(1, height()),
                                look::sysColor(look::SysColor::BtnFace)))
        return;
    // Pulling here is what lets the signals and the timer merely call update: each paint starts
    // from the present text and angle.
    m_owner.pullControls();
    CTextInsertionDlg& dlg = m_owner.dialog();
    std::vector<raster::Point> origins;
    raster::Rect bounds = CTextInsertionDlg::kNoBounds;
    dlg.Preview(origins, bounds);
    if (!dlg.text.empty() && dlg.Font() != nullptr) {
        raster::LogFont turned = *dlg.Font();
        // The angle is put on a copy, so painting leaves the font record untouched.
        turned.lfEscapement = dlg.angle;
        raster::DeviceContext dc(&bitmap);
        dc.SelectObject(raster::CreateFontIndirect(turned));
        dc.SetBkMode(raster::kTransparent);
        dc.SetTextColor(dlg.textColor);
        // The origins from Preview are offsets from the centre of the pane.
        const raster::Point centre{width() / 2, height() / 2};
        // k pairs a line with its origin. Lines beyond the end of origins, or marked kNoPosition,
        // are not drawn.
        for (const auto& [k, line] : CTextEx::Lines(dlg.text))
            if (k < origins.size() && origins[k] != CTextEx::kNoPosition)
                dc.TextOut(centre.x + origins[k].x, centre.y + origins[k].y, line);
    }
    // With no text or font the blank face-coloured bitmap is still drawn.
    QPainter(this).drawImage(0, 0, ImageOfBitmap(bitmap));
}

CTextInsertionDlgWidget::CTextInsertionDlgWidget(const InsertionFrame& frame, raster::LogFont* font,
                                                 raster::ColorRef textColor,
                                                 std::vector<raster::Point>* lineOrigins,
                                                 raster::Rect* bounds, QWidget* parent)
    : QDialog(parent), m_frame(frame), m_dialog(m_frame, font, textColor, lineOrigins, bounds), m_font(font) {
    setWindowTitle(QStringLiteral("Text Insertion"));
    // The font question goes through this pointer, so another function can stand in for the Qt
    // dialog; with a null pointer runFontStep does nothing.
    m_askFont = &CTextInsertionDlgWidget::AskFont;
    auto* layout = new QGridLayout(this);
    m_text = new CRichEdit2Ctrl(this);
    m_text->setObjectName(QStringLiteral("4096"));
    m_text->setAcceptRichText(false);
    layout->addWidget(m_text, 0, 0, 1, 2);
    m_preview = new CTextPreviewPane(*this, this);
    layout->addWidget(PreviewBox(this, m_preview, {200, 120}), 1, 0, 3, 1);
    m_fontStyle = new QPushButton(QStringLiteral("Set Font Style"), this);
    m_fontColor = new QPushButton(QStringLiteral("Set Font Color"), this);
    m_fontStyle->setObjectName(QStringLiteral("3"));
    m_fontColor->setObjectName(QStringLiteral("4"));
    m_angle = new CFineAngleSliderCtrl(this);
    m_angle->setObjectName(QStringLiteral("2013"));
    SetUpAngleKnob(m_angle, CTextInsertionDlg::kAngleSteps);
    layout->addWidget(m_fontStyle, 1, 1);
    layout->addWidget(m_fontColor, 2, 1);
    layout->addWidget(m_angle, 3, 1);
    layout->addWidget(OkCancelButtons(this), 4, 0, 1, 2);

    connect(m_fontStyle, &QPushButton::clicked, this, [this] { OnSetFontStyle(); });
    connect(m_text, &QTextEdit::textChanged, this, [this] {
        // The box holds 255 characters at most.
        const QString text = m_text->toPlainText();
        if (text.size() > CTextInsertionDlg::kMaxChars) {
            // Setting the text emits textChanged again; without the blocker this handler would
            // re-enter itself.
            const QSignalBlocker block(m_text);
            m_text->setPlainText(text.left(CTextInsertionDlg::kMaxChars));
            // setPlainText puts the cursor back at the start, which would make further typing land
            // before the existing text.
            m_text->moveCursor(QTextCursor::End);
        }
        m_preview->update();
    });
    connect(m_angle, &QAbstractSlider::valueChanged, m_preview, qOverload<>(&QWidget::update));
    connect(m_fontColor, &QPushButton::clicked, this, [this] {
        OpenColourPopup(this, m_fontColor, m_frame, m_dialog.textColor, [this](raster::ColorRef colour) {
            m_dialog.PopupPicked(colour);
            m_preview->update();
        });
    });
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, m_preview, qOverload<>(&QWidget::update));
    // The steady repaint also shows changes that send none of the signals connected above.
    m_timer->start(100);
}

std::optional<CTextInsertionDlgWidget::FontChoice> CTextInsertionDlgWidget::AskFont(const QFont& proposed,
                                                                                    QWidget* owner) {
    QFontDialog dialog(proposed, owner);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    // The colour list, among the effects where there is such a box, starting at black.
    auto* colours = new QComboBox(&dialog);
    colours->setObjectName(QStringLiteral("color"));
    for (const auto& [name, colour] : kFontColours) {
        QPixmap swatch(12, 12);
        // The red byte of a ColorRef is the lowest, so 0x0000FF in the table is Red and 0xFF0000
        // is Blue; qcolor does the conversion.
        swatch.fill(qcolor(colour));
        colours->addItem(QIcon(swatch), QString::fromLatin1(name), QVariant::fromValue(colour));
    }
    // Without a box titled "Effects", for instance under a translated title, the list goes into
    // the dialog's main layout.
    QLayout* into = dialog.layout();
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        if (box->layout() && box->title().contains(QStringLiteral("Effects"))) into = box->layout();
    auto* label = new QLabel(QStringLiteral("&Color:"), &dialog);
    label->setBuddy(colours);
    if (auto* grid = qobject_cast<QGridLayout*>(into)) {
        // The row count is read before anything is added, so the label and the list take two new
        // rows and cover no existing control.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(colours, row + 1, 0);
    } else if (into) {
        into->addWidget(label);
        into->addWidget(colours);
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return FontChoice{dialog.selectedFont(), colours->currentData().value<raster::ColorRef>()};
}

int CTextInsertionDlgWidget::DoModal() {
    // The font step opens together with the dialog, the text box keeping the focus.
    QTimer::singleShot(0, this, [this] {
        m_text->setFocus();
        runFontStep();
        showFont();
    });
    return exec();
}

// Returns true only when a font was chosen and stored. OnSetFontStyle relies on this when it reads
// m_font without a null check.
bool CTextInsertionDlgWidget::runFontStep() {
    pullControls();
    if (!m_font || !m_askFont) return false;
    const std::optional<FontChoice> chosen = m_askFont(qfontOf(*m_font), this);
    if (!chosen) return false;
    raster::LogFont record = recordOf(chosen->font);
    // recordOf knows nothing of the angle, so the present one is carried over into the new record.
    record.lfEscapement = m_dialog.angle;
    m_dialog.FontChosen(record, chosen->colour);
    // The knob must follow the model here, or the next pullControls would overwrite the model's
    // angle with the old knob position.
    m_angle->setValue(m_dialog.angle);
    return true;
}

void CTextInsertionDlgWidget::showFont() {
    if (!m_font) return;
    const QFont font = qfontOf(*m_font);
    m_preview->setFont(font);
    m_text->setFont(font);
    // The document's default font is set as well, so text without a format of its own takes the
    // new font.
    m_text->document()->setDefaultFont(font);
    m_preview->update();
}

void CTextInsertionDlgWidget::OnSetFontStyle() {
    if (!runFontStep()) return;
    showFont();
    // The default character format: the face, and bold at weight 700; the selection stays.
    QTextCharFormat format;
    format.setFontFamilies({QString::fromUtf8(m_font->lfFaceName)});
    format.setFontWeight(m_font->lfWeight == 700 ? QFont::Bold : QFont::Normal);
    m_text->setCurrentCharFormat(format);
}

void CTextInsertionDlgWidget::pullControls() {
    QString text = m_text->toPlainText();
    // The model gets Windows line ends: "a", newline, "b" goes from 3 characters to 4. The length
    // limit in the text handler is counted before this.
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m_dialog.SetText(text.toStdString());
    m_dialog.angle = m_angle->value();
}

void CTextInsertionDlgWidget::accept() {
    // The last pull comes before OnOK, since edits made after the latest paint have not reached
    // the model yet.
    pullControls();
    m_dialog.OnOK();
    QDialog::accept();
}

}  // namespace kel::pixedit
