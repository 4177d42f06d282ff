/*
 * Hosts the player control in a dialog and passes values and events between the control, the user
 * and a peer window. Settings wait in m_pending until initDialog has created, connected and
 * activated the control, and then become property puts. Events come back through ControlEventSink
 * to OnFileChanged and OnSizeChanged, while bus messages enter at onPeerMessage and leave as
 * property puts or as messages to the control's own bus window. shutdown() undoes all this in a
 * fixed order and is reached from done(), the destructor and a failed activation.
 */
#include "kelstage/CPlayerShellDlg.h"

#include <QAction>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <filesystem>

#include "about/CStampwellAboutDlg.h"
#include "base/TextConversion.h"
#include "com/Activation.h"
#include "com/Bstr.h"
#include "com/ComObject.h"
#include "com/ConnectionPoints.h"
#include "com/ScopedVariant.h"
#include "kelstage/DesktopRegistration.h"
#include "kelstage/KelstageIcons.h"
#include "kelstage/KelstageStrings.h"
#include "kelwidget/IKELPlayCtl.h"
#include "kelwidget/IKelControlActivation.h"
#include "kelwidget/IKelPlayCtlHost.h"
#include "kelwidget/PeerBusPoster.h"
#include "peer/PeerMessages.h"

namespace kel::stage {

namespace fs = std::filesystem;
using kel::base::FAILED;
using kel::base::SUCCEEDED;
using kel::com::ComPtr;
using kel::com::HRESULT;
using kel::com::ScopedVariant;
using namespace kel::peer;

namespace {

constexpr std::chrono::milliseconds kPeerWatchPeriod{200};
constexpr int kMaxZoom = 4;

QString qs(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The path made absolute, when it can be.
std::string longPathName(const std::string& path) {
    // The folding of ".." is done on the text alone, without looking at the disk: "../a.kel" seen
    // from /tmp/x becomes /tmp/a.kel. When no absolute path can be made, the given one is returned
    // unchanged.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// Messages from the control while it has no window of its own to show them in: a box
// over the dialog that does not stop the player.
class DialogPresenter : public kel::widget::IKelMessagePresenter {
public:
    explicit DialogPresenter(QWidget* owner) : m_owner(owner) {}
    void showMessage(std::uint32_t, const std::string& text, const std::string& caption) override {
        auto* box = new QMessageBox(QMessageBox::Warning, qs(caption), qs(text), QMessageBox::Ok, m_owner);
        // open() returns at once, so the box cannot live on the stack and has to delete itself
        // when it is closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }

private:
    QWidget* m_owner;
};

}  // namespace

// The control's events, handed to the dialog on the control's (the GUI) thread.
class ControlEventSink : public kel::com::ComObject<kel::widget::_IKELPlayCtlEvents> {
public:
    explicit ControlEventSink(CPlayerShellDlg* dialog) : m_dialog(dialog) {}
    // The control may keep its reference to the sink longer than the dialog lives. After this call
    // Invoke answers S_OK without touching the dialog.
    void detach() { m_dialog = nullptr; }

    HRESULT GetTypeInfoCount(kel::com::UINT* count) override {
        if (count == nullptr) return kel::base::E_POINTER;
        *count = 0;
        return kel::base::S_OK;
    }
    HRESULT GetTypeInfo(kel::com::UINT, kel::com::LCID, kel::com::ITypeInfo**) override {
        return kel::base::E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(const kel::com::IID&, kel::com::OLECHAR**, kel::com::UINT, kel::com::LCID,
                          kel::com::DISPID*) override {
        return kel::base::E_NOTIMPL;
    }
    // Events with another id, argument count or argument type are ignored and still answered with
    // S_OK. SizeChanged for 640 x 480 carries 480 in rgvarg[0] and 640 in rgvarg[1].
    HRESULT Invoke(kel::com::DISPID member, const kel::com::IID&, kel::com::LCID, kel::com::WORD,
                   kel::com::DISPPARAMS* params, kel::com::VARIANT*, kel::com::EXCEPINFO*,
                   kel::com::UINT*) override {
        if (m_dialog == nullptr || params == nullptr) return kel::base::S_OK;
        try {
            if (member == kel::widget::kDispidFileChanged && params->cArgs == 1 &&
                params->rgvarg[0].vt == kel::com::VT_BSTR) {
                m_dialog->OnFileChanged(std::u16string(kel::com::bstrView(params->rgvarg[0].bstrVal)));
            } else if (member == kel::widget::kDispidSizeChanged && params->cArgs == 2 &&
                       params->rgvarg[0].vt == kel::com::VT_I4 && params->rgvarg[1].vt == kel::com::VT_I4) {
                // Arguments arrive last one first.
                m_dialog->OnSizeChanged(params->rgvarg[1].lVal, params->rgvarg[0].lVal);
            }
        } catch (const std::exception&) {
            // A C++ exception must not pass through the COM call into the control, so it becomes a
            // result code.
            return kel::base::E_FAIL;
        }
        return kel::base::S_OK;
    }

private:
    CPlayerShellDlg* m_dialog;
};

CPlayerShellDlg::CPlayerShellDlg(PeerBus* bus, QWidget* parent) : QDialog(parent), m_bus(bus) {
    setWindowTitle(qs(loadString(IDS_CAPTION)));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    // Dialog 170's 281 x 387 dialog units in the UI font until the control reports its size.
    const QFontMetrics metrics(font());
    // A horizontal dialog unit is a quarter of the average character width, a vertical one an
    // eighth of the character height. With a font of 7 x 16 pixels this gives 491 x 774.
    resize(281 * metrics.averageCharWidth() / 4, 387 * metrics.height() / 8);
    setAcceptDrops(true);

    auto* about = new QAction(qs(loadString(IDS_ABOUTBOX)), this);
    connect(about, &QAction::triggered, this, [this] { showAbout(); });
    addAction(about);
    // With this policy a right click lists the actions added to the dialog, which is how the about
    // box is reached.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* fullScreen = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(fullScreen, &QShortcut::activated, this, [this] { toggleFullScreen(); });
    auto* zoomIn = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), this);
    connect(zoomIn, &QShortcut::activated, this, [this] { setZoom(zoom() + 1); });
    auto* zoomOut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), this);
    connect(zoomOut, &QShortcut::activated, this, [this] { setZoom(zoom() - 1); });
    auto* zoomReset = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), this);
    connect(zoomReset, &QShortcut::activated, this, [this] { setZoom(1); });

    // The handler captures this, so the window must be unregistered before the dialog is gone;
    // shutdown() does that. Without a bus m_busWindow stays 0.
    if (m_bus != nullptr)
        m_busWindow =
            m_bus->registerWindow([this](const Message& message) { return onPeerMessage(message); });
    m_presenter = std::make_unique<DialogPresenter>(this);
}

