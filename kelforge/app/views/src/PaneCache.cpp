#include "PaneCache.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTransform>
#include <QWidget>

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace kel::forge::views {

namespace {

// A painter of its own over `image`, in the state the widget's painter is in.
void drawApart(QImage& image, const QPainter& like, const std::function<void(QPainter&)>& drawStyle) {
    QPainter painter(&image);
    painter.setPen(like.pen());
    painter.setBrush(like.brush());
    painter.setFont(like.font());
    painter.setBackground(like.background());
    painter.setBackgroundMode(like.backgroundMode());
    painter.setBrushOrigin(like.brushOrigin());
    painter.setLayoutDirection(like.layoutDirection());
    painter.setRenderHints(like.renderHints());
    drawStyle(painter);
}

void add(PaneCache::Key& key, std::initializer_list<std::int64_t> values) {
    key.insert(key.end(), values);
}

void addRect(PaneCache::Key& key, const QRect& rect) {
    add(key, {rect.x(), rect.y(), rect.width(), rect.height()});
}

void addSize(PaneCache::Key& key, const QSize& size) {
    add(key, {size.width(), size.height()});
}

// The fields of every option, the widget's size and its style.
PaneCache::Key commonKey(const QStyleOption& option, const QWidget& widget) {
    PaneCache::Key key;
    addRect(key, option.rect);
    key.insert(key.end(), {static_cast<std::int64_t>(option.state.toInt()), option.direction,
                           static_cast<std::int64_t>(option.palette.cacheKey()),
                           static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(widget.style())),
                           static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(option.styleObject))});
    addSize(key, widget.size());
    return key;
}

// Draws `pixels` at `origin` within the painter's clipping. Within one clipping rectangle the
// engine copies rows directly; over a clipping region it would go through spans, and a tall
// panel's spans to the thread pool again: such a region is drawn a rectangle at a time.
void drawCopy(QPainter& painter, const QPoint& origin, const QImage& pixels) {
    const QRect area(origin, pixels.size());
    const QRegion systemClip = painter.paintEngine()->systemClip();
    if (painter.hasClipping() || systemClip.isEmpty() || systemClip.rectCount() == 1) {
        painter.drawImage(origin, pixels);
        return;
    }
    const QTransform transform = painter.deviceTransform();
    const QPoint shift(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    for (const QRect& rect : systemClip.translated(-shift)) {
        const QRect part = rect & area;
        if (part.isEmpty()) continue;
        painter.setClipRect(part);
        painter.drawImage(part.topLeft(), pixels, part.translated(-origin));
    }
    painter.setClipping(false);
}

}  // namespace

PaneCache::Key PaneCache::keyOf(const QStyleOptionTabWidgetFrame& option, const QWidget& widget) {
    Key key = commonKey(option, widget);
    addRect(key, option.tabBarRect);
    addRect(key, option.selectedTabRect);
    addSize(key, option.tabBarSize);
    addSize(key, option.leftCornerWidgetSize);
    addSize(key, option.rightCornerWidgetSize);
    add(key, {option.shape, option.lineWidth, option.midLineWidth});
    return key;
}

PaneCache::Key PaneCache::keyOf(const QStyleOptionSlider& option, const QWidget& widget) {
    Key key = commonKey(option, widget);
    add(key, {static_cast<std::int64_t>(option.subControls.toInt()),
              static_cast<std::int64_t>(option.activeSubControls.toInt()), option.orientation, option.minimum,
              option.maximum, option.sliderPosition, option.sliderValue, option.singleStep, option.pageStep,
              option.upsideDown, option.tickPosition, option.tickInterval, option.dialWrapping,
              static_cast<std::int64_t>(option.notchTarget)});
    return key;
}

bool PaneCache::copiesExactly(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster) return false;
    const auto* image = dynamic_cast<const QImage*>(engine->paintDevice());
    if (!image || image->devicePixelRatio() != 1) return false;
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1)
        return false;
    const QTransform transform = painter.deviceTransform();
    return transform.type() <= QTransform::TxTranslate && std::trunc(transform.dx()) == transform.dx() &&
           std::trunc(transform.dy()) == transform.dy();
}

