/*
 * Shows a grid of palette colours with optional default and custom buttons, either as a popup that
 * closes after one choice or as a captioned tool window that stays open, and reports through the
 * notify signal. Mouse moves and arrow keys make a cell hot through ChangeHot; a button release,
 * Enter, Space or Escape then goes to EndSelection, which settles the colour and sends it. The
 * constructor works out the geometry once into m_layout, and painting, hit testing and key steps
 * read it from there. m_result is the colour to be reported, m_last the one a cancel falls back
 * to, and m_ended keeps a popup from reporting its end twice.
 */
#include "pixeditui/CColorPopupWnd.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include "pixeditui/CColorPickerDlg.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

using look::SysColor;
using look::sysColor;

namespace {

constexpr int kTipDelayMs = 200;
constexpr int kTipShownMs = 2000;

QRect toQRect(const raster::Rect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

// Runs the picker modally; the colour on "Pick".
std::optional<raster::ColorRef> runPicker(raster::ColorRef colour, int precision, QWidget* parent) {
    CColorPickerDlg dialog(colour, precision, parent);
    dialog.exec();
    return dialog.GetColor();
}

}  // namespace

// Without palette colours the picker dialog runs at once and null is returned; the sink then hears
// CPM_PICK if a colour was chosen and nothing if not. Otherwise the returned popup is already
// visible and deletes itself on closing, so the pointer must not be used after that.
CColorPopupWnd* CColorPopupWnd::Open(const ColorPopupParams& params, const ColorPopupSink& sink) {
    if (params.colours.empty()) {
        // Depth 16 gives the 565 precision, depth 24 the full one.
        const int precision = params.depth <= 16 ? kPrecision565 : kPrecisionFull;
        if (const std::optional<raster::ColorRef> picked = runPicker(params.initial, precision, params.owner))
            sink(CPM_PICK, *picked, params.notifyId);
        return nullptr;
    }
    auto* popup = new CColorPopupWnd(params);
    // The popup is also the context object of the connection, so the sink is disconnected when the
    // popup is destroyed.
    connect(popup, &CColorPopupWnd::notify, popup, sink);
    popup->show();
    popup->raise();
    // Arrows and Enter should work in a popup without a click first; a captioned window is not
    // given the focus here.
    if (popup->m_popupMode) popup->setFocus(Qt::PopupFocusReason);
    return popup;
}

// A title makes a captioned tool window, no title a popup. m_input has to be complete before
// layoutColorPopup reads it, and SelectInitialColor needs its hasDefault and hasCustom flags.
CColorPopupWnd::CColorPopupWnd(const ColorPopupParams& params)
    : QWidget(params.owner, params.title ? Qt::Tool : Qt::Popup),
      m_notifyId(params.notifyId),
      m_popupMode(!params.title),
      m_colours(params.colours),
      m_defaultText(params.defaultText),
      m_customText(params.customText),
      m_last(params.initial),
      m_result(params.initial) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Without tracking, moves arrive only while a button is held, and no cell would light up under
    // a passing mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFont(uiFont());
    if (params.title) setWindowTitle(*params.title);
    // Surplus colours are dropped before the count is taken, so the layout never gets more than
    // kMaxPopupColors cells.
    if (m_colours.size() > static_cast<std::size_t>(kMaxPopupColors)) m_colours.resize(kMaxPopupColors);