// Covers a dialog that was never run or not ended through done(); after an earlier shutdown() the
// call does nothing.
CPlayerShellDlg::~CPlayerShellDlg() {
    shutdown();
}

// A COM property put passes the new value as one argument named DISPID_PROPERTYPUT. Callers hand
// over the content of a ScopedVariant temporary, which lives until the whole expression ends and
// so through Invoke. Without a control, before initDialog or after shutdown, the answer is E_FAIL.
HRESULT CPlayerShellDlg::putProperty(kel::com::DISPID id, kel::com::VARIANT value) {
    if (!m_control) return kel::base::E_FAIL;
    kel::com::DISPID named = kel::com::DISPID_PROPERTYPUT;
    kel::com::DISPPARAMS params{&value, &named, 1, 1};
    kel::com::UINT argumentError = 0;
    return m_control->Invoke(id, kel::base::GUID{}, kel::com::LOCALE_USER_DEFAULT,
                             kel::com::DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, &argumentError);
}

void CPlayerShellDlg::applySettings(const PlayerSettings& settings) {
    if (!m_control) {
        // Only one set of values can wait: a second call before initDialog replaces the first.
        m_pending = settings;
        m_hasPending = true;
        return;
    }
    applyToControl(settings);
}

// The file name is put last, so that the control already has size, peer, time range, media, loop,
// autoplay and synthesizer when it receives the file. Only the result of that last put is kept;
// the others are dropped.
void CPlayerShellDlg::applyToControl(const PlayerSettings& given) {
    PlayerSettings settings = given;
    if (!settings.file.empty()) settings.file = longPathName(settings.file);
    m_file = settings.file;
    // Each side is put on its own and only when positive: "0x480" sets the height and leaves the
    // control's width as it is.
    if (settings.dimensionsGiven) {
        if (settings.width > 0)
            putProperty(kel::widget::kDispidImageWidth, *ScopedVariant::i4(settings.width).get());
        if (settings.height > 0)
            putProperty(kel::widget::kDispidImageHeight, *ScopedVariant::i4(settings.height).get());
    }
    // The property is a signed 32-bit number, so a handle above 2147483647 arrives negative with
    // the same bits.
    putProperty(kel::widget::kDispidPeerWnd,
                *ScopedVariant::i4(static_cast<kel::com::LONG>(settings.peer)).get());
    m_peer = settings.peer;
    if (m_peer != 0) {
        // Qt hides a window whose flags change. While initDialog runs this does not show, because
        // the dialog becomes visible only with exec().
        setWindowFlag(Qt::WindowMinimizeButtonHint, false);
        // Tells the peer which bus window to send its commands to. shutdown() posts the same
        // message with 0 to withdraw it.
        if (m_bus != nullptr) m_bus->post(m_peer, m_busWindow, WM_KEL_PLAYER_WINDOW, m_busWindow, 0);
    } else {
        setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    }
    putProperty(kel::widget::kDispidStartTime, *ScopedVariant::r8(settings.start).get());
    putProperty(kel::widget::kDispidEndTime, *ScopedVariant::r8(settings.end).get());
    if (!settings.media.empty())
        putProperty(kel::widget::kDispidEnabledMedia, *ScopedVariant::utf8(settings.media).get());
    putProperty(kel::widget::kDispidLoopStatus, *ScopedVariant::ui1(settings.loop ? 1 : 0).get());
    putProperty(kel::widget::kDispidAutoPlay, *ScopedVariant::ui1(settings.play ? 1 : 0).get());
    if (!settings.synthLibrary.empty())
        putProperty(kel::widget::kDispidSpecifiedDLL, *ScopedVariant::utf8(settings.synthLibrary).get());
    putProperty(kel::widget::kDispidIndexedDLL, *ScopedVariant::i4(settings.synthIndex).get());
    if (!settings.file.empty())
        m_fileOpened = putProperty(kel::widget::kDispidFileName, *ScopedVariant::utf8(settings.file).get());
}

