/*
 * A push button or check box that can be drawn flat, with its own colours and separate pictures
 * for the active and idle states. paintEvent first takes the pressed, focused and disabled states
 * into members, which OnDrawBackground and OnDrawBorder then read together with m_hover. Mouse
 * moves over a flat button set m_hover; leaving, losing the focus, being disabled or the window
 * going inactive clears it through endHover. A default button also filters the events of its
 * window, so that Enter can click it from elsewhere.
 */
#include "pixeditui/CFlatButton.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

using look::SysColor;
using look::sysColor;

CFlatButton::CFlatButton(QWidget* parent, Kind kind) : QAbstractButton(parent) {
    setFont(uiFont());
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(kind == Kind::CheckBox);
    m_default = kind == Kind::DefaultPushButton;
    SetDefaultColors(false);
    // Needs m_default, which is therefore set above.
    watchWindow();
}

CFlatButton::~CFlatButton() = default;

// The first picture is required: if it is null, both are cleared and 1 is returned. The second may
// be null, and the first then serves for all states.
int CFlatButton::SetIcon(const QPixmap& in, const QPixmap& out) {
    m_iconIn = in;
    m_iconOut = out;
    update();
    if (in.isNull()) {
        m_iconOut = QPixmap();
        return 1;
    }
    return 0;
}

int CFlatButton::SetFlat(bool flat, bool repaint) {
    m_flat = flat;
    if (repaint) update();
    return 0;
}

// On a button that is not checkable this does nothing and still returns 0.
int CFlatButton::SetCheck(bool checked, bool repaint) {
    if (isCheckable()) {
        setChecked(checked);
        if (repaint) update();
    }
    return 0;
}

// An index outside the table returns 3 and changes nothing.
int CFlatButton::SetColor(int index, raster::ColorRef colour, bool repaint) {
    if (index < 0 || index >= BTNST_MAX_COLORS) return 3;
    m_colors[index] = colour;
    if (repaint) update();
    return 0;
}

int CFlatButton::SetDefaultColors(bool repaint) {
    m_colors[BTNST_COLOR_BK_IN] = sysColor(SysColor::BtnFace);
    m_colors[BTNST_COLOR_FG_IN] = sysColor(SysColor::BtnText);
    m_colors[BTNST_COLOR_BK_OUT] = sysColor(SysColor::BtnFace);
    m_colors[BTNST_COLOR_FG_OUT] = sysColor(SysColor::BtnText);
    m_colors[BTNST_COLOR_BK_FOCUS] = sysColor(SysColor::BtnFace);
    m_colors[BTNST_COLOR_FG_FOCUS] = sysColor(SysColor::BtnText);
    if (repaint) update();
    return 0;
}

// A null string leaves the present tip alone, while an empty one removes it, as does activate
// being false.
int CFlatButton::SetTooltipText(const QString& text, bool activate) {
    if (text.isNull()) return 0;
    setToolTip(activate ? text : QString());
    return 0;
}

void CFlatButton::SetDefault(bool isDefault) {
    m_default = isDefault;
    watchWindow();
    update();
}

// Keeps the filter on the present top window while this is the default button, and on none
// otherwise. It has to run after a change of the default state or the parent; the filter is taken
// off the old window first, or Enter there would go on clicking this button.
void CFlatButton::watchWindow() {
    QWidget* top = m_default ? window() : nullptr;
    if (top == this) top = nullptr;
    if (top == m_watchedWindow) return;
    if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    if (m_watchedWindow) m_watchedWindow->installEventFilter(this);
}

bool CFlatButton::eventFilter(QObject* watched, QEvent* event) {
    // Enter reaches the window only when the control with the focus left it alone.
    if (watched == m_watchedWindow && event->type() == QEvent::KeyPress && m_default) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter with Shift, Ctrl or Alt is not taken; the keypad modifier is allowed because the
        // keypad's own Enter carries it.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & ~Qt::KeypadModifier)) {
            // A CFlatButton with the focus in the same window comes before the default one: after
            // tabbing to a second button, Enter clicks that one.
            auto* focused = qobject_cast<CFlatButton*>(QApplication::focusWidget());
            CFlatButton* target = focused && focused->window() == m_watchedWindow ? focused : this;
            if (target->isVisible() && target->isEnabled()) {
                target->click();
                return true;
            }
        }
    }
    return QAbstractButton::eventFilter(watched, event);
}

// An icon adds its width and 3 pixels on either side, the same gaps that paintEvent leaves. An
// icon 16 wide with text 40 wide gives 16 + 6 + 40 + 12 = 74.
QSize CFlatButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const QSize textSize = text().isEmpty() ? QSize() : metrics.size(0, text());
    const int iconWidth = m_iconIn.isNull() ? 0 : m_iconIn.width() + 6;
    const int iconHeight = m_iconIn.isNull() ? 0 : m_iconIn.height();
    return {std::max(iconWidth + textSize.width() + 12, 23), std::max(iconHeight, textSize.height()) + 8};
}

int CFlatButton::OnDrawBackground(QPainter& painter, const QRect& rect) {
    raster::ColorRef colour = m_colors[BTNST_COLOR_BK_OUT];
    // Hovered or pressed comes before focused, and focused before idle.
    if (m_hover || m_pressed)
        colour = m_colors[BTNST_COLOR_BK_IN];
    else if (m_focused)
        colour = m_colors[BTNST_COLOR_BK_FOCUS];
    fillSolid(painter, rect, colour);
    return 0;
}