void PaneCache::keep(const QPainter& like, const QWidget& widget,
                     const std::function<void(QPainter&)>& drawStyle) {
    m_keptValid = false;
    m_pixels = QImage();
    const QSize size = widget.size();
    if (size.isEmpty()) return;
    QImage over(size, QImage::Format_ARGB32_Premultiplied);
    over.fill(Qt::transparent);
    drawApart(over, like, drawStyle);
    // The pixels the style touched.
    QRect bounds;
    for (int y = 0; y < size.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(over.constScanLine(y));
        int first = -1;
        int last = -1;
        for (int x = 0; x < size.width(); ++x)
            if (line[x] != 0) {
                if (first < 0) first = x;
                last = x;
            }
        if (first >= 0) bounds |= QRect(first, y, last - first + 1, 1);
    }
    if (bounds.isEmpty()) return;
    QImage kept = over.copy(bounds);
    // A panel the style fills whole is drawn as rows copied, without blending every pixel.
    bool opaque = true;
    for (int y = 0; y < kept.height() && opaque; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
        for (int x = 0; x < kept.width() && opaque; ++x) opaque = qAlpha(line[x]) == 255;
    }
    if (opaque) kept = kept.convertToFormat(QImage::Format_RGB32);
    // The copy stands for the style only where it gives the same pixels over any background:
    // tried over white, black and noise, each drawn on by the style and by the copy.
    std::uint32_t noise = 0x9e3779b9u;
    for (int background = 0; background < 3; ++background) {
        QImage direct(size, QImage::Format_RGB32);
        if (background == 0) direct.fill(0xffffffffu);
        if (background == 1) direct.fill(0xff000000u);
        if (background == 2)
            for (int y = 0; y < size.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(direct.scanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    line[x] = 0xff000000u | (noise >> 8);
                }
            }
        QImage copied = direct;
        drawApart(direct, like, drawStyle);
        {
            QPainter painter(&copied);
            painter.drawImage(bounds.topLeft(), kept);
        }
        if (direct != copied) return;
    }
    m_pixels = kept;
    m_origin = bounds.topLeft();
    m_keptValid = true;
}

void PaneCache::draw(QPainter& painter, const QWidget& widget, const Key& key,
                     const std::function<void(QPainter&)>& drawStyle) {
    m_lastCopied = false;
    if (!copiesExactly(painter)) {
        drawStyle(painter);
        return;
    }
    if (m_keptKey != key) {
        // A panel seen once is drawn plainly: while a window is resized each paint has a new size.
        if (m_seen != key) {
            m_seen = key;
            drawStyle(painter);
            return;
        }
        keep(painter, widget, drawStyle);
        m_keptKey = key;
        m_seen.reset();
    }
    if (!m_keptValid) {
        drawStyle(painter);
        return;
    }
    drawCopy(painter, m_origin, m_pixels);
    m_lastCopied = true;
}

// --- looks of whole widgets ------------------------------------------------------------------------