// The order matters: the sink is connected before the control is activated, and waiting settings
// go in only when the control's window exists, because OnSizeChanged does nothing without one. On
// failure the reason and the result code go to error, if given, cut to the buffer's size.
bool CPlayerShellDlg::initDialog(std::string* error) {
    auto fail = [&](const char* what, HRESULT hr) {
        if (error != nullptr) {
            char text[160];
            std::snprintf(text, sizeof text, "%s (0x%08X)", what, static_cast<unsigned>(hr));
            *error = text;
        }
        return false;
    };
    HRESULT hr =
        kel::com::CoCreateInstance(kel::widget::CLSID_KELPlayCtl, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                   kel::com::IDispatch::kIid, m_control.putVoid());
    if (FAILED(hr)) return fail("The player control cannot be created", hr);
    hr = m_control->QueryInterface(kel::widget::IKelControlActivation::kIid, m_activation.putVoid());
    if (FAILED(hr)) {
        // An empty m_control is what the other methods test for, so a control that cannot show a
        // window must not stay in it.
        m_control.reset();
        return fail("The player control cannot show a window", hr);
    }
    ComPtr<kel::widget::IKelPlayCtlHost> host;
    // This interface is optional: a control without it still runs, but gets neither the presenter
    // nor the poster. Both are lent as plain pointers and stay owned by the dialog.
    if (SUCCEEDED(m_control->QueryInterface(kel::widget::IKelPlayCtlHost::kIid, host.putVoid()))) {
        host->setPresenter(m_presenter.get());
        if (m_bus != nullptr) {
            m_poster = std::make_unique<kel::widget::PeerBusPoster>(*m_bus, m_busWindow);
            host->setPeerPoster(m_poster.get());
        }
    }
    ComPtr<kel::com::IConnectionPointContainer> container;
    if (SUCCEEDED(
            m_control->QueryInterface(kel::com::IConnectionPointContainer::kIid, container.putVoid()))) {
        ComPtr<kel::com::IConnectionPoint> point;
        if (SUCCEEDED(container->FindConnectionPoint(kel::widget::_IKELPlayCtlEvents::kIid, point.put()))) {
            m_sink = ComPtr<ControlEventSink>(new ControlEventSink(this));
            // A cookie other than 0 marks the connection as made, and shutdown() needs it to end
            // it.
            point->Advise(static_cast<kel::widget::_IKELPlayCtlEvents*>(m_sink.get()), &m_sinkCookie);
        }
    }
    hr = m_activation->Activate(this, &m_controlWindow);
    if (FAILED(hr) || m_controlWindow == nullptr) {
        m_controlWindow = nullptr;
        // Undoes the connection, the lent pointers and the bus window. As shutdown() works only
        // once, this dialog cannot be initialised again.
        shutdown();
        return fail("The player control cannot show a window", hr);
    }
    m_controlWindow->move(0, 0);
    m_controlWindow->show();
    if (m_controlWindow->width() > 0 && m_controlWindow->height() > 0) setFixedSize(m_controlWindow->size());

    setWindowIcon(bigIcon());

    if (m_hasPending) {
        m_hasPending = false;
        applyToControl(m_pending);
    }
    // After the content was handed to the control: its graph starts meanwhile.
    std::error_code ignored;
    const QByteArray icon = iconPng();
    // The link names the running program's own file; if it cannot be read, the path is empty. The
    // span only points into icon, which therefore has to be a named variable that outlives the
    // call.
    RegisterDocumentTypes(fs::read_symlink("/proc/self/exe", ignored), userDataFolder(),
                          std::span(reinterpret_cast<const std::uint8_t*>(icon.constData()),
                                    static_cast<std::size_t>(icon.size())));
    // m_peer is set by applyToControl, so this choice has to come after the waiting settings were
    // applied.
    if (m_peer != 0) {
        setToolTip({});
        if (m_bus != nullptr) {
            m_peerWatch = new QTimer(this);
            connect(m_peerWatch, &QTimer::timeout, this, [this] {
                // A peer that ends without a message is noticed here, at the next 200 ms tick.
                // close() leads through done() to shutdown(), which stops the timer.
                if (!m_bus->isWindow(m_peer)) close();
            });
            m_peerWatch->start(kPeerWatchPeriod);
        }
    } else {
        setToolTip(m_file.empty() ? qs(loadString(IDS_CAPTION)) : qs(m_file));
    }
    return true;
}

