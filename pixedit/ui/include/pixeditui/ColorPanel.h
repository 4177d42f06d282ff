#pragma once
// The colour panel: "Palette" keeps a captioned colour window with the image's palette open (the
// mouse buttons pick the left, middle and right colours, Enter the background), "Used Color" opens
// a popup of the colours the active layer uses. On a true-colour image Palette runs the colour
// picker instead. The window's open state is the frame's "Palette" setting, so that it reopens at
// the next start when the image has a palette.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "kelraster/Bitmap32.h"
#include "pixeditui/CColorPopupWnd.h"

namespace kel::pixedit {

class CFlatButton;
class PanelHub;

class CColorPanel : public QWidget {
    Q_OBJECT
public:
    explicit CColorPanel(PanelHub& hub, QWidget* parent = nullptr);
    ~CColorPanel() override;
    static QSize PreferredSize() { return {150, 26}; }

    // The Palette (2052) and Used Color (2053) commands.
    void OnPalette();
    void OnUsedColor();
    // A popup's notification (CPM_*).
    void OnNotify(int message, raster::ColorRef colour);
    // The Palette button and the setting follow the window.
    void IdleUpdate();

    CFlatButton* paletteButton() const { return m_palette; }
    CFlatButton* usedButton() const { return m_used; }
    CColorPopupWnd* paletteWindow() const { return m_window; }
    CColorPopupWnd* usedPopup() const { return m_usedPopup; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PanelHub& m_hub;
    CFlatButton* m_palette;
    CFlatButton* m_used;
    // Cleared by Qt when the window goes, also while this panel is being destroyed.
    QPointer<CColorPopupWnd> m_window;
    QPointer<CColorPopupWnd> m_usedPopup;
    QTimer m_reopen;
    bool m_closing = false;
};

}  // namespace kel::pixedit
