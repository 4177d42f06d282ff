/*
 * Paints the toolbar's pictures in code, builds its buttons from them and lays out the status
 * bar's four panes. LoadToolBar walks the ids from ToolBarButtons and takes each picture from
 * ToolBarPicture and each caption and tip from the command texts, so those texts have to be set
 * before it runs. Clicks and menu openings leave through onCommand and onDropDown, which are
 * tested when the event comes and so may be set later. The buttons are also kept by id, for
 * button() to find.
 */
#include "pixeditapp/EditorBars.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "pixeditapp/PixeditFrame.h"

namespace kel::pixedit {

namespace {

const QColor kInk(0x20, 0x20, 0x20);

// A one-pixel pen makes drawRect cover one pixel more than the width and height it is given, hence
// the -1 for the body. For an 18-pixel square at 3, the body covers 3 to 20 and the label 6 to 17,
// three pixels in from either edge.
void floppy(QPainter& p, const QRect& r) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(0x30, 0x50, 0xA0));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // The label and the shutter.
    p.setBrush(Qt::white);
    p.drawRect(r.left() + 3, r.top() + 1, r.width() - 7, r.height() / 2 - 1);
    p.setBrush(QColor(0xC0, 0xC0, 0xC0));
    p.drawRect(r.left() + 5, r.bottom() - r.height() / 3 + 1, r.width() - 11, r.height() / 3 - 2);
}

// The points are fixed for a 24-pixel picture. The right arrow is the left one with each x turned
// into 24 - x (19 becomes 5, 2 becomes 22), so a change to one branch needs its mirror in the
// other.
void curvedArrow(QPainter& p, bool left) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0x10, 0x60, 0x20), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (left) {
        path.moveTo(19, 18);
        path.cubicTo(20, 8, 12, 6, 6, 10);
    } else {
        path.moveTo(5, 18);
        path.cubicTo(4, 8, 12, 6, 18, 10);
    }
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x60, 0x20));
    if (left)
        p.drawPolygon(QPolygonF({QPointF(2, 12), QPointF(9, 5), QPointF(10, 14)}));
    else
        p.drawPolygon(QPolygonF({QPointF(22, 12), QPointF(15, 5), QPointF(14, 14)}));
}

void landscape(QPainter& p, const QRect& r) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(0xA0, 0xD0, 0xF0));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xF0, 0xC0, 0x20));
    p.drawEllipse(QRect(r.right() - 7, r.top() + 2, 4, 4));
    p.setBrush(QColor(0x30, 0x90, 0x30));
    p.drawPolygon(QPolygon({QPoint(r.left() + 1, r.bottom()), QPoint(r.left() + r.width() / 3, r.top() + 5),
                            QPoint(r.left() + r.width() / 2 + 2, r.bottom() - 3),
                            QPoint(r.right() - 4, r.top() + r.height() / 2), QPoint(r.right(), r.bottom())}));
}

}  // namespace

QPixmap ToolBarPicture(std::int32_t id) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    switch (id) {
        case cmd::Save:
            floppy(p, QRect(3, 3, 18, 18));
            break;
        case cmd::SaveAs:
            floppy(p, QRect(1, 1, 16, 16));
            // A pen writing the new name.
            p.setPen(QPen(QColor(0xB0, 0x40, 0x10), 3, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(12, 21, 21, 12);
            p.setPen(QPen(kInk, 1));
            p.drawLine(10, 23, 12, 21);
            break;
        case cmd::Undo:
            curvedArrow(p, true);
            break;
        case cmd::Redo:
            curvedArrow(p, false);
            break;
        case cmd::Resize:
            p.setPen(QPen(kInk, 1, Qt::DotLine));
            p.drawRect(2, 2, 19, 19);
            p.setPen(QPen(kInk, 1));
            p.setBrush(Qt::white);
            // Covers 2 to 13 across and 10 to 21 down, sharing the lower left corner of the dotted
            // frame, which also ends at 21.
            p.drawRect(2, 10, 11, 11);
            p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
            p.drawLine(9, 14, 18, 5);
            p.drawLine(13, 5, 18, 5);
            p.drawLine(18, 5, 18, 10);
            break;
        case cmd::Crop:
            p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::FlatCap));
            p.drawPolyline(QPolygon({QPoint(6, 1), QPoint(6, 17), QPoint(23, 17)}));
            p.drawPolyline(QPolygon({QPoint(1, 6), QPoint(17, 6), QPoint(17, 23)}));
            break;
        case cmd::PreviewImage:
            landscape(p, QRect(2, 4, 20, 16));
            break;
        case cmd::PreviewLayer:
            // Three sheets, the front one holding the picture.
            p.setPen(QPen(kInk, 1));
            p.setBrush(QColor(0xE0, 0xE0, 0xE0));
            // Painted from back to front, since each filled sheet hides part of the one before.
            p.drawRect(8, 1, 14, 12);
            p.drawRect(5, 4, 14, 12);
            landscape(p, QRect(1, 8, 15, 13));
            break;
        default:
            p.end();
            // An id without a picture gives a null pixmap, and so an empty icon on its button.
            return {};
    }
    return pixmap;
}