// With /tmp/a.kel the title ends in "a.kel" and the tool tip in the full path. With a peer the
// title stays the bare caption.
void CPlayerShellDlg::OnFileChanged(const std::u16string& path) {
    const QString caption = qs(loadString(IDS_CAPTION));
    if (m_peer != 0) {
        setWindowTitle(caption);
        return;
    }
    const std::string full = longPathName(kel::base::utf16ToUtf8(path));
    const auto slash = full.find_last_of('/');
    const std::string name = slash == std::string::npos ? full : full.substr(slash + 1);
    setToolTip(caption + QStringLiteral(" - ") + qs(full));
    setWindowTitle(caption + QStringLiteral(" - ") + qs(name));
}

// Outside full screen the dialog is fixed to the control's size. In full screen the dialog stays
// and the control is centred: 640 pixels on a width of 1920 start at (1920 - 640) / 2 = 640. Sizes
// of zero or less are ignored.
void CPlayerShellDlg::OnSizeChanged(std::int32_t width, std::int32_t height) {
    if (m_controlWindow == nullptr || width <= 0 || height <= 0) return;
    m_controlWindow->resize(width, height);
    if (isFullScreen()) {
        m_controlWindow->move((this->width() - width) / 2, (this->height() - height) / 2);
    } else {
        m_controlWindow->move(0, 0);
        setFixedSize(width, height);
    }
}

