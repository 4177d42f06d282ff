/*
 * Shows two buttons that open colour popups, one with the image's palette and one with the colours
 * used in the active view, and writes picks into that view's colours. Palette is a toggle whose
 * popup can stay open: m_window tracks it, and the button's check and the stored setting are both
 * derived from that pointer in IdleUpdate. Picks from both popups arrive in OnNotify, which
 * changes the view first and then tells the hub.
 */
#include "pixeditui/ColorPanel.h"

#include "pixedit/PixeditImage.h"
#include "pixeditui/CColorPopupWnd.h"
#include "pixeditui/CSwatchFlatButton.h"
#include "pixeditui/PanelHub.h"
#include "pixeditui/PanelLayout.h"
#include "pixeditui/PanelPictures.h"
#include "pixeditui/UiPaint.h"

namespace kel::pixedit {

namespace {

CFlatButton* makeButton(QWidget* parent, int id, const char* caption, const char* tip, int icon,
                        CFlatButton::Kind kind) {
    auto* button = new CSwatchFlatButton(parent, kind);
    button->setObjectName(QString::number(id));
    button->setText(QString::fromLatin1(caption));
    button->SetIcon(PanelIcon(icon));
    button->SetTooltipText(QString::fromLatin1(tip));
    // Adds 30 to each of the three channels at once, which works as long as no channel of the face
    // colour is above 225 and carries into the next.
    button->SetColor(CFlatButton::BTNST_COLOR_BK_IN, look::sysColor(look::SysColor::BtnFace) + 0x1E1E1E);
    button->SetColor(CFlatButton::BTNST_COLOR_FG_IN, 0x008000);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

CColorPanel::CColorPanel(PanelHub& hub, QWidget* parent) : QWidget(parent), m_hub(hub) {
    setObjectName(QStringLiteral("2007"));
    m_palette =
        makeButton(this, 2052, "Palette", "Select color from Palette", 2064, CFlatButton::Kind::CheckBox);
    m_used = makeButton(this, 2053, "Used Color", "Select color from Used Colors", 2065,
                        CFlatButton::Kind::PushButton);
    connect(m_palette, &QAbstractButton::clicked, this, &CColorPanel::OnPalette);
    connect(m_used, &QAbstractButton::clicked, this, &CColorPanel::OnUsedColor);
    connect(&hub, &PanelHub::idleUpdate, this, &CColorPanel::IdleUpdate);
    resize(PreferredSize());
    // The window was open when the editor last closed: it opens again once there is a layer.
    if (hub.image().m_settings.palette && hub.image().palette.entryCount > 0) {
        m_reopen.setInterval(100);
        connect(&m_reopen, &QTimer::timeout, this, [this] {
            if (!m_hub.activeView()) return;
            // Stopped before the call because OnPalette is a toggle: a second tick would close the
            // window again.
            m_reopen.stop();
            OnPalette();
        });
        m_reopen.start();
    }
}

CColorPanel::~CColorPanel() {
    // The window goes with the panel; the setting keeps what it was.
    m_closing = true;
}

void CColorPanel::resizeEvent(QResizeEvent*) {
    const QRect inner = rect().adjusted(5, 2, -5, -2);
    const int half = inner.width() / 2;
    m_palette->setGeometry(inner.left(), inner.top(), half, inner.height());
    // The second button takes the rest of an odd width: 101 is split into 50 and 51.
    m_used->setGeometry(inner.left() + half, inner.top(), inner.width() - half, inner.height());
}

void CColorPanel::OnPalette() {
    CPixeditView* view = m_hub.activeView();
    if (!view) {
        // A click may have switched the check already, so it is taken back when there is no view
        // to pick for.
        m_palette->SetCheck(false);
        return;
    }
    m_palette->SetCheck(true);
    // A second click closes the open window. The stored setting follows at the next IdleUpdate.
    if (m_window) {
        m_window->close();
        m_window = nullptr;
        m_palette->SetCheck(false);
        return;
    }
    const PixeditImage& image = m_hub.image();
    const bool hasPalette = image.palette.entryCount > 0;
    ColorPopupParams params;
    params.position = m_palette->mapToGlobal(QPoint(0, m_palette->height()));
    params.initial = view->m_crBackground;
    params.owner = this;
    params.colours = PaletteColours(image);
    // An image without a colour depth is treated as 24 bits.
    params.depth = image.colourDepth > 0 ? image.colourDepth : 24;
    params.title = QStringLiteral("Palette");
    // Free colours are offered only if the image has no palette or its flexibility is set.
    if (!hasPalette || image.flexibility) params.customText = QStringLiteral("Custom Color");
    m_window = CColorPopupWnd::Open(
        params, [this](int message, raster::ColorRef colour, int) { OnNotify(message, colour); });
    if (!m_window) m_palette->SetCheck(false);  // the picker ran instead; nothing stays open
    IdleUpdate();
}

void CColorPanel::OnUsedColor() {
    CPixeditView* view = m_hub.activeView();
    if (!view) return;
    // Collecting fills m_usedColors and returns how many entries count; with none, no popup opens.
    const std::int32_t count = view->CollectUsedColors();
    if (count <= 0) return;
    ColorPopupParams params;
    params.position = mapToGlobal(QPoint(0, height()));
    params.initial = view->m_crBackground;
    params.owner = this;
    // At most 256 of the collected colours are shown.
    params.colours.assign(view->m_usedColors.begin(), view->m_usedColors.begin() + std::min(count, 256));
    params.depth = m_hub.image().colourDepth > 0 ? m_hub.image().colourDepth : 24;
    m_usedPopup = CColorPopupWnd::Open(params, [this](int message, raster::ColorRef colour, int) {
        // The close of this popup is held back, since OnNotify would take it for the palette
        // window's close and clear m_window while that window is still open.
        if (message != CPM_CLOSED) OnNotify(message, colour);
    });
}

void CColorPanel::OnNotify(int message, raster::ColorRef colour) {
    // Closing the window during the panel's destruction must not reach IdleUpdate, which would
    // store the palette as closed.
    if (m_closing) return;
    // Handled before the view is looked up, so m_window is cleared even when no view is left.
    if (message == CPM_CLOSED) {
        m_window = nullptr;
        m_palette->SetCheck(false);
        IdleUpdate();
        return;
    }
    CPixeditView* view = m_hub.activeView();
    if (!view) return;
    switch (message) {
        case CPM_PICK_LEFT:
            view->m_crLeft = colour;
            m_hub.paletteChanged(false);
            break;
        case CPM_PICK_MIDDLE:
            view->m_crMiddle = colour;
            m_hub.paletteChanged(false);
            break;
        case CPM_PICK_RIGHT:
            view->m_crRight = colour;
            m_hub.paletteChanged(false);
            break;
        case CPM_PICK:
            view->m_crBackground = colour;
            // Only a background change passes true to the hub and renews the image preview; the
            // three button colours pass false.
            m_hub.paletteChanged(true);
            m_hub.image().RefreshImagePreview();
            break;
        default:
            break;
    }
}

void CColorPanel::IdleUpdate() {
    const bool open = m_window != nullptr;
    // Written on every idle update, so the image's setting follows the window however it was
    // closed.
    m_hub.image().m_settings.palette = open ? 1 : 0;
    m_palette->SetCheck(open);
}

}  // namespace kel::pixedit