CEditorToolBar::CEditorToolBar(QWidget* parent) : QToolBar(QStringLiteral("Standard"), parent) {
    setObjectName(QStringLiteral("toolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(24, 24));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

// Returns one line of the command's text, counted from 0: the status tip, the tool tip, then the
// caption. Missing texts, an unknown id or too few lines give an empty string.
std::string CEditorToolBar::part(std::int32_t id, int index) const {
    if (!m_commandTexts) return {};
    const auto found = m_commandTexts->find(id);
    if (found == m_commandTexts->end()) return {};
    const std::string& text = found->second;
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        begin = text.find('\n', begin);
        if (begin == std::string::npos) return {};
        ++begin;
    }
    // On the last line find returns npos, and the huge count left after the subtraction is cut by
    // substr to the rest of the text. In "a\nb\nc", index 1 starts at 2 and takes one character;
    // index 2 starts at 4 and takes what remains.
    return text.substr(begin, text.find('\n', begin) - begin);
}

// Any other resource id adds nothing and returns false. Each successful call appends a full set of
// buttons, so call it once.
bool CEditorToolBar::LoadToolBar(int resourceId) {
    if (resourceId != kFrameToolBar) return false;
    for (const std::int32_t id : ToolBarButtons()) {
        if (id == 0) {
            addSeparator();
            continue;
        }
        auto* button = new QToolButton(this);
        button->setObjectName(QString::number(id));
        button->setIcon(QIcon(ToolBarPicture(id)));
        button->setIconSize(QSize(24, 24));
        // A tool button added through addWidget does not follow the toolbar's own button style, so
        // it is set here again.
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setText(QString::fromStdString(part(id, 2)));
        button->setToolTip(QString::fromStdString(part(id, 1)));
        button->setStatusTip(QString::fromStdString(part(id, 0)));
        // A checkable button flips its state before clicked is emitted, so onCommand runs with the
        // new state already showing.
        button->setCheckable(id == cmd::PreviewImage || id == cmd::PreviewLayer);
        if (id == cmd::Undo || id == cmd::Redo) {
            // The main part of the button still sends the command; only the arrow beside it opens
            // the menu. That menu starts empty, and aboutToShow comes before it appears, so
            // onDropDown can fill it at each opening.
            button->setPopupMode(QToolButton::MenuButtonPopup);
            auto* menu = new QMenu(button);
            button->setMenu(menu);
            connect(menu, &QMenu::aboutToShow, this, [this, button, id] {
                if (onDropDown) onDropDown(button, id);
            });
        }
        connect(button, &QToolButton::clicked, this, [this, id] {
            if (onCommand) onCommand(id);
        });
        addWidget(button);
        m_buttons[id] = button;
    }
    return true;
}

QToolButton* CEditorToolBar::button(std::int32_t id) const {
    const auto found = m_buttons.find(id);
    return found == m_buttons.end() ? nullptr : found->second;
}

CEditorStatusBar::CEditorStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("statusbar"));
    const int widths[4] = {0, 150, 100, 200};
    for (int i = 0; i < 4; ++i) {
        auto* pane = new QLabel(this);
        pane->setObjectName(QStringLiteral("pane%1").arg(i));
        if (i == 0) {
            // The message pane gives way first when the window is narrow.
            pane->setMinimumWidth(0);
            addWidget(pane, 1);
        } else {
            // Permanent widgets sit at the right and stay visible while a temporary message covers
            // the first pane.
            pane->setFixedWidth(widths[i]);
            addPermanentWidget(pane);
        }
        m_panes[static_cast<std::size_t>(i)] = pane;
    }
}

}  // namespace kel::pixedit