// Swapping the light and dark sides makes the same frame look sunken while pressed.
int CFlatButton::OnDrawBorder(QPainter& painter, const QRect& rect) {
    if (m_pressed)
        draw3dRect(painter, rect, sysColor(SysColor::BtnShadow), sysColor(SysColor::BtnHighlight));
    else
        draw3dRect(painter, rect, sysColor(SysColor::BtnHighlight), sysColor(SysColor::BtnShadow));
    return 0;
}

void CFlatButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect item = rect();
    QRect r = item;
    // A checked check box counts as pressed, so it stays sunken after the mouse button is
    // released.
    m_pressed = isDown() || (isCheckable() && isChecked());
    m_focused = hasFocus();
    m_disabled = !isEnabled();

    // The extra frame takes one pixel on each side from the background and border. Icon and
    // caption are placed by item instead, so they do not jump when the focus comes or goes.
    if (!m_flat && (m_focused || m_default)) {
        frameSolid(painter, r, sysColor(SysColor::WindowText));
        r.adjust(1, 1, -1, -1);
    }
    OnDrawBackground(painter, r);
    // Pressed gives a single frame, plain or sunken for a flat button. Otherwise a normal button
    // gets two nested raised edges, and a flat one gets a raised edge while hovered and none when
    // idle.
    if (m_pressed) {
        if (!m_flat)
            frameSolid(painter, r, sysColor(SysColor::BtnShadow));
        else
            OnDrawBorder(painter, r);
    } else if (!m_flat) {
        draw3dRect(painter, r, sysColor(SysColor::BtnHighlight), sysColor(SysColor::DkShadow3D));
        draw3dRect(painter, r.adjusted(1, 1, -1, -1), sysColor(SysColor::Light3D),
                   sysColor(SysColor::BtnShadow));
    } else if (m_hover) {
        OnDrawBorder(painter, r);
    }

    // A check box is left out, since its content would stay shifted for as long as it is checked.
    const bool shifted = m_pressed && !isCheckable();
    QRect captionArea = item;
    if (!m_iconIn.isNull()) {
        // A push button shows the second picture while neither hovered nor pressed, a check box
        // whenever it is not pressed, even under the mouse.
        const bool useOut = !m_iconOut.isNull() && !m_pressed && (isCheckable() || !m_hover);
        const QPixmap& icon = useOut ? m_iconOut : m_iconIn;
        int x = text().isEmpty() ? item.left() + (item.width() - icon.width()) / 2 : item.left() + 3;
        int y = item.top() + (item.height() - icon.height()) / 2;
        // Taken before the icon is shifted, because the caption gets its own shift below. An icon
        // 16 wide starts at 3 and leaves the caption from 22 on.
        if (!text().isEmpty()) captionArea.setLeft(x + icon.width() + 3);
        if (shifted) ++x, ++y;
        if (m_disabled)
            painter.drawPixmap(x, y, QIcon(icon).pixmap(icon.size(), QIcon::Disabled));
        else
            painter.drawPixmap(x, y, icon);
    }

    if (!text().isEmpty()) {
        if (shifted) captionArea.translate(1, 1);
        painter.setFont(font());
        const int flags = Qt::AlignCenter | Qt::TextWordWrap;
        // The light copy one pixel down and right goes first, and the dark copy over it gives the
        // engraved look of disabled text.
        if (m_disabled) {
            painter.setPen(qcolor(sysColor(SysColor::BtnHighlight)));
            painter.drawText(captionArea.translated(1, 1), flags, text());
            painter.setPen(qcolor(sysColor(SysColor::BtnShadow)));
            painter.drawText(captionArea, flags, text());
        } else {
            painter.setPen(
                qcolor(m_hover || m_pressed ? m_colors[BTNST_COLOR_FG_IN] : m_colors[BTNST_COLOR_FG_OUT]));
            painter.drawText(captionArea, flags, text());
        }
    }

    if (m_focused && (!m_flat || m_drawFlatFocus)) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen draws one pixel beyond the width and height, so the -4 leaves the same
        // 3-pixel margin as on the left and top.
        painter.drawRect(item.adjusted(3, 3, -4, -4));
    }
}

void CFlatButton::mouseMoveEvent(QMouseEvent* event) {
    QAbstractButton::mouseMoveEvent(event);
    if (!m_flat) return;
    // A drag that comes in with the left button down does not light the button up.
    if ((event->buttons() & Qt::LeftButton) && !m_hover) return;
    // Unless m_alwaysTrack is set, hovering counts only while a window of this application is
    // active.
    const bool active = m_alwaysTrack || QApplication::activeWindow() != nullptr;
    if (rect().contains(event->position().toPoint()) && active) {
        if (!m_hover) {
            m_hover = true;
            update();
        }
    } else {
        endHover();
    }
}

void CFlatButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    endHover();
}

void CFlatButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    endHover();
}

void CFlatButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // A new parent can mean a new top window, so the Enter filter has to move along.
    if (event->type() == QEvent::ParentChange) watchWindow();
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // The framework has moved the focus to the next control where there is one.
        if (hasFocus() && parentWidget()) parentWidget()->setFocus();
        endHover();
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        endHover();
    }
}

void CFlatButton::endHover() {
    if (m_flat && m_hover) {
        m_hover = false;
        update();
    }
}

}  // namespace kel::pixedit
