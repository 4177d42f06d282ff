/*
 * Shows the whole image or its active layer at one pixel per pixel in a scrollable, floating
 * window. Change signals from the hub only mark the cached picture as stale; the next paint
 * composes it again and cuts out the visible part. The scroll position lives in m_scroll and is
 * mirrored in the two scroll bars, with m_setting guarding against one feeding back into the
 * other. Dragging pans, and a double click asks the surrounding bar to resize itself around the
 * image.
 */
#include "pixeditui/PreviewPanel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "kelraster/DeviceContext.h"
#include "pixedit/PixeditImage.h"
#include "pixeditui/PanelHub.h"
#include "pixeditui/PanelPictures.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

CDockedPreviewWnd::CDockedPreviewWnd(PanelHub& hub, PreviewKind kind, QWidget* parent)
    : QAbstractScrollArea(parent), m_hub(hub), m_kind(kind) {
    setObjectName(QStringLiteral("4096"));
    setFrameShape(QFrame::NoFrame);
    // Qt then skips erasing the background, which holds because paintEvent covers the full
    // viewport with the picture from Shown.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The image tells of every change (strokes, fills, commands, Undo and Redo, the layers'
    // order and settings); the composite is made again only then.
    connect(&hub,
            kind == PreviewKind::Image ? &PanelHub::imagePreviewChanged : &PanelHub::layerPreviewChanged,
            this, &CDockedPreviewWnd::Changed);
    connect(&hub, &PanelHub::coloursChanged, this, &CDockedPreviewWnd::Changed);
}

// Does no composing itself, so many changes between two paints cost a single composite. A hidden
// window just keeps the stale mark until it is painted again.
void CDockedPreviewWnd::Changed() {
    m_stale = true;
    if (imageSize() != m_scroll.imageSize()) UpdateScrollBars();
    if (isVisible()) viewport()->update();
}

QSize CDockedPreviewWnd::imageSize() const {
    return {m_hub.image().width, m_hub.image().height};
}

void CDockedPreviewWnd::UpdateScrollBars(QSize viewport) {
    // Takes the size of the whole widget, not of the viewport, which shrinks when bars appear;
    // otherwise showing a bar would alter the very size that decides whether it is shown.
    if (!viewport.isValid()) viewport = size();
    const QSize image = imageSize();
    m_scroll.Update(viewport, image);
    // Changing policies, ranges and values can call resizeEvent and scrollContentsBy from within
    // this method. The flag makes both leave m_scroll alone until the bars agree with it.
    m_setting = true;
    const auto setBar = [](QScrollBar* bar, int view, int extent, int position) {
        if (PreviewScroll::BarShown(view, extent)) {
            // The range goes first because setValue clamps to it. An extent of 300 in a view of
            // 200 scrolls from 0 to 100.
            bar->setRange(0, extent - view);
            bar->setPageStep(view);
            bar->setValue(position);
        } else {
            bar->setRange(0, 0);
        }
    };
    setVerticalScrollBarPolicy(PreviewScroll::BarShown(viewport.height(), image.height())
                                   ? Qt::ScrollBarAlwaysOn
                                   : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(PreviewScroll::BarShown(viewport.width(), image.width())
                                     ? Qt::ScrollBarAlwaysOn
                                     : Qt::ScrollBarAlwaysOff);
    setBar(verticalScrollBar(), viewport.height(), image.height(), m_scroll.scrollY);
    setBar(horizontalScrollBar(), viewport.width(), image.width(), m_scroll.scrollX);
    m_setting = false;
    this->viewport()->update();
}

QImage CDockedPreviewWnd::Whole() const {
    const PixeditImage& image = m_hub.image();
    if (image.width <= 0 || image.height <= 0) return {};
    // The whole image (or layer) rendered at one pixel per pixel.
    raster::Bitmap32 bitmap;
    raster::createBitmap32(bitmap, image.width, image.height, 0);
    raster::DeviceContext dc(&bitmap);
    if (m_kind == PreviewKind::Image) {
        // The composite has to be brought up to date before it is painted into the bitmap.
        m_hub.image().ComposeAll();
        image.PaintCompositeScaled(dc, 0, 0, image.width, image.height);
    } else if (const CPixeditView* layer = image.m_pActiveView)
        layer->PaintLayerScaled(dc, 0, 0, image.width, image.height);
    return ImageOfBitmap(bitmap);
}

// Returns a picture exactly as large as the viewport, with the button face colour wherever the
// image does not reach.
QImage CDockedPreviewWnd::Shown(const QImage& whole) const {
    const QSize client = viewport()->size();
    QImage shown(client, QImage::Format_RGB32);
    shown.fill(qcolor(look::sysColor(look::SysColor::BtnFace)));
    if (whole.isNull()) return shown;
    QPainter painter(&shown);
    // The source rectangle may be larger than the image; Qt clips it, so a small image is drawn
    // unscaled.
    painter.drawImage(m_scroll.Origin(client), whole,
                      QRect(QPoint(m_scroll.scrollX, m_scroll.scrollY), client));
    return shown;
}

// Composes afresh and bypasses the cache, leaving m_whole and m_stale as they are.
QImage CDockedPreviewWnd::Render() const {
    return Shown(Whole());
}

void CDockedPreviewWnd::paintEvent(QPaintEvent*) {
    // Comparing sizes as well catches an image that changed its size without a signal having
    // arrived yet.
    if (m_stale || m_whole.size() != imageSize()) {
        m_whole = Whole();
        m_stale = false;
    }
    QPainter painter(viewport());
    painter.drawImage(0, 0, Shown(m_whole));
}

void CDockedPreviewWnd::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (!m_setting) UpdateScrollBars();
}

void CDockedPreviewWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_panning = true;
    m_last = event->position().toPoint();
    setFocus(Qt::MouseFocusReason);
}

void CDockedPreviewWnd::mouseMoveEvent(QMouseEvent* event) {
    if (!m_panning) return;
    const QPoint now = event->position().toPoint();
    if (now == m_last) return;
    // The difference is old minus new: a drag from x = 50 to x = 40 passes 10.
    m_scroll.Pan(m_last - now, viewport()->size());
    m_last = now;
    // Without the flag, setting the horizontal bar would run scrollContentsBy, which would
    // overwrite scrollY with the vertical bar's old value.
    m_setting = true;
    horizontalScrollBar()->setValue(m_scroll.scrollX);
    verticalScrollBar()->setValue(m_scroll.scrollY);
    m_setting = false;
    viewport()->update();
}

void CDockedPreviewWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_panning = false;
}

void CDockedPreviewWnd::mouseDoubleClickEvent(QMouseEvent*) {
    emit fitRequested();
}

// Handles scrolling by the user through the bars. The viewport is repainted in full instead of
// having its pixels shifted.
void CDockedPreviewWnd::scrollContentsBy(int, int) {
    if (m_setting) return;
    m_scroll.scrollX = horizontalScrollBar()->value();
    m_scroll.scrollY = verticalScrollBar()->value();
    viewport()->update();
}

CPreviewBar::CPreviewBar(PanelHub& hub, PreviewKind kind, const QString& title, QWidget* parent)
    : QDockWidget(title, parent) {
    setObjectName(kind == PreviewKind::Image ? QStringLiteral("33310") : QStringLiteral("33320"));
    setAllowedAreas(Qt::NoDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetFloatable | QDockWidget::DockWidgetClosable);
    setFloating(true);
    setMinimumSize(kCxMin, kCyMin);
    m_preview = new CDockedPreviewWnd(hub, kind, this);
    setWidget(m_preview);
    connect(m_preview, &CDockedPreviewWnd::fitRequested, this, &CPreviewBar::FitToImage);
}

void CPreviewBar::FitToImage() {
    const QSize image(m_preview->scroll().imageSize());
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Leaves room for two bar widths each way, and treats an empty image as 1 by 1. A 100 by 80
    // image with bars of 17 gives 134 by 114.
    const QSize client = image.expandedTo(QSize(1, 1)) + QSize(2 * bar, 2 * bar);
    // What the dock window adds around the preview, such as its title bar, measured from the
    // current sizes.
    const QSize frame = size() - m_preview->size();
    resize(client + frame);
    // A resize to the same size raises no resizeEvent, so the bars are brought up to date here
    // too.
    m_preview->UpdateScrollBars();
}

}  // namespace kel::pixedit