void CPlayerShellDlg::relayToControl(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) {
    if (m_bus == nullptr || m_controlWindow == nullptr) return;
    // A missing property reads as 0, and then nothing is posted.
    const auto target = m_controlWindow->property(kControlBusWindowProperty).toUInt();
    if (target != 0) m_bus->post(target, m_busWindow, message, wParam, lParam);
}

std::int64_t CPlayerShellDlg::onPeerMessage(const Message& message) {
    // Another program of the same user could name our window too; only the peer counts.
    if (m_peer == 0 || handlePid(message.source) != handlePid(m_peer)) return 0;
    switch (message.message) {
        case WM_KEL_PLAY_RANGE:
        case WM_KEL_REPLAY:
            relayToControl(message.message, message.wParam, message.lParam);
            break;
        case WM_KEL_PAUSE:
        case WM_KEL_STOP:
            // These two commands carry no values, so whatever the peer put into the parameters is
            // replaced by zeros.
            relayToControl(message.message, 0, 0);
            break;
        case WM_KEL_LOOP_STATUS:
            if (m_controlWindow != nullptr)
                putProperty(kel::widget::kDispidLoopStatus,
                            *ScopedVariant::ui1(static_cast<kel::com::BYTE>(message.wParam & 0xFF)).get());
            break;
        case WM_KEL_DOCUMENT_CLOSED:
            // Closing at once would unregister the bus window while its own handler is still
            // running, so it waits for the event loop.
            QTimer::singleShot(0, this, [this] { close(); });
            break;
        case WM_COPYDATA:
            if (message.dwData == kCopyDataEnabledMedia) {
                // Exactly the bytes sent, up to a zero among them; text only when valid UTF-8.
                std::string text(message.data.begin(), message.data.end());
                // find() gives npos, the largest size, when there is no zero, and min() then keeps
                // the whole text. Five bytes with a zero in third place are cut to two.
                text.resize(std::min(text.size(), text.find('\0')));
                if (!text.empty() && kel::base::sanitizeUtf8(text) == text)
                    putProperty(kel::widget::kDispidEnabledMedia, *ScopedVariant::utf8(text).get());
            }
            return 0;
        default:
            break;
    }
    return 0;
}

int CPlayerShellDlg::zoom() const {
    int value = 1;
    if (m_activation && SUCCEEDED(m_activation->GetZoom(&value))) return value;
    return 1;
}

void CPlayerShellDlg::setZoom(int value) {
    // The shortcuts simply ask for one step more or less; the limits are kept here, so 5 becomes 4
    // and 0 becomes 1.
    if (m_activation) m_activation->SetZoom(std::clamp(value, 1, kMaxZoom));
}

void CPlayerShellDlg::toggleFullScreen() {
    if (!m_activation || m_controlWindow == nullptr) return;
    if (isFullScreen()) {
        // This comes before the zoom is restored because OnSizeChanged asks isFullScreen() whether
        // to centre the control or to fix the dialog's size.
        showNormal();
        setZoom(m_normalZoom);
        if (m_controlWindow != nullptr) OnSizeChanged(m_controlWindow->width(), m_controlWindow->height());
        return;
    }
    m_normalZoom = zoom();
    const QSize screenSize = screen() != nullptr ? screen()->geometry().size() : QSize();
    // Tries the largest zoom first and measures the window right after each step, so SetZoom must
    // have resized it by then. If zoom n makes a 400 x 300 picture n times as large, a 1920 x 1080
    // screen refuses 1600 x 1200 and takes 1200 x 900 at zoom 3. When nothing fits, zoom 1
    // remains.
    for (int z = kMaxZoom; z >= 1; --z) {
        setZoom(z);
        if (m_controlWindow->width() <= screenSize.width() &&
            m_controlWindow->height() <= screenSize.height())
            break;
    }
    // setFixedSize had set both limits to the control's size; they would keep the dialog from
    // growing to the screen.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // Without a window manager nobody else gives the window the screen.
    if (screen() != nullptr) setGeometry(screen()->geometry());
    showFullScreen();
    // Centring needs the dialog's full-screen size, so it waits until the event loop has run.
    QTimer::singleShot(0, this, [this] {
        if (m_controlWindow != nullptr) OnSizeChanged(m_controlWindow->width(), m_controlWindow->height());
    });
}

