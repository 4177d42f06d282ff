#pragma once
// The timeline window of the layout view: a thin widget over TimelineState and
// TimelineRenderer with a horizontal scroll bar. Every change renders into the picture;
// painting copies it and draws the rubber band, the hover line and the play marker.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "kelforge/KelLayoutChange.h"
#include "kelforgeviews/TimelineRenderer.h"
#include "kelforgeviews/TimelineState.h"

class QScrollBar;

namespace kel::forge::doc {
class KelMixerDoc;
class KelHintTimelineInfo;
}  // namespace kel::forge::doc

namespace kel::forge::views {

class CTimelineWnd : public QWidget, private TimelineSink {
public:
    explicit CTimelineWnd(QWidget* parent = nullptr);
    ~CTimelineWnd() override;

    // The document gives the content length and the Measures/Beats flag; none in tests of
    // the window alone.
    void setDocument(doc::KelMixerDoc* document) {
        endDrag();
        m_document = document;
    }
    // The layout view's two time labels: (a, b), or (-1, -1) to empty them.
    using ShowTimes = std::function<void(std::int64_t, std::int64_t)>;
    void setShowTimes(ShowTimes showTimes) { m_showTimes = std::move(showTimes); }
    // Measures/Beats changed: everything is drawn again on the next paint.
    void rulerKindChanged();

    void setTrackGeometry(int firstTrackY, int pitch) { m_state.setTrackGeometry(firstTrackY, pitch); }
    void setTracks(const std::vector<KelTrackKey>& tracks);
    void addItems(const KelResourcePool& pool, const std::vector<std::uint32_t>& ids) {
        m_state.addItems(pool, ids);
    }
    void removeItems(const KelResourcePool& pool, const std::vector<std::uint32_t>& ids) {
        m_state.removeItems(pool, ids);
    }
    void updateItems(const KelResourcePool& pool, const std::vector<std::uint32_t>& ids) {
        m_state.updateItems(pool, ids);
    }
    void selectItem(std::uint32_t id) { m_state.selectItem(id); }
    void clear() { m_state.clear(); }
    void setPlayPosition(std::int32_t ms) { m_state.setPlayPosition(ms); }
    void setZoom(double zoom) { m_state.setZoom(zoom); }
    void zoomAll() { m_state.zoomAll(); }
    // Query mode fills in origin and zoom; otherwise the timeline takes the values.
    void exchangeTimelineInfo(doc::KelHintTimelineInfo& info);
    // to is taken as unsigned: render(0, -1) renders the whole window.
    void render(std::int64_t from, std::int64_t to) {
        renderRange(from, to < 0 ? TimelineState::kToRightEdge : to);
    }
    // The overlays: no render, only the columns or the band's rectangle are painted again.
    void setHoverLine(int x);
    void setRubberBand(std::optional<QRect> band);

    TimelineState& state() { return m_state; }
    // The renderer with every render asked for so far carried out.
    const TimelineRenderer& renderer() {
        flushRender();
        return m_renderer;
    }
    QScrollBar* scrollBar() const { return m_scrollBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // TimelineSink
    void renderRange(std::int64_t from, std::int64_t to) override;
    void invalidateColumns(int x0, int x1) override;
    void scrollBarChanged(int maximum, int page, int position) override;
    void heightChanged(int height) override;

    // Renders are gathered into one time range and carried out before the next paint (or the
    // next look at the renderer), so that a burst of changes, an open's hints for instance,
    // draws the picture once.
    void flushRender();
    void onScrollAction(int action);
    // Carries out what the state answered to an input event.
    void respond(const TimelineResponse& response);
    TimelineDocInfo docInfo() const;
    // A press that moves or resizes holds the document's content length for the drag; its
    // end renders the span between the held length and the new one again.
    void beginDrag();
    void endDrag();

    TimelineState m_state;
    TimelineRenderer m_renderer;
    QScrollBar* m_scrollBar;
    doc::KelMixerDoc* m_document = nullptr;
    std::optional<QRect> m_rubberBand;
    bool m_updatingBar = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> m_pendingRender;
    bool m_painting = false;
    ShowTimes m_showTimes;
    bool m_measuresBeats = false;
    // The content length the drag's renders show, while a drag runs.
    std::optional<std::uint32_t> m_dragLength;
};

}  // namespace kel::forge::views
