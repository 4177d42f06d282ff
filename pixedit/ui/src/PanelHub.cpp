/*
 * Gives panels the image's active view, and moves keyboard focus to the canvas if there is one.
 */
#include "pixeditui/PanelHub.h"

#include "pixedit/PixeditImage.h"

namespace kel::pixedit {

CPixeditView* PanelHub::activeView() const {
    return m_image.m_pActiveView;
}

void PanelHub::focusView() const {
    if (m_canvas) m_canvas->setFocus(Qt::OtherFocusReason);
}

}  // namespace kel::pixedit