namespace {

void addText(PaneCache::Key& key, const QString& text) {
    key.push_back(text.size());
    // Four UTF-16 units a value: the text itself, not a hash of it.
    std::int64_t packed = 0;
    int units = 0;
    for (const QChar unit : text) {
        packed = (packed << 16) | unit.unicode();
        if (++units == 4) {
            key.push_back(packed);
            packed = 0;
            units = 0;
        }
    }
    if (units) key.push_back(packed);
}

std::int64_t flag(bool value) {
    return value ? 1 : 0;
}

template <typename Widget>
bool isExactly(const QWidget& widget) {
    return widget.metaObject() == &Widget::staticMetaObject;
}

void addButton(PaneCache::Key& key, const QAbstractButton& button) {
    addText(key, button.text());
    add(key, {static_cast<std::int64_t>(button.icon().cacheKey()), button.iconSize().width(),
              button.iconSize().height(), flag(button.isCheckable()), flag(button.isChecked()),
              flag(button.isDown())});
}

void addLineEdit(PaneCache::Key& key, const QLineEdit& edit) {
    addText(key, edit.displayText());
    addText(key, edit.placeholderText());
    const QMargins margins = edit.textMargins();
    add(key, {edit.cursorPosition(), edit.selectionStart(), edit.selectionLength(),
              static_cast<std::int64_t>(edit.alignment().toInt()), flag(edit.isReadOnly()),
              flag(edit.hasFrame()), margins.left(), margins.top(), margins.right(), margins.bottom(),
              flag(edit.isClearButtonEnabled())});
}

void addLabel(PaneCache::Key& key, const QLabel& label) {
    addText(key, label.text());
    add(key, {static_cast<std::int64_t>(label.textFormat()),
              static_cast<std::int64_t>(label.alignment().toInt()), flag(label.wordWrap()), label.margin(),
              label.indent(), static_cast<std::int64_t>(label.pixmap().cacheKey()),
              flag(label.hasScaledContents()), flag(label.hasSelectedText()), label.selectionStart(),
              static_cast<std::int64_t>(label.textInteractionFlags().toInt()), label.frameShape(),
              label.frameShadow(), label.lineWidth(), label.midLineWidth()});
}

void addGroupBox(PaneCache::Key& key, const QGroupBox& group) {
    addText(key, group.title());
    add(key, {static_cast<std::int64_t>(group.alignment()), flag(group.isFlat()), flag(group.isCheckable()),
              flag(group.isChecked())});
}

void addTabBar(PaneCache::Key& key, const QTabBar& bar) {
    add(key, {bar.count(), bar.currentIndex(), bar.shape(), flag(bar.documentMode()), flag(bar.drawBase()),
              flag(bar.expanding()), bar.elideMode(), bar.iconSize().width(), bar.iconSize().height(),
              flag(bar.usesScrollButtons()), flag(bar.tabsClosable()), flag(bar.isMovable())});
    // A tab widget's frame and corners change the tabs' options.
    if (const auto* tabs = qobject_cast<const QTabWidget*>(bar.parentWidget()))
        add(key, {flag(tabs->documentMode()), flag(tabs->cornerWidget(Qt::TopLeftCorner) != nullptr),
                  flag(tabs->cornerWidget(Qt::TopRightCorner) != nullptr)});
    for (int index = 0; index < bar.count(); ++index) {
        addText(key, bar.tabText(index));
        addRect(key, bar.tabRect(index));
        add(key,
            {static_cast<std::int64_t>(bar.tabIcon(index).cacheKey()), flag(bar.isTabEnabled(index)),
             flag(bar.isTabVisible(index)), static_cast<std::int64_t>(bar.tabTextColor(index).rgba64())});
    }
}

}  // namespace

LookCache::LookCache(QWidget& widget) : QObject(&widget) {
    widget.installEventFilter(this);
}

LookCache* LookCache::keep(QWidget& widget) {
    const bool kept = isExactly<QLineEdit>(widget) || isExactly<QPushButton>(widget) ||
                      isExactly<QCheckBox>(widget) || isExactly<QRadioButton>(widget) ||
                      isExactly<QLabel>(widget) || isExactly<QGroupBox>(widget) || isExactly<QTabBar>(widget);
    if (!kept) return nullptr;
    for (QObject* child : widget.children())
        if (auto* cache = dynamic_cast<LookCache*>(child)) return cache;
    return new LookCache(widget);
}

void LookCache::keepBelow(QWidget& root) {
    for (QWidget* widget : root.findChildren<QWidget*>()) keep(*widget);
}

