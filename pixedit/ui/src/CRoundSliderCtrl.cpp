/*
 * Draws a round dial slider and turns mouse and key input into QAbstractSlider values.
 * RecalcGeometry derives m_dial from the widget size and knob radius, and both painting and hit
 * testing read that stored result. A left press starts a drag, moves feed points to
 * SetKnobFromPoint and the release ends it, with m_dragging and m_moved carrying the state between
 * events. User changes are reported through NotifyParent, which queues trackBarNotify so that
 * listeners run after the input handler has returned.
 */
#include "pixeditui/CRoundSliderCtrl.h"

#include <optional>

#include <QImage>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleOptionFocusRect>

#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

using look::SysColor;
using look::sysColor;

namespace {

std::optional<SliderKey> sliderKey(int key) {
    switch (key) {
        case Qt::Key_PageUp:
            return SliderKey::PageUp;
        case Qt::Key_PageDown:
            return SliderKey::PageDown;
        case Qt::Key_Up:
            return SliderKey::Up;
        case Qt::Key_Down:
            return SliderKey::Down;
        case Qt::Key_Left:
            return SliderKey::Left;
        case Qt::Key_Right:
            return SliderKey::Right;
        default:
            return std::nullopt;
    }
}

// The format filled with one integer; a format with any other conversion shows as it is.
QString formatWithInteger(const QString& format, int value) {
    QString out;
    bool used = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            out += format[i];
            continue;
        }
        // A doubled percent sign becomes one, so "%d%%" with 45 gives "45%".
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        // A second integer, a width as in "%3d" or a lone percent sign at the end returns the
        // whole format untouched, dropping what was built in out.
        if (used || i + 1 >= format.size() || (format[i + 1] != u'd' && format[i + 1] != u'i')) return format;
        out += QString::number(value);
        used = true;
        ++i;
    }
    return out;
}

}  // namespace

CRoundSliderCtrl::CRoundSliderCtrl(QWidget* parent) : QAbstractSlider(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setRange(0, 359);
    setSingleStep(1);
    setPageStep(10);
    // m_dial must be filled before anything paints or hit tests, and this does not wait for the
    // first resize event.
    RecalcGeometry();
}

QString CRoundSliderCtrl::GetText() const {
    if (m_format.isEmpty()) return {};
    return formatWithInteger(m_format, value());
}

// Painting uses the new radius at once, but m_dial keeps the old one until RecalcGeometry runs
// again.
void CRoundSliderCtrl::SetKnobRadius(int radius) {
    m_knobRadius = radius;
}
void CRoundSliderCtrl::SetZeroAngle(int degrees) {
    m_zeroAngle = degrees;
}
void CRoundSliderCtrl::SetInverted(bool inverted) {
    m_inverted = inverted;
}

SliderRange CRoundSliderCtrl::sliderRange() const {
    return {minimum(), maximum(), m_zeroAngle, m_inverted};
}

// Besides rebuilding the dial this puts the value back to 0 (or the nearest end of the range), so
// a position has to be set after the size is settled, not before.
void CRoundSliderCtrl::RecalcGeometry() {
    m_dial = dialGeometry(width(), height(), m_knobRadius);
    clearMask();
    // The round mask keeps the corners from being painted or clicked. With no room for a dial the
    // widget stays unmasked.
    if (m_dial.side > 0) setMask(QRegion(0, 0, m_dial.side, m_dial.side, QRegion::Ellipse));
    setValue(0);
    update();
}

// Returns true only if the point maps to a different value, which the mouse handlers use to decide
// whether to notify.
bool CRoundSliderCtrl::SetKnobFromPoint(const QPoint& point) {
    const int next = sliderValueAt({point.x(), point.y()}, m_dial, sliderRange());
    if (next == value()) return false;
    setValue(next);
    update();
    return true;
}

// The position is read now and captured, because the signal goes out later from the event loop,
// when value() may have moved on. With this as the context object, a pending call is dropped if
// the slider is destroyed first.
void CRoundSliderCtrl::NotifyParent(int code) {
    const int position = value();
    QMetaObject::invokeMethod(
        this, [this, code, position] { emit trackBarNotify(code, position); }, Qt::QueuedConnection);
}

void CRoundSliderCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractSlider::resizeEvent(event);
    RecalcGeometry();
}

