/*
 * Shows the timeline as a Qt widget: mouse, key, scroll and resize events go into m_state, and
 * respond() carries out the answers, first on the widget and then on the document. The widget is
 * also the state's sink. Rendering is deferred: renderRange() collects one range and asks for a
 * repaint, and paintEvent() renders it into the renderer's picture before copying the exposed part
 * to the screen. A drag runs from beginDrag() after the press to endDrag() after the release, with
 * m_dragLength set in between.
 */
#include "kelforgeviews/CTimelineWnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>
#include <exception>

#include "PaneCache.h"
#include "kelforgedoc/KelHints.h"
#include "kelforgedoc/KelMixerDoc.h"

namespace kel::forge::views {

namespace {

// The application's style for the timeline's bar, which draws the bar from kept pixels while it
// stays as it was: it is as wide as the window, and the style's lines along it went to Qt's
// thread pool at every paint.
class KeptBarStyle : public QProxyStyle {
public:
    KeptBarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

    // A scroll bar with a painter and a widget goes through the kept pane, and the lambda is what
    // paints its pixels; other controls take the plain style path.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar || !painter || !widget) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        m_pane.draw(*painter, *widget, PaneCache::keyOf(*bar, *widget),
                    [&](QPainter& onto) { QProxyStyle::drawComplexControl(control, option, &onto, widget); });
    }

private:
    // Mutable because QStyle declares drawComplexControl() const.
    mutable PaneCache m_pane;
};

}  // namespace

CTimelineWnd::CTimelineWnd(QWidget* parent)
    : QWidget(parent), m_scrollBar(new QScrollBar(Qt::Horizontal, this)) {
    // Qt does not clear the background of an opaque widget, so paintEvent() has to cover the
    // client area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    auto* barStyle = new KeptBarStyle;
    // QWidget::setStyle() does not take ownership; as a child of the bar the style is deleted
    // along with it.
    barStyle->setParent(m_scrollBar);
    m_scrollBar->setStyle(barStyle);
    // The bar is the frame's part of the window height; it is known before the first resize
    // event, which a hidden window only gets when it is shown.
    m_state.setNonClientHeight(m_scrollBar->sizeHint().height());
    m_state.setSink(this);
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) { onScrollAction(action); });
    m_state.clear();
}

// A drag still open is ended in the document, so that its begin gets an end. The sink is cleared
// while this object is still whole.
CTimelineWnd::~CTimelineWnd() {
    if (m_dragLength && m_document) m_document->endTimelineDrag();
    m_state.setSink(nullptr);
}

void CTimelineWnd::rulerKindChanged() {
    m_state.setRebuild(true);
    update();
}

void CTimelineWnd::setTracks(const std::vector<KelTrackKey>& tracks) {
    std::vector<TimelineTrack> rows;
    rows.reserve(tracks.size());
    for (const auto& key : tracks) rows.push_back({key.type, key.channel, key.label});
    m_state.setTracks(std::move(rows));
}

// One structure serves both directions: with query set the origin and zoom are filled in and
// nothing changes here, otherwise its values are applied to the timeline.
void CTimelineWnd::exchangeTimelineInfo(doc::KelHintTimelineInfo& info) {
    if (info.query) {
        info.origin = m_state.origin();
        info.zoom = m_state.zoom();
        return;
    }
    m_state.applyTimelineInfo(info.origin, info.zoom, info.displayGridlines, info.framesPerSecond);
}

// A negative x stands for no line. Going from 100 to 103 repaints just the columns 100 and 103,
// not the space between them.
void CTimelineWnd::setHoverLine(int x) {
    const int old = m_state.hoverX();
    if (old == x) return;
    m_state.setHoverX(x);
    if (old >= 0) invalidateColumns(old, old + 1);
    if (x >= 0) invalidateColumns(x, x + 1);
}

