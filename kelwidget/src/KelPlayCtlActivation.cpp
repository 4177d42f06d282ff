// The control's window side: activation, dialog initialisation and layout, the user's
// input and the window's going.

#include <QApplication>

#include <algorithm>

#include "KelPlayCtlWindow.h"
#include "base/HResult.h"
#include "com/Guarded.h"
#include "graph/GraphControl.h"
#include "kelwidget/CKELPlayCtl.h"
#include "peer/PeerMessages.h"

namespace kel::widget {

using namespace kel::base;

namespace {

// The screen size the dialog starts with.
constexpr std::int32_t kDefaultScreenWidth = 320;
// Together with kDefaultScreenWidth this is a size in content pixels, so the zoom is applied to it
// later, in layoutVideoArea.
constexpr std::int32_t kDefaultScreenHeight = 240;
// How far Left and Right seek.
constexpr std::int64_t kKeySeekMs = 5000;
// The volume runs from kSilence up to 0, so ten steps of this size cross the whole range.
constexpr std::int32_t kVolumeStep = 1000;
constexpr std::int32_t kSilence = -10000;

}  // namespace

// The out pointer is cleared before the state checks, so a refused call leaves null in it. A
// second activation, a missing context or a process without a QApplication is refused with
// E_UNEXPECTED.
HRESULT CKELPlayCtl::Activate(QWidget* parent, QWidget** window) {
    if (window == nullptr) return E_POINTER;
    *window = nullptr;
    if (m_window != nullptr || !m_context ||
        qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return E_UNEXPECTED;
    return kel::com::guarded([&] {
        // m_window is assigned only after the constructor has returned, so nothing the constructor
        // calls in the control may count on m_window being set.
        m_window = new KelPlayCtlWindow(*this, parent);
        OnInitDialog();
        // placeVideo passes handle 0 as long as there is no window, so a player that is already
        // open has to be placed again now that a real handle exists.
        if (m_player && m_playerOpened) placeVideo();
        if (parent != nullptr) m_window->show();
        *window = m_window;
    });
}

HRESULT CKELPlayCtl::Deactivate() {
    if (m_window == nullptr) return S_FALSE;
    return kel::com::guarded([&] {
        // The player stops while the surface it draws to still exists; deleting the window first
        // would take that surface away during playback.
        if (m_player) m_player->stop();
        destroyWindow();
    });
}

HRESULT CKELPlayCtl::SetZoom(int zoom) {
    // The range is checked before the window, so a bad zoom gives E_INVALIDARG even when the
    // control is not active.
    if (zoom < 1 || zoom > KelPlayCtlWindow::kMaxZoom) return E_INVALIDARG;
    if (m_window == nullptr) return E_UNEXPECTED;
    return kel::com::guarded([&] {
        m_window->setZoom(zoom);
        layoutControls();
    });
}

HRESULT CKELPlayCtl::GetZoom(int* zoom) {
    if (zoom == nullptr) return E_POINTER;
    if (m_window == nullptr) return E_UNEXPECTED;
    *zoom = m_window->zoom();
    return S_OK;
}

// Needs m_window, so Activate calls it after the constructor. The default image size must be set
// before layoutControls runs, because the layout sizes the video area from it.
void CKELPlayCtl::OnInitDialog() {
    onLedColor(true, 0);
    const QSize size = m_window->dialogSize();
    m_dialogWidth = size.width();
    m_dialogHeight = size.height();
    m_imageWidth = kDefaultScreenWidth;
    m_imageHeight = kDefaultScreenHeight;
    layoutControls();
    m_window->update();
}

void CKELPlayCtl::layoutWindow() {
    const bool changed = m_window->layoutVideoArea(m_imageWidth, m_imageHeight);
    const QRect area = m_window->videoArea();
    // The window's new geometry is copied back before fireSizeChanged, so the members already hold
    // the new sizes when the event goes out.
    m_videoTop = area.top();
    m_videoHeight = area.height();
    const QSize size = m_window->dialogSize();
    m_dialogWidth = size.width();
    m_dialogHeight = size.height();
    if (changed) fireSizeChanged();
}

void CKELPlayCtl::placeVideo() {
    if (m_window == nullptr) {
        // Without a window the picture is centred by arithmetic: a dialog 400 wide and an image
        // 320 wide give a left edge of 40.
        const VideoRect area{(m_dialogWidth - m_imageWidth) / 2, m_videoTop, m_imageWidth, m_imageHeight};
        m_player->setVideoWindow(0, area);
        return;
    }
    // The renderer draws content pixels; the window scales them by its zoom.
    m_window->clearPicture();
    const QRect area = m_window->videoArea();
    m_player->setVideoWindow(static_cast<kel::graph::OAHWND>(m_window->handle()),
                             VideoRect{area.left(), area.top(), m_imageWidth, m_imageHeight});
}

void CKELPlayCtl::showWindowMessage(const std::string& text, const std::string& caption) {
    m_window->showMessage(text, caption);
}

void CKELPlayCtl::destroyWindow() {
    // The window's destructor tells the control (OnDestroy).
    delete m_window;
}

// Reached from the window's destructor, so it also runs when a Qt parent deletes the window.
// Resetting m_window here keeps the control from holding a dangling pointer and lets Activate
// succeed again.
void CKELPlayCtl::OnDestroy() {
    postToPeer(kel::peer::WM_KEL_STOPPED, 0);
    m_window = nullptr;
}

void CKELPlayCtl::OnSeekBarScroll(bool thumbTracking) {
    m_followPlayback = !thumbTracking;
}

void CKELPlayCtl::OnSeekBarReleased(std::int32_t barPosition) {
    if (!m_player) return;
    std::int64_t duration = 0;
    if (FAILED(m_player->getDuration(&duration))) duration = 0;
    // The bar position is a percentage: 25 with a duration of 200000 gives 50000. The product is
    // formed in 64 bits before the division, and a failed duration query counts as 0, which seeks
    // to the start.
    m_position = std::int64_t{barPosition} * duration / 100;
    m_player->seek(m_position);
}

void CKELPlayCtl::OnVolumeDelta(std::int32_t delta) {
    if (!m_player) return;
    std::int32_t volume = 0;
    if (FAILED(m_player->getVolume(&volume))) return;
    // Only the sign of delta counts. The result is clamped at both ends: up from -500 gives 0 and
    // down from -9500 gives -10000.
    volume = delta > 0 ? std::min(volume + kVolumeStep, 0) : std::max(volume - kVolumeStep, kSilence);
    m_player->setVolume(volume);
}

void CKELPlayCtl::OnLanguageChange(std::int32_t index) {
    if (m_player) m_player->setCharacterSet(index);
}

void CKELPlayCtl::OnSelectFile() {
    // Playback stops before the dialog opens, so it stays stopped if the user cancels.
    if (m_player) m_player->stop();
    if (m_window == nullptr) return;
    if (const auto path = m_window->askFileName()) openContent(*path);
}

void CKELPlayCtl::OnKeyAction(KelKeyAction action) {
    switch (action) {
        case KelKeyAction::PlayPause: {
            // The preset state makes a missing player or a failed query fall through to
            // OnPlayButton; only a running player is paused.
            std::int32_t state = kel::graph::State_Stopped;
            if (m_player && SUCCEEDED(m_player->getState(&state)) && state == kel::graph::State_Running)
                OnPauseButton();
            else
                OnPlayButton();
            break;
        }
        case KelKeyAction::Start:
            if (m_player) Seek(static_cast<double>(m_startTime));
            break;
        case KelKeyAction::Back:
        case KelKeyAction::Forward: {
            if (!m_player) break;
            std::int64_t now = m_position;
            // A failed query may have left something in now, so it is set back to the last known
            // position.
            if (FAILED(m_player->getPosition(&now))) now = m_position;
            Seek(static_cast<double>(now + (action == KelKeyAction::Forward ? kKeySeekMs : -kKeySeekMs)));
            break;
        }
        case KelKeyAction::VolumeUp:
            OnVolumeDelta(1);
            break;
        case KelKeyAction::VolumeDown:
            OnVolumeDelta(-1);
            break;
        case KelKeyAction::SelectFile:
            // The shortcut follows the button: while the view hides it, the key does nothing.
            if (m_view.selectFileShown()) OnSelectFile();
            break;
    }
}

}  // namespace kel::widget