    m_input.count = static_cast<int>(m_colours.size());
    m_input.edge = look::kCxEdge;
    m_input.cellSize = popupCellSize(m_input.edge);
    m_input.hasDefault = !m_defaultText.isEmpty();
    m_input.hasCustom = !m_customText.isEmpty();
    if (m_input.hasDefault || m_input.hasCustom) {
        const QFontMetrics metrics(font());
        const QSize a = metrics.size(Qt::TextSingleLine, m_defaultText);
        const QSize b = metrics.size(Qt::TextSingleLine, m_customText);
        // One text size serves both buttons: captions 40 and 65 wide give 65. A button that is
        // absent counts as 0.
        m_input.text = {std::max(m_input.hasDefault ? a.width() : 0, m_input.hasCustom ? b.width() : 0),
                        std::max(m_input.hasDefault ? a.height() : 0, m_input.hasCustom ? b.height() : 0)};
    }
    m_input.position = {params.position.x(), params.position.y()};
    QSize screen = params.screen;
    // When the caller gives no size, the owner's screen is used, then the primary one, and 1024 by
    // 768 if there is no screen at all.
    if (screen.isEmpty()) {
        const QScreen* s = params.owner && params.owner->screen() ? params.owner->screen()
                                                                  : QGuiApplication::primaryScreen();
        screen = s ? s->geometry().size() : QSize(1024, 768);
    }
    m_input.screen = {screen.width(), screen.height()};
    m_input.ownerHeight = params.owner ? params.owner->height() : 0;
    m_input.captioned = !m_popupMode;
    m_layout = layoutColorPopup(m_input);
    setGeometry(toQRect(m_layout.window));
    // The layout is not computed again, so the window must keep the size it was made for.
    setFixedSize(m_layout.window.width(), m_layout.window.height());

    SelectInitialColor(params.initial);
    m_tipTimer.setObjectName(QStringLiteral("tipTimer"));
    // The timer is a member and a child at once. Members are destroyed before the QObject base
    // deletes its children, and the timer leaves the child list then, so it is not deleted twice.
    m_tipTimer.setParent(this);
    m_tipTimer.setSingleShot(true);
    m_tipTimer.setInterval(kTipDelayMs);
    connect(&m_tipTimer, &QTimer::timeout, this, &CColorPopupWnd::showTip);
}

// The two button codes are tested before the range check, which would turn them away. An index
// outside the palette gives an empty rectangle.
QRect CColorPopupWnd::cellRect(int cell) const {
    if (cell == kCellDefault) return toQRect(m_layout.defaultButton);
    if (cell == kCellCustom) return toQRect(m_layout.customButton);
    if (cell < 0 || cell >= count()) return {};
    return toQRect(popupCellRect(m_layout, m_input, cell));
}

QString CColorPopupWnd::tipText(int cell) const {
    if (cell < 0 || cell >= count()) return {};
    return QString::fromStdString(popupTipText(m_colours[cell]));
}

// Sets the chosen mark but not the hot cell. The default button wins over a palette cell of the
// same colour, and the first of several equal cells wins. A colour that is not in the palette
// marks the custom button, or nothing if there is none.
void CColorPopupWnd::SelectInitialColor(raster::ColorRef colour) {
    if (colour == kDefaultButtonColour && m_input.hasDefault) {
        m_chosen = kCellDefault;
        return;
    }
    for (int i = 0; i < count(); ++i) {
        if (m_colours[i] == colour) {
            m_chosen = i;
            return;
        }
    }
    m_chosen = m_input.hasCustom ? kCellCustom : kCellNone;
}

// A palette cell writes its colour to m_last and m_result, the default button to m_result alone. A
// cancel after touching the default button therefore still yields the earlier colour. The custom
// button changes neither and reports m_last, as it has no colour of its own until the picker has
// run.
void CColorPopupWnd::ChangeHot(int cell) {
    m_hot = cell;
    update();
    raster::ColorRef colour = m_last;
    if (cell == kCellDefault) {
        colour = kDefaultButtonColour;
        m_result = colour;
    } else if (cell >= 0 && cell < count()) {
        colour = m_colours[cell];
        m_last = colour;
        m_result = colour;
    }
    emit notify(CPM_HOVER, colour, m_notifyId);
}