// Repaints the union of the old and the new band, so the old outline is wiped as well. Each is
// normalized first, since a band may be drawn up or to the left.
void CTimelineWnd::setRubberBand(std::optional<QRect> band) {
    QRect dirty;
    if (m_rubberBand) dirty = m_rubberBand->normalized().adjusted(0, 0, 1, 1);
    m_rubberBand = band;
    if (band) dirty = dirty.united(band->normalized().adjusted(0, 0, 1, 1));
    if (!dirty.isEmpty()) update(dirty);
}

TimelineDocInfo CTimelineWnd::docInfo() const {
    if (!m_document) return {};
    return {m_document->getContentLength(), m_document->measuresAndBeats()};
}

// Needs the state as buttonPress() left it: a press that hit nothing movable or resizable opens no
// drag. An m_dragLength already set means that a drag is open, and it is not begun twice.
void CTimelineWnd::beginDrag() {
    const HitMode mode = m_state.hitMode();
    if (!m_document || m_dragLength || !m_state.buttonDown() ||
        (mode != HitMode::Move && mode != HitMode::ResizeStart && mode != HitMode::ResizeEnd))
        return;
    m_document->beginTimelineDrag();
    m_dragLength = m_document->getContentLength();
}

// If the content length differs from the one noted at the start, the span between the two is
// rendered again: 5000 before and 4200 now gives 4200 to 5000. The marker is reset before the
// document is called, so a call back into here would not end the drag a second time.
void CTimelineWnd::endDrag() {
    if (!m_dragLength) return;
    const std::uint32_t held = *m_dragLength;
    m_dragLength.reset();
    if (!m_document) return;
    m_document->endTimelineDrag();
    const std::uint32_t now = m_document->getContentLength();
    if (now != held) renderRange(std::min(held, now), std::max(held, now));
}

// Requests merge into one enclosing range: 100 to 200 and then 500 to 600 become 100 to 600, gap
// included. During a paint no update is asked for, because flushRender() follows in that same
// paint.
void CTimelineWnd::renderRange(std::int64_t from, std::int64_t to) {
    if (m_pendingRender) {
        m_pendingRender->first = std::min(m_pendingRender->first, from);
        m_pendingRender->second = std::max(m_pendingRender->second, to);
    } else {
        m_pendingRender.emplace(from, to);
    }
    if (!m_painting) update();
}

void CTimelineWnd::flushRender() {
    if (!m_pendingRender) return;
    const auto [from, to] = *m_pendingRender;
    m_pendingRender.reset();
    m_renderer.render(m_state, from, to, docInfo());
}

void CTimelineWnd::invalidateColumns(int x0, int x1) {
    if (x1 > x0) update(QRect(x0, 0, x1 - x0, m_state.clientHeight()));
}

void CTimelineWnd::scrollBarChanged(int maximum, int page, int position) {
    // The system's maximum counts the page in; Qt's is the last position the thumb reaches.
    m_updatingBar = true;
    // A maximum of 999 with a page of 200 gives Qt the range 0 to 800.
    m_scrollBar->setRange(0, std::max(0, maximum - page + 1));
    m_scrollBar->setPageStep(page);
    // On a tracking slider this triggers a SliderMove action; m_updatingBar makes onScrollAction()
    // drop it, otherwise the state's own change would come back as a user's scroll.
    m_scrollBar->setSliderPosition(position);
    m_updatingBar = false;
}

void CTimelineWnd::heightChanged(int height) {
    // The height counts the scroll bar already.
    resize(width(), height);
}

void CTimelineWnd::onScrollAction(int action) {
    if (m_updatingBar) return;
    ScrollCode code = ScrollCode::EndScroll;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = ScrollCode::LineLeft;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = ScrollCode::LineRight;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = ScrollCode::PageLeft;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = ScrollCode::PageRight;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = ScrollCode::LeftEnd;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = ScrollCode::RightEnd;
            break;
        case QAbstractSlider::SliderMove:
            code = ScrollCode::ThumbTrack;
            break;
        default:
            break;
    }
    // When actionTriggered arrives, sliderPosition() already holds the place Qt proposes, while
    // value() changes only after the slot returns. Setting the slider position again below
    // therefore replaces Qt's step.
    const int thumb = m_scrollBar->sliderPosition();
    m_state.scroll(code, thumb);
    // The bar shows what the timeline decided, not its own step.
    m_scrollBar->setSliderPosition(m_state.scrollPosition());
}

