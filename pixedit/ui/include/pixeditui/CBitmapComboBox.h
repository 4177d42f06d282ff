#pragma once
// A drop-down list whose items are pictures, optionally followed by a text. Every row is as high
// as the largest picture + 6.

#include <QComboBox>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace kel::pixedit {

class CBitmapComboBox;

// Draws one item of a CBitmapComboBox in the list's system colours.
class CBitmapItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CBitmapItemDelegate(CBitmapComboBox* box);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CBitmapComboBox* m_box;
};

class CBitmapComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CBitmapComboBox(QWidget* parent = nullptr);

    // Inserts the picture with its text (none: empty) at the index; the index it got, or -1.
    int InsertBitmap(int index, const QPixmap& bitmap, const QString& text = QString());
    int maxBitmapWidth() const { return m_maxWidth; }
    int maxBitmapHeight() const { return m_maxHeight; }
    int rowHeight() const { return m_maxHeight + 6; }
    // The item's content (picture and text) into a row's rectangle.
    void drawContent(QPainter& painter, const QRect& row, int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_maxWidth = 0;
    int m_maxHeight = 0;
};

}  // namespace kel::pixedit
