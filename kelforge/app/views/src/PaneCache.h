#pragma once
// A style's panel drawn once and drawn again from its pixels. Qt's raster engine hands every
// batch of 96 or more spans to its thread pool, and the style's one-pixel lines along a panel as
// wide as a window make such batches: a sheet's frame or a long scroll bar cost the paint thread
// several times their own drawing in hand-offs. A panel the style draws at the same size, state and palette
// twice running is kept as the pixels it draws, once these are found to give the style's own pixels over any
// background; anything else is drawn as the style draws it.

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>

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
    // Whether pixels drawn apart and copied in stand for what `painter` would draw: a raster image
    // of 32-bit pixels at one device pixel a pixel, moved by whole pixels, drawn over.
    static bool copiesExactly(const QPainter& painter);

    // Draws what `drawStyle` draws onto a painter over `widget`, from kept pixels when it may.
    void draw(QPainter& painter, const QWidget& widget, const Key& key,
              const std::function<void(QPainter&)>& drawStyle);
    // Whether the last draw() drew from kept pixels.
    bool lastCopied() const { return m_lastCopied; }

private:
    // Draws the panel apart and keeps it when drawing from the copy gives the style's pixels.
    void keep(const QPainter& like, const QWidget& widget, const std::function<void(QPainter&)>& drawStyle);

    std::optional<Key> m_seen;  // drawn plainly once: kept when it comes again unchanged
    std::optional<Key> m_keptKey;
    bool m_keptValid = false;  // false: the style's panel is not one to keep
    QImage m_pixels;           // the pixels the style touched, premultiplied
    QPoint m_origin;
    bool m_lastCopied = false;
};

// A widget drawn again from the pixels its own paint left, while nothing it shows has changed and
// the pixels beneath it are the ones it was drawn over: the style's antialiased frames and text
// cost a line edit 170 us where the copy costs 10. Kept for line edits, buttons, check boxes,
// labels, group boxes and tab bars of Qt's own classes (a subclass may draw more than their state
// shows); a widget with focus or under the mouse, or one that fills its own background, is always
// drawn. Only the widget's own pixels are kept: its children paint themselves after it.
class LookCache : public QObject {
public:
    // Keeps the looks of `widget` from its next paints on; the cache belongs to the widget. Widgets
    // of other classes are left as they are (null).
    static LookCache* keep(QWidget& widget);
    // keep() for every widget below `root` (not `root` itself) there is now.
    static void keepBelow(QWidget& root);

    // What the widget's paint depends on besides its font, or none where it must always be drawn.
    static std::optional<PaneCache::Key> keyOf(const QWidget& widget);
    // Whether the last paint was drawn from kept pixels.
    bool lastCopied() const { return m_lastCopied; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit LookCache(QWidget& widget);
    // True where the paint is done (copied, or drawn and kept); false lets the widget paint.
    bool paint(QWidget& widget, QEvent& event);

    std::optional<PaneCache::Key> m_seen;  // drawn plainly once: kept when it comes again unchanged
    QFont m_seenFont;
    std::optional<PaneCache::Key> m_keptKey;
    QFont m_keptFont;
    QImage m_beneath;  // the pixels the kept look was drawn over
    QImage m_look;     // those pixels with the widget drawn over them
    bool m_lastCopied = false;
};

}  // namespace kel::forge::views
