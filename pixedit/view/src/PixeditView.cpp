/*
 * Sets a view up, empties it and feeds its undo histories. Destruction goes through ResetLayer(),
 * and a new image record or a new drawing empties the drawing history.
 */
#include "pixedit/PixeditView.h"

#include "pixedit/PixeditImage.h"

namespace kel::pixedit {

CPixeditView::CPixeditView(PixeditImage* frame) : m_pFrame(frame) {}

CPixeditView::~CPixeditView() {
    ResetLayer();
}

std::unique_ptr<CPixeditView> CPixeditView::CreateSameClass() const {
    return std::make_unique<CPixeditView>(m_pFrame);
}

void CPixeditView::InitViewState() {
    m_nTool = m_nPrevTool = m_nLastDrawTool = kDefaultTool;
    m_nLastSelectTool = kDefaultSelectTool;
    m_crLeft = m_crRight = m_crMiddle = 0;
    // A shift of 3 shows each image pixel as 1 << 3 = 8 client pixels.
    m_nZoomShift = 3;
    m_ptScroll = {};
    m_drawingState = {};
    m_nHitHandle = -1;
    m_rcTrack = {};
}

void CPixeditView::ResetLayer() {
    m_pLayerBitmap.reset();
    m_pSelection.reset();
    m_pCurrentDrawing.reset();
    m_toolStack.clear();
    m_imageHistory.Clear();
    m_drawingHistory.Clear();
}

void CPixeditView::BeginNewDrawing() {
    m_imageHistory.Push(nullptr);
    m_drawingHistory.Clear();
}

// Takes ownership of the record and marks the image as modified.
void CPixeditView::PushImageRecord(std::unique_ptr<CAction> record) {
    m_drawingHistory.Clear();
    m_imageHistory.Push(std::move(record));
    if (m_pFrame) m_pFrame->m_bModified = true;
}

void CPixeditView::Invalidate(const raster::Rect* rect) const {
    // Without a frame or a repaint target the call does nothing.
    if (m_pFrame && m_pFrame->m_pRepaint) m_pFrame->m_pRepaint->InvalidateView(*this, rect);
}

}  // namespace kel::pixedit