void CPlayerShellDlg::keyPressEvent(QKeyEvent* event) {
    // QDialog answers Escape by rejecting the dialog, which would end the player. In full screen
    // the key only leaves full screen.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isFullScreen()) {
        toggleFullScreen();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CPlayerShellDlg::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Qt delivers a drop only after the entering drag was accepted, so anything but a single local
    // file is turned away here.
    if (urls.size() == 1 && urls.front().isLocalFile()) event->acceptProposedAction();
}

void CPlayerShellDlg::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    // Autoplay is put before the file name, so that it is already set when the control receives
    // the dropped file.
    putProperty(kel::widget::kDispidAutoPlay, *ScopedVariant::ui1(1).get());
    putProperty(kel::widget::kDispidFileName,
                *ScopedVariant::utf8(urls.front().toLocalFile().toStdString()).get());
}

void CPlayerShellDlg::showAbout() {
    kel::about::ModuleVersion version{QStringLiteral("Kelstage"), QStringLiteral(KEL_VERSION_TEXT),
                                      KEL_VERSION_MAJOR, KEL_VERSION_MINOR, KEL_VERSION_PATCH};
    kel::about::CStampwellAboutDlg about(
        QStringLiteral("Quorvel"), QStringLiteral("Kelstage"), QStringLiteral("Kelstage for Linux"),
        QStringLiteral("Copyright \u00A9 the Kel suite's authors"), bigIcon(), version, this);
    about.exec();
}

// Accepting, rejecting and closing a visible dialog all come through here. The control is taken
// down before QDialog::done hides the dialog and lets exec() return.
void CPlayerShellDlg::done(int result) {
    shutdown();
    QDialog::done(result);
}

void CPlayerShellDlg::shutdown() {
    if (m_shutDown) return;
    // Set before the work begins, so a call that comes back here while the control is being taken
    // down returns at once.
    m_shutDown = true;
    if (m_peerWatch != nullptr) m_peerWatch->stop();
    if (m_control && m_sinkCookie != 0) {
        ComPtr<kel::com::IConnectionPointContainer> container;
        ComPtr<kel::com::IConnectionPoint> point;
        const HRESULT found =
            m_control->QueryInterface(kel::com::IConnectionPointContainer::kIid, container.putVoid());
        if (SUCCEEDED(found) &&
            SUCCEEDED(container->FindConnectionPoint(kel::widget::_IKELPlayCtlEvents::kIid, point.put())))
            point->Unadvise(m_sinkCookie);
    }
    // Needed even after Unadvise, whose result is not looked at: the sink may outlive this dialog.
    if (m_sink) m_sink->detach();
    // The control's window goes first: it stops playback and tells the peer.
    if (m_activation) m_activation->Deactivate();
    // OnSizeChanged, relayToControl and toggleFullScreen test this pointer, so it must not keep
    // the address of a window that was taken down.
    m_controlWindow = nullptr;
    if (m_control) {
        ComPtr<kel::widget::IKelPlayCtlHost> host;
        if (SUCCEEDED(m_control->QueryInterface(kel::widget::IKelPlayCtlHost::kIid, host.putVoid()))) {
            // Takes back the lent pointers before the dialog's reference goes, since the control
            // could live on through another reference while the presenter and the poster end with
            // the dialog.
            host->setPresenter(nullptr);
            host->setPeerPoster(nullptr);
        }
    }
    m_activation.reset();
    m_control.reset();
    if (m_bus != nullptr) {
        // Posted before the window is unregistered, because the message names it as its sender.
        if (m_peer != 0) m_bus->post(m_peer, m_busWindow, WM_KEL_PLAYER_WINDOW, 0, 0);
        if (m_busWindow != 0) m_bus->unregisterWindow(m_busWindow);
        m_busWindow = 0;
    }
}

}  // namespace kel::stage