// A pick on the custom button first runs the picker, starting from m_result; leaving the picker
// without a colour turns the pick into a cancel.
void CColorPopupWnd::EndSelection(int code) {
    if (m_ended) return;
    if (code != CPM_CANCEL && m_hot == kCellCustom) {
        // The popup stays up under the picker; its own grab would take the picker's input.
        if (m_popupMode) hide();
        // The picker gets the owner as its parent, because the popup itself may be hidden by now.
        const std::optional<raster::ColorRef> picked = runPicker(m_result, kPrecisionFull, parentWidget());
        if (picked)
            m_result = *picked;
        else
            code = CPM_CANCEL;
    }
    // A cancel leaves m_chosen alone, so the sunken mark stays on the cell chosen before.
    if (code == CPM_CANCEL)
        m_result = m_last;
    else
        m_chosen = m_hot;
    // Must be set before close(), whose closeEvent would otherwise send a CPM_CANCEL after the
    // real result. A captioned window leaves it false and can report further picks.
    if (m_popupMode) m_ended = true;
    emit notify(code, m_result, m_notifyId);
    if (m_popupMode)
        close();
    else
        update();
}

// Records the cell under the mouse, restarts the tip delay when that cell changes and makes a
// usable new cell hot. A point on no usable cell leaves m_hot as it was, so the arrow keys go on
// from the last hot cell.
void CColorPopupWnd::hitTest(const QPoint& point) {
    m_underMouse = popupHitTest(m_layout, m_input, {point.x(), point.y()});
    if (m_underMouse != m_tipCell) {
        m_tipCell = m_underMouse;
        m_tipPoint = point;
        QToolTip::hideText();
        // Starting a running timer begins its delay anew, so sweeping across cells shows no tip
        // until the mouse has stayed in one of them for 200 ms.
        if (m_tipCell >= 0) m_tipTimer.start();
    }
    const bool valid = m_underMouse >= 0 || (m_underMouse == kCellCustom && m_input.hasCustom) ||
                       (m_underMouse == kCellDefault && m_input.hasDefault);
    if (valid && m_underMouse != m_hot) ChangeHot(m_underMouse);
}

void CColorPopupWnd::showTip() {
    // The timer is not stopped when the mouse moves off the cells or the window is hidden, so both
    // are checked when it fires.
    if (m_tipCell < 0 || m_tipCell >= count() || !isVisible()) return;
    QToolTip::showText(mapToGlobal(m_tipPoint), tipText(m_tipCell), this, cellRect(m_tipCell), kTipShownMs);
}

void CColorPopupWnd::mouseMoveEvent(QMouseEvent* event) {
    hitTest(event->position().toPoint());
}

void CColorPopupWnd::mousePressEvent(QMouseEvent* event) {
    // A press outside does not close the popup here: the release decides.
    hitTest(event->position().toPoint());
    event->accept();
}

// The mouse button decides the code. No new hit test is made: m_underMouse comes from the last
// move or press, and the release position is checked only against the window. A release outside
// it, or on no cell, cancels.
void CColorPopupWnd::mouseReleaseEvent(QMouseEvent* event) {
    int code = CPM_CANCEL;
    switch (event->button()) {
        case Qt::LeftButton:
            code = CPM_PICK_LEFT;
            break;
        case Qt::MiddleButton:
            code = CPM_PICK_MIDDLE;
            break;
        case Qt::RightButton:
            code = CPM_PICK_RIGHT;
            break;
        default:
            // Further buttons neither pick nor cancel.
            return;
    }
    if (m_underMouse == kCellNone || !rect().contains(event->position().toPoint())) {
        m_result = m_last;
        code = CPM_CANCEL;
    }
    EndSelection(code);
}

