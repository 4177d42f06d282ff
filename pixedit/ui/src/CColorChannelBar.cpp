/*
 * Edits one colour channel with a gradient, a marker below it and a number field, and shows the
 * channel of the hovered colour in a second, read-only field. Each bar holds all three channels,
 * because its gradient is drawn with the other two fixed. Mouse and keyboard input goes through
 * setValue and showValue and is then reported to the dialog, which passes the new colour to the
 * other bars through Depict. Depict reports nothing back, so the bars cannot set each other off in
 * a loop.
 */
#include "pixeditui/CColorChannelBar.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "pixeditui/CColorPickerDlg.h"
#include "pixeditui/NumberEdits.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

namespace {

constexpr int kLabelWidth = 40;
constexpr int kLabelHeight = 14;
constexpr int kEditTop = 4;
constexpr int kEditWidth = 36;
constexpr int kEditHeight = 20;

const char* const kChannelNames[3] = {"Red:", "Green:", "Blue:"};

}  // namespace

// The channel is clamped because it indexes kChannelNames and the mask tables.
CColorChannelBar::CColorChannelBar(CColorPickerDlg* owner, int channel, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_channel(std::clamp(channel, 0, 2)) {
    setFont(uiFont());
    m_label = new QLabel(QString::fromLatin1(kChannelNames[m_channel]), this);
    m_label->setGeometry(0, 0, kLabelWidth, kLabelHeight);
    // The gradient starts 16 pixels right of the label, 7 below its top; the marker strip lies 10 lower.
    m_gradient = QRect(m_label->geometry().right() + 1 + 16, m_label->geometry().top() + 7, 256, 8);
    m_markerStrip = m_gradient.translated(0, 10);
    m_edit = new CChannelEdit(this);
    m_edit->setObjectName(QStringLiteral("1005"));
    // QRect::right() is the last pixel inside. The gradient spans x 56 to 311, so this field
    // starts at 320 and ends at 355, the hover field starts at 362, and sizeHint comes to a width
    // of 398.
    m_edit->setGeometry(m_gradient.right() + 9, kEditTop, kEditWidth, kEditHeight);
    m_hoverEdit = new QLineEdit(this);
    m_hoverEdit->setObjectName(QStringLiteral("1006"));
    m_hoverEdit->setFont(uiFont());
    m_hoverEdit->setReadOnly(true);
    m_hoverEdit->setFocusPolicy(Qt::NoFocus);
    m_hoverEdit->setGeometry(m_edit->geometry().right() + 7, kEditTop, kEditWidth, kEditHeight);
    // textEdited fires for typing only, not for setText, so showValue can rewrite the field
    // without coming back into editChanged.
    connect(m_edit, &QLineEdit::textEdited, this, &CColorChannelBar::editChanged);
    m_edit->installEventFilter(this);
    resize(sizeHint());
}

QSize CColorChannelBar::sizeHint() const {
    return {m_hoverEdit->geometry().right() + 1, 30};
}

// Must run before Depict, which masks its colour with the m_colourMask set here.
void CColorChannelBar::SetPrecision(int precision) {
    m_precision = precision;
    m_masks = channelMasks(precision);
    m_colourMask = m_masks.colourMask;
    m_maximum = m_masks.maximum[m_channel];
}

void CColorChannelBar::Depict(raster::ColorRef colour, bool repaintMarker) {
    colour &= m_colourMask;
    m_red = look::redOf(colour);
    m_green = look::greenOf(colour);
    m_blue = look::blueOf(colour);
    m_value = channelOf(colour, m_channel);
    showValue();
    // The gradient depends on the other two channels and is always repainted. A change on another
    // bar leaves this bar's own channel alone, so the marker's area is left to the caller's
    // choice.
    update(m_gradient);
    if (repaintMarker) update(markerHitRect());
}

void CColorChannelBar::SetHoverValue(int value) {
    m_hoverValue = value;
    m_hoverEdit->setText(QString::number(value));
}

void CColorChannelBar::showValue() {
    const QString text = QString::number(m_value);
    // Setting an equal text would still move the cursor to the end while the user types.
    if (m_edit->text() != text) m_edit->setText(text);
}

// m_value places the marker and the channel field goes into the colour, so both have to change
// together.
void CColorChannelBar::setValue(int value) {
    m_value = value;
    int* channels[3] = {&m_red, &m_green, &m_blue};
    *channels[m_channel] = value;
}

QRect CColorChannelBar::markerHitRect() const {
    // Serves as click area and as repaint area, so it is wider than the strip to hold the marker
    // at both ends: a strip of x 56 to 311 gives 45 to 316.
    return m_markerStrip.adjusted(-11, -2, 5, 2);
}

void CColorChannelBar::paintEvent(QPaintEvent*) {
    m_painted = true;
    QPainter painter(this);
    for (int i = 0; i < 256; ++i) {
        const raster::ColorRef c = withChannel(colour(), m_channel, i);
        painter.fillRect(QRect(m_gradient.left() + i, m_gradient.top(), 1, m_gradient.height()), qcolor(c));
    }
    const int x = m_gradient.left() + m_value;
    const int bottom = m_markerStrip.bottom() + 1;
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(QPolygon({QPoint(x, bottom - 2), QPoint(x - 5, m_markerStrip.top() - 1),
                                  QPoint(x + 5, m_markerStrip.top() - 1)}));
}

void CColorChannelBar::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !(markerHitRect().contains(p) || m_gradient.contains(p))) {
        QWidget::mousePressEvent(event);
        return;
    }
    setValue(channelValueAt(p.x(), m_gradient.left(), m_masks.mask[m_channel]));
    showValue();
    m_owner->NotifyValueSet(colour(), m_channel);
    // The dialog updates only the other bars, so this one repaints itself.
    update();
    // The value stays on the bar while the button is down: moves outside it clamp.
    m_dragging = true;
}

void CColorChannelBar::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    setValue(channelValueAt(event->position().toPoint().x(), m_gradient.left(), m_masks.mask[m_channel]));
    showValue();
    update();
    m_owner->NotifyValueDragged(colour(), m_channel);
}

void CColorChannelBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_dragging = false;
    // The value of the press or the last move stands; this report differs from those of the drag
    // in that the other bars repaint their markers too.
    m_owner->NotifyValueSet(colour(), m_channel);
}

void CColorChannelBar::editChanged(const QString& text) {
    const std::optional<int> typed = channelTypedValue(text.toStdString(), m_maximum);
    // Input that gives no value is replaced by the last good one.
    if (!typed) {
        showValue();
        return;
    }
    setValue(*typed);
    showValue();
    update();
    m_owner->NotifyValueSet(colour(), m_channel);
}

bool CColorChannelBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::FocusOut && m_painted) {
        const std::optional<int> typed = channelTypedValue(m_edit->text().toStdString(), m_maximum);
        // Typing is masked only now, when the field loses the focus: with a mask of 0xF8 a typed
        // 13 becomes 8. Before the first paint the focus change is ignored.
        if (typed) setValue(*typed & m_masks.mask[m_channel]);
        showValue();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kel::pixedit
