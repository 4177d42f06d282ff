#pragma once
// A style's panel drawn once and drawn again from its pixels. Qt's raster engine hands every
// batch of 96 or more spans to its thread pool, and the style's one-pixel lines along a panel as
// wide as a window make such batches: a sheet's frame or a long scroll bar cost the paint thread
// several times their own drawing in hand-offs. A panel the style draws at the same size, state and palette
// twice running is kept as the pixels it draws, once these are found to give the style's own pixels over any
// background; anything else is drawn as the style draws it.

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QStyleOptionSlider;
class QStyleOptionTabWidgetFrame;
class QWidget;

namespace kel::forge::views {

class PaneCache {
public:
    // What the style's drawing depends on: the option's fields, the widget's size and style.
    using Key = std::vector<std::int64_t>;
    static Key keyOf(const QStyleOptionTabWidgetFrame& option, const QWidget& widget);
    static Key keyOf(const QStyleOptionSlider& option, const QWidget& widget);

    // Draws what `drawStyle` draws onto a painter over `widget`, from kept pixels when it may.
    void draw(QPainter& painter, const QWidget& widget, const Key& key,
              const std::function<void(QPainter&)>& drawStyle);
    // Whether the last draw() drew from kept pixels.
    bool lastCopied() const { return m_lastCopied; }

private:
    static bool copiesExactly(const QPainter& painter);
    // Draws the panel apart and keeps it when drawing from the copy gives the style's pixels.
    void keep(const QPainter& like, const QWidget& widget, const std::function<void(QPainter&)>& drawStyle);

    std::optional<Key> m_seen;  // drawn plainly once: kept when it comes again unchanged
    std::optional<Key> m_keptKey;
    bool m_keptValid = false;  // false: the style's panel is not one to keep
    QImage m_pixels;           // the pixels the style touched, premultiplied
    QPoint m_origin;
    bool m_lastCopied = false;
};

}  // namespace kel::forge::views