std::optional<PaneCache::Key> LookCache::keyOf(const QWidget& widget) {
    // The mouse shows the style's hover, and a button held down a press that may end elsewhere; a
    // background of its own or a style sheet's rules draw what the state below does not show.
    if (widget.underMouse() || QGuiApplication::mouseButtons() != Qt::NoButton ||
        widget.autoFillBackground() || widget.testAttribute(Qt::WA_StyledBackground) ||
        widget.graphicsEffect() || widget.style()->inherits("QStyleSheetStyle"))
        return std::nullopt;
    PaneCache::Key key;
    addSize(key, widget.size());
    add(key, {flag(widget.isEnabled()), flag(widget.isActiveWindow()),
              static_cast<std::int64_t>(widget.palette().cacheKey()),
              static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(widget.style())),
              widget.layoutDirection()});
    key.push_back(flag(widget.hasFocus()));
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget)) {
        // With focus the cursor blinks.
        if (edit->hasFocus()) return std::nullopt;
        // A text wider than the field is scrolled by where the cursor was before: not kept.
        if (edit->fontMetrics().horizontalAdvance(edit->displayText()) + 16 >= edit->width())
            return std::nullopt;
        addLineEdit(key, *edit);
    } else if (const auto* check = qobject_cast<const QCheckBox*>(&widget)) {
        addButton(key, *check);
        key.push_back(check->checkState());
    } else if (const auto* push = qobject_cast<const QPushButton*>(&widget)) {
        addButton(key, *push);
        add(key, {flag(push->isDefault()), flag(push->autoDefault()), flag(push->isFlat()),
                  flag(push->menu() != nullptr)});
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        addButton(key, *button);
    } else if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        if (label->movie() || label->hasFocus()) return std::nullopt;
        addLabel(key, *label);
    } else if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
        // Its check box's press and hover are its own state, out of sight.
        if (group->isCheckable()) return std::nullopt;
        addGroupBox(key, *group);
    } else if (const auto* bar = qobject_cast<const QTabBar*>(&widget)) {
        addTabBar(key, *bar);
    } else {
        return std::nullopt;
    }
    return key;
}

bool LookCache::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    return paint(*static_cast<QWidget*>(watched), *event);
}

bool LookCache::paint(QWidget& widget, QEvent& event) {
    m_lastCopied = false;
    const std::optional<PaneCache::Key> key = keyOf(widget);
    if (!key) {
        m_seen.reset();
        return false;
    }
    // The font compares as itself far faster than its description would.
    const QFont& font = widget.font();
    const bool asKept = m_keptKey == key && m_keptFont == font;
    // A look seen once is drawn plainly: while a window is resized each paint has a new size.
    if (!asKept && (m_seen != key || m_seenFont != font)) {
        m_seen = key;
        m_seenFont = font;
        return false;
    }
    const QImage* device = nullptr;
    QRect area;
    {
        QPainter painter(&widget);
        if (!painter.isActive() || !PaneCache::copiesExactly(painter)) return false;
        device = dynamic_cast<const QImage*>(painter.paintEngine()->paintDevice());
        const QTransform transform = painter.deviceTransform();
        area = widget.rect().translated(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
        // Only a paint of the whole widget has all of what lies beneath it.
        const QRegion clip = painter.paintEngine()->systemClip();
        if (!device || !device->rect().contains(area) ||
            (!clip.isEmpty() && !(QRegion(area) - clip).isEmpty()))
            return false;
        if (asKept && m_beneath.size() == area.size() && m_beneath.format() == device->format()) {
            const std::size_t rowBytes = static_cast<std::size_t>(area.width()) * 4;
            bool same = true;
            for (int y = 0; y < area.height() && same; ++y)
                same = std::memcmp(device->constScanLine(area.y() + y) + area.x() * 4,
                                   m_beneath.constScanLine(y), rowBytes) == 0;
            if (same) {
                // Over opaque pixels drawing over is the copy, and the engine's fastest.
                if (device->format() != QImage::Format_RGB32)
                    painter.setCompositionMode(QPainter::CompositionMode_Source);
                drawCopy(painter, QPoint(), m_look);
                m_lastCopied = true;
                return true;
            }
        }
        m_beneath = device->copy(area);
    }
    // Drawn by the widget itself, and what it drew over those pixels kept before its children
    // paint over it.
    static_cast<QObject&>(widget).event(&event);
    m_look = device->copy(area);
    m_keptKey = key;
    m_keptFont = font;
    m_seen.reset();
    return true;
}

}  // namespace kel::forge::views
