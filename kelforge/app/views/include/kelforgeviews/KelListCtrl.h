#pragma once
// The frames list of the animation page: an icon view of thumbnails whose owner keeps a frame
// number in each item (Qt::UserRole). A left press on the item that is the first selected one
// asks the owner to start a drag of that frame; horizontal line steps are half a page and 20
// pixels, page steps a page.

#include <QListWidget>

#include <cstdint>
#include <functional>

namespace kel::forge::views {

class KelListCtrl : public QListWidget {
public:
    // kind 8 (an animation frame), the text "Frame n" and the number n.
    using DragStart = std::function<void(std::int32_t kind, const QString& text, int number)>;

    explicit KelListCtrl(QWidget* parent = nullptr);
    void setDragStart(DragStart start) { m_dragStart = std::move(start); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void updateGeometries() override;

private:
    DragStart m_dragStart;
};

}  // namespace kel::forge::views
