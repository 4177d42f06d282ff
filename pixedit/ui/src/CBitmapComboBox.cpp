/*
 * Draws a combo box of pictures with optional texts in the classic look instead of the desktop's
 * style. InsertBitmap stores each picture in its item's data and keeps the largest width and
 * height seen, which set the row height and the text column. The delegate paints background and
 * focus frame and leaves picture and text to the box's drawContent; paintEvent sends the closed
 * box's selection field through the same delegate, so field and list match.
 */
#include "pixeditui/CBitmapComboBox.h"

#include <QAbstractItemView>
#include <QPainter>

#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

using look::SysColor;
using look::sysColor;

namespace {

constexpr int kPictureRole = Qt::UserRole + 1;
constexpr raster::ColorRef kDisabledFill = 0xC0C0C0;
constexpr int kArrowWidth = 16;

}  // namespace

CBitmapItemDelegate::CBitmapItemDelegate(CBitmapComboBox* box) : QStyledItemDelegate(box), m_box(box) {}

QSize CBitmapItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {m_box->maxBitmapWidth() + 2, m_box->rowHeight()};
}

// The text colour travels in the painter's pen, which drawContent uses as it finds it; save and
// restore keep it from leaking into the next row.
void CBitmapItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const QRect r = option.rect;
    painter->save();
    // The box itself is asked, not option.state, since paintEvent sets State_Enabled there whether
    // or not the box is enabled.
    if (!m_box->isEnabled()) {
        fillSolid(*painter, r, kDisabledFill);
    } else {
        const bool selected = option.state & QStyle::State_Selected;
        fillSolid(*painter, r, sysColor(selected ? SysColor::Highlight : SysColor::Window));
        painter->setPen(sysQColor(selected ? SysColor::HighlightText : SysColor::WindowText));
    }
    m_box->drawContent(*painter, r, index.row());
    if (m_box->isEnabled() && (option.state & QStyle::State_HasFocus)) {
        painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
        // height, hence the -1.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

CBitmapComboBox::CBitmapComboBox(QWidget* parent) : QComboBox(parent) {
    setFont(uiFont());
    setItemDelegate(new CBitmapItemDelegate(this));
}

int CBitmapComboBox::InsertBitmap(int index, const QPixmap& bitmap, const QString& text) {
    // An index out of range appends; the index returned is the place really used.
    if (index < 0 || index > count()) index = count();
    insertItem(index, text.isNull() ? QString() : text);
    setItemData(index, bitmap, kPictureRole);
    m_maxWidth = std::max(m_maxWidth, bitmap.width());
    m_maxHeight = std::max(m_maxHeight, bitmap.height());
    // Every row, and the selection field, as high as the largest picture + 6.
    setFixedHeight(rowHeight() + 2 * look::kCyEdge);
    // The row height may just have grown, so the list must ask for the size of the rows it has
    // already placed again.
    view()->doItemsLayout();
    return index;
}

void CBitmapComboBox::drawContent(QPainter& painter, const QRect& row, int index) const {
    // With nothing selected paintEvent passes an invalid model index, whose row is -1; the field
    // then stays blank.
    if (index < 0 || index >= count()) return;
    const QPixmap bitmap = itemData(index, kPictureRole).value<QPixmap>();
    if (bitmap.isNull()) return;
    const QString text = itemText(index);
    if (!text.isEmpty()) {
        // Pictures with a text start at the left, and the text column follows the widest picture:
        // with m_maxWidth 40 the text starts 44 pixels in, however narrow the row's own picture
        // is.
        painter.drawPixmap(row.left() + 2, row.top() + row.height() / 2 - m_maxHeight / 2, bitmap);
        const QRect textArea = row.adjusted(m_maxWidth + 4, 0, 0, 0);
        painter.setFont(font());
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    } else {
        painter.drawPixmap(row.left() + (row.width() - bitmap.width()) / 2,
                           row.top() + (row.height() - bitmap.height()) / 2, bitmap);
    }
}

void CBitmapComboBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect all = rect();
    // The sunken two-ring edge, the selection field and the drop-down button.
    draw3dRect(painter, all, sysColor(SysColor::BtnShadow), sysColor(SysColor::BtnHighlight));
    draw3dRect(painter, all.adjusted(1, 1, -1, -1), sysColor(SysColor::DkShadow3D),
               sysColor(SysColor::Light3D));
    const QRect inside = all.adjusted(look::kCxEdge, look::kCyEdge, -look::kCxEdge, -look::kCyEdge);
    const QRect field = inside.adjusted(0, 0, -kArrowWidth, 0);
    QStyleOptionViewItem option;
    option.rect = field;
    option.state = QStyle::State_Enabled;
    if (hasFocus()) option.state |= QStyle::State_Selected | QStyle::State_HasFocus;
    itemDelegate()->paint(&painter, option, model()->index(currentIndex(), 0));

    const QRect button(field.right() + 1, inside.top(), kArrowWidth, inside.height());
    fillSolid(painter, button, sysColor(SysColor::BtnFace));
    draw3dRect(painter, button, sysColor(SysColor::Light3D), sysColor(SysColor::DkShadow3D));
    draw3dRect(painter, button.adjusted(1, 1, -1, -1), sysColor(SysColor::BtnHighlight),
               sysColor(SysColor::BtnShadow));
    const QPoint c = button.center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? sysQColor(SysColor::BtnText) : sysQColor(SysColor::GrayText));
    painter.drawPolygon(
        QPolygon({QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 4, c.y() - 1), QPoint(c.x(), c.y() + 3)}));
}

}  // namespace kel::pixedit