void CColorPopupWnd::keyPressEvent(QKeyEvent* event) {
    const PopupGrid grid{count(), m_layout.columns, m_input.hasDefault, m_input.hasCustom};
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // A key pick carries plain CPM_PICK, which lets the sink tell it from the mouse picks
            // that name their button.
            EndSelection(CPM_PICK);
            return;
        case Qt::Key_Escape:
            m_result = m_last;
            EndSelection(CPM_CANCEL);
            return;
        case Qt::Key_Up:
            ChangeHot(popupKeyStep(PopupKey::Up, m_hot, grid));
            return;
        case Qt::Key_Down:
            ChangeHot(popupKeyStep(PopupKey::Down, m_hot, grid));
            return;
        case Qt::Key_Left:
            ChangeHot(popupKeyStep(PopupKey::Left, m_hot, grid));
            return;
        case Qt::Key_Right:
            ChangeHot(popupKeyStep(PopupKey::Right, m_hot, grid));
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// A popup that went through EndSelection has already reported and sends nothing more here. A
// captioned window sends CPM_CLOSED, where the colour 0 is a filler and not a choice.
void CColorPopupWnd::closeEvent(QCloseEvent* event) {
    m_tipTimer.stop();
    if (m_popupMode && !m_ended) {
        // Closed from outside (the application went inactive, the platform closed the popup).
        m_result = m_last;
        m_ended = true;
        emit notify(CPM_CANCEL, m_result, m_notifyId);
    } else if (!m_popupMode) {
        emit notify(CPM_CLOSED, 0, m_notifyId);
    }
    if (parentWidget()) parentWidget()->update();
    QWidget::closeEvent(event);
}

void CColorPopupWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillSolid(painter, rect(), sysColor(SysColor::BtnFace));
    if (m_input.hasDefault) DrawCell(painter, kCellDefault);
    for (int i = 0; i < count(); ++i) DrawCell(painter, i);
    if (m_input.hasCustom) DrawCell(painter, kCellCustom);
    // The edge comes last, or the background fill would cover it.
    drawEdgeRaised(painter, rect());
}

void CColorPopupWnd::drawButton(QPainter& painter, const QRect& rect, const QString& text, int cell) {
    const int e = m_input.edge;
    fillSolid(painter, rect, sysColor(SysColor::BtnFace));
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    // Hot wins over chosen: the chosen button looks sunken only while it is not hot.
    const bool sunken = m_chosen == cell && m_hot != cell;
    fillSolid(painter, inner, sysColor(sunken ? SysColor::Light3D : SysColor::BtnFace));
    // With an edge of 2 this frame lies 5 pixels inside the button: 1 for the inner rectangle and
    // 4 for twice the edge.
    frameSolid(painter, inner.adjusted(2 * e, 2 * e, -2 * e, -2 * e), sysColor(SysColor::BtnShadow));
    if (m_hot == cell)
        drawRaisedInner(painter, inner);
    else if (sunken)
        drawSunkenOuter(painter, inner);
    painter.setFont(font());
    painter.setPen(sysQColor(SysColor::BtnText));
    painter.drawText(inner, Qt::AlignCenter | Qt::TextSingleLine, text);
}

void CColorPopupWnd::DrawCell(QPainter& painter, int cell) {
    const int e = m_input.edge;
    if (cell == kCellDefault) {
        drawButton(painter, cellRect(cell), m_defaultText, cell);
        return;
    }
    if (cell == kCellCustom) {
        const QRect button = cellRect(cell);
        // The top 2 * e pixels are kept for a separator made of a dark line above a light one.
        // With e at 2 and a button 100 wide, the lines start 4 pixels in and are 92 long, and the
        // button face begins 4 pixels lower.
        const QRect drawn = button.adjusted(0, 2 * e, 0, 0);
        fillSolid(painter, drawn, sysColor(SysColor::BtnFace));
        const int left = button.left() + 2 * e, width = button.width() - 4 * e;
        painter.fillRect(QRect(left, button.top(), width, 1), sysQColor(SysColor::BtnShadow));
        painter.fillRect(QRect(left, button.top() + 1, width, 1), sysQColor(SysColor::BtnHighlight));
        drawButton(painter, drawn, m_customText, cell);
        return;
    }
    const QRect r = cellRect(cell);
    const bool sunken = m_chosen == cell && m_hot != cell;
    fillSolid(painter, r, sysColor(sunken ? SysColor::BtnHighlight : SysColor::BtnFace));
    if (m_hot == cell)
        drawRaisedInner(painter, r);
    else if (sunken)
        drawSunkenOuter(painter, r);
    // One pixel around is left for the raised or sunken edge and one more for the frame, so a cell
    // of 18 pixels shows 14 of colour.
    const QRect swatch = r.adjusted(1, 1, -1, -1);
    frameSolid(painter, swatch, sysColor(SysColor::BtnShadow));
    fillSolid(painter, swatch.adjusted(1, 1, -1, -1), m_colours[cell]);
}

}  // namespace kel::pixedit