void CTimelineWnd::paintEvent(QPaintEvent* event) {
    // The Measures/Beats command repaints the views: the ruler's units changed.
    if (m_document && m_document->measuresAndBeats() != m_measuresBeats) {
        m_measuresBeats = m_document->measuresAndBeats();
        m_state.setRebuild(true);
    }
    // While this is set, renderRange() just widens the pending range. The range must be flushed
    // before the picture is copied, or the paint would show old pixels.
    m_painting = true;
    if (m_state.rebuild()) m_state.renderAll();
    flushRender();
    m_painting = false;
    QPainter painter(this);
    // The scroll bar's strip is cut off. Picture and widget share coordinates, so the same
    // rectangle serves as source and target.
    const QRect rect = event->rect().intersected(QRect(0, 0, m_state.clientWidth(), m_state.clientHeight()));
    painter.drawImage(rect.topLeft(), m_renderer.picture(), rect);
    TimelineRenderer::paintOverlays(painter, rect, m_state, m_rubberBand);
}

void CTimelineWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int barHeight = m_scrollBar->sizeHint().height();
    m_scrollBar->setGeometry(0, height() - barHeight, width(), barHeight);
    m_state.setNonClientHeight(barHeight);
    // A window lower than its bar gets a client height of 0, not a negative one.
    m_state.setClientSize(width(), std::max(0, height() - barHeight));
}

// The widget's part needs no document and comes first; without a document the rest is skipped. A
// response with both band and bandEnded ends up with no band.
void CTimelineWnd::respond(const TimelineResponse& response) {
    if (response.times && m_showTimes) m_showTimes(response.times->first, response.times->second);
    if (response.hoverLine) setHoverLine(*response.hoverLine);
    if (response.band) {
        const PixelBand& b = *response.band;
        setRubberBand(QRect(QPoint(b.x0, b.y0), QPoint(b.x1, b.y1)));
    }
    if (response.bandEnded) setRubberBand(std::nullopt);
    if (response.takeFocus) setFocus(Qt::MouseFocusReason);
    if (!m_document) return;
    if (response.select) m_document->selectResource(nullptr, *response.select);
    if (response.selectionCleared) m_document->notifyTimelineChange();
    if (!response.records.empty()) {
        // A move the layout refuses leaves the workspace as it was; the next step tries again.
        try {
            m_document->moveResources(response.records);
        } catch (const std::exception&) {
        }
    }
}

void CTimelineWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    respond(m_state.mouseMove(p.x(), p.y()));
    // While a button is down the cursor keeps its shape, even when the pointer leaves the item
    // being dragged.
    if (!m_state.buttonDown()) {
        switch (m_state.cursor()) {
            case TimelineCursor::SizeAll:
                setCursor(Qt::SizeAllCursor);
                break;
            case TimelineCursor::SizeHorizontal:
                setCursor(Qt::SizeHorCursor);
                break;
            case TimelineCursor::Arrow:
                setCursor(Qt::ArrowCursor);
                break;
        }
    }
}

void CTimelineWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    respond(m_state.buttonPress(p.x(), p.y(), event->modifiers().testFlag(Qt::ControlModifier)));
    beginDrag();
}

void CTimelineWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    // The last move reaches the document while the drag is still open; endDrag() before it would
    // leave that move outside.
    respond(m_state.buttonRelease(p.x(), p.y()));
    endDrag();
}

void CTimelineWnd::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    respond(m_state.leave());
}

void CTimelineWnd::keyPressEvent(QKeyEvent* event) {
    const TimelineKey key = event->key() == Qt::Key_Left    ? TimelineKey::Left
                            : event->key() == Qt::Key_Right ? TimelineKey::Right
                                                            : TimelineKey::Other;
    const TimelineResponse response = m_state.keyPress(key);
    // The base class ignores the event, so Qt offers the key to the parent widget.
    if (response.ignored) return QWidget::keyPressEvent(event);
    respond(response);
}

}  // namespace kel::forge::views