void CRoundSliderCtrl::paintEvent(QPaintEvent*) {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(sysQColor(SysColor::BtnFace));
    // Rings and knob may reach past the image edge, so each pixel is checked before it is set.
    const auto plot = [&image](int x, int y, raster::ColorRef c) {
        if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
            image.setPixel(x, y, qcolor(c).rgb());
    };
    const int cx = m_dial.centreX, cy = m_dial.centreY, r = m_dial.ringRadius;
    shadedRing(cx, cy, r, sysColor(SysColor::DkShadow3D), sysColor(SysColor::BtnHighlight), plot);
    shadedRing(cx, cy, r - 1, sysColor(SysColor::BtnShadow), sysColor(SysColor::Light3D), plot);
    shadedRing(cx, cy, r - 3, sysColor(SysColor::BtnHighlight), sysColor(SysColor::DkShadow3D), plot);
    shadedRing(cx, cy, r - 4, sysColor(SysColor::Light3D), sysColor(SysColor::BtnShadow), plot);

    const raster::Point knob = knobCentre(m_dial, sliderAngle(value(), sliderRange()));
    const int k = m_knobRadius;
    // Fills a disc by testing squared distance: with k = 2, offset (1, 1) gives 2 <= 4 and is
    // drawn, while (2, 1) gives 5 and is not.
    for (int dy = -k; dy <= k; ++dy)
        for (int dx = -k; dx <= k; ++dx)
            if (dx * dx + dy * dy <= k * k) plot(knob.x + dx, knob.y + dy, sysColor(SysColor::BtnFace));
    // The light and dark colours trade places during a drag, which makes the knob look pressed in.
    if (m_dragging) {
        shadedRing(knob.x, knob.y, k - 1, sysColor(SysColor::DkShadow3D), sysColor(SysColor::BtnHighlight),
                   plot);
        shadedRing(knob.x, knob.y, k - 2, sysColor(SysColor::BtnShadow), sysColor(SysColor::Light3D), plot);
    } else {
        shadedRing(knob.x, knob.y, k - 1, sysColor(SysColor::BtnHighlight), sysColor(SysColor::DkShadow3D),
                   plot);
        shadedRing(knob.x, knob.y, k - 2, sysColor(SysColor::Light3D), sysColor(SysColor::BtnShadow), plot);
    }
    if (hasFocus()) dottedRing(knob.x, knob.y, k - 4, 0x000000, plot);

    QPainter painter(this);
    painter.drawImage(0, 0, image);
    const QString text = GetText();
    if (!text.isEmpty()) {
        painter.setFont(parentWidget() ? parentWidget()->font() : font());
        const QFontMetrics metrics(painter.font());
        const QSize extent = metrics.size(Qt::TextSingleLine, text);
        const QRect box(cx - extent.width() / 2, cy - extent.height() / 2, extent.width(), extent.height());
        if (isEnabled()) {
            painter.setPen(sysQColor(SysColor::BtnText));
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
        } else {
            // Disabled text is drawn twice, a light copy one pixel down and right and then the
            // shadow colour over it, for an etched look. The order matters, as the second copy
            // must lie on top.
            painter.setPen(sysQColor(SysColor::BtnHighlight));
            painter.drawText(box.translated(1, 1), Qt::AlignCenter | Qt::TextSingleLine, text);
            painter.setPen(sysQColor(SysColor::BtnShadow));
            painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
        }
    }
}

void CRoundSliderCtrl::mousePressEvent(QMouseEvent* event) {
    // Another button pressed during a drag goes to the base class and leaves the drag state alone.
    if (event->button() != Qt::LeftButton || m_dragging) {
        QAbstractSlider::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    m_moved = false;
    setFocus(Qt::MouseFocusReason);
    if (SetKnobFromPoint(event->position().toPoint())) {
        m_moved = true;
        NotifyParent(TB_THUMBTRACK);
    }
    update();
}

void CRoundSliderCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        QAbstractSlider::mouseMoveEvent(event);
        return;
    }
    if (SetKnobFromPoint(event->position().toPoint())) {
        m_moved = true;
        NotifyParent(TB_THUMBTRACK);
        update();
    }
}

void CRoundSliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) {
        QAbstractSlider::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the last update so that the repaint shows the raised knob.
    m_dragging = false;
    if (SetKnobFromPoint(event->position().toPoint())) {
        NotifyParent(TB_THUMBTRACK);
        m_moved = true;
    }
    // m_moved remembers a change at any time since the press, so a drag that returns to its
    // starting value still sends the final position, while a click that changes nothing sends
    // none.
    if (m_moved) {
        NotifyParent(TB_THUMBPOSITION);
        m_moved = false;
    }
    update();
}

void CRoundSliderCtrl::keyPressEvent(QKeyEvent* event) {
    // Home and End are swallowed: they neither move the slider nor reach the parent.
    if (event->key() == Qt::Key_End || event->key() == Qt::Key_Home) return;
    const std::optional<SliderKey> key = sliderKey(event->key());
    if (!key) {
        // Calling QWidget rather than QAbstractSlider skips the base slider's own key handling and
        // lets the parent see the key.
        QWidget::keyPressEvent(event);
        return;
    }
    const SliderStep step = sliderKeyStep(*key, value(), sliderRange(), singleStep(), pageStep());
    if (!step.moved) return;
    // The queued notification carries the position before the move.
    NotifyParent(step.code);
    setValue(step.position);
    update();
}

void CRoundSliderCtrl::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_End || event->key() == Qt::Key_Home) return;
    if (!sliderKey(event->key())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // Auto-repeat produces release events while the key is still down; only the real release ends
    // the tracking.
    if (!event->isAutoRepeat()) NotifyParent(TB_ENDTRACK);
}

void CRoundSliderCtrl::wheelEvent(QWheelEvent* event) {
    // Ignoring the event leaves the value alone and passes the wheel on to the parent.
    event->ignore();
}

}  // namespace kel::pixedit
