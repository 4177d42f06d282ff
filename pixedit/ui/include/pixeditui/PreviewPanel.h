#pragma once
// The true-size previews: one image pixel per screen pixel, of the composed image or of the
// active layer, centred where the window is larger, panned with the left button where it is
// smaller, and fitted to the image by a double click. Their bars float and never dock.

#include <QAbstractScrollArea>
#include <QDockWidget>

#include "pixeditui/PanelLayout.h"

namespace kel::pixedit {

class PanelHub;

enum class PreviewKind { Image, Layer };

class CDockedPreviewWnd : public QAbstractScrollArea {
    Q_OBJECT
public:
    CDockedPreviewWnd(PanelHub& hub, PreviewKind kind, QWidget* parent = nullptr);
    // Both bars for a viewport of that size (none: the window's own size), scrolled to the middle.
    void UpdateScrollBars(QSize viewport = QSize());
    const PreviewScroll& scroll() const { return m_scroll; }
    // What the window shows: the image or layer at its scroll position, in the viewport's size,
    // composed afresh.
    QImage Render() const;

signals:
    void fitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize imageSize() const;
    // The whole image or layer at one pixel per pixel, and its part the viewport shows.
    QImage Whole() const;
    QImage Shown(const QImage& whole) const;
    // The image told the window of a change: the next paint composes again.
    void Changed();

    PanelHub& m_hub;
    PreviewKind m_kind;
    PreviewScroll m_scroll;
    QPoint m_last;
    bool m_panning = false;
    bool m_setting = false;
    // What the last paint composed; panning and scrolling paint it again as it is.
    QImage m_whole;
    bool m_stale = true;
};

class CPreviewBar : public QDockWidget {
    Q_OBJECT
public:
    CPreviewBar(PanelHub& hub, PreviewKind kind, const QString& title, QWidget* parent = nullptr);
    CDockedPreviewWnd* preview() const { return m_preview; }
    // The floating bar sized to show the whole image.
    void FitToImage();

private:
    CDockedPreviewWnd* m_preview;
};

}  // namespace kel::pixedit
