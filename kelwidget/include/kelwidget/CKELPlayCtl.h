#pragma once
// The embeddable player control: its properties, methods and events, the one path by
// which content is opened, and the playing rules with the peer window's messages. It
// lives on its host's Qt thread; what the playback objects report from their own
// threads is queued to that thread, and reports of a replaced or deleted playback object
// are dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/TempFile.h"
#include "com/ComObject.h"
#include "com/ConnectionPointContainerImpl.h"
#include "com/DispatchImpl.h"
#include "kelwidget/IKELPlayCtl.h"
#include "kelwidget/IKelControlActivation.h"
#include "kelwidget/IKelPlayCtlHost.h"
#include "kelwidget/IKelPlayerSink.h"
#include "kelwidget/KelFileKind.h"
#include "kelwidget/KelPlayerBase.h"
#include "kelwidget/KelViewState.h"

class QObject;
class QTimer;
class QWidget;

namespace kel::widget {

using kel::com::HRESULT;

struct KelPlayerMailbox;
class KelPlayCtlWindow;

// The window's key habits, each one of the control's own actions.
enum class KelKeyAction { PlayPause, Start, Back, Forward, VolumeUp, VolumeDown, SelectFile };

class CKELPlayCtl
    : public kel::com::ComObject<kel::com::DispatchImpl<IKELPlayCtl>, kel::com::ConnectionPointContainerImpl,
                                 IKelPlayCtlHost, IKelControlActivation>,
      public IKelPlayerSink {
public:
    // Makes the playback object for content of a kind (tests put scripted ones in).
    using PlayerFactory = std::function<std::unique_ptr<KelPlayerBase>(KelFileKind)>;

    static constexpr std::int32_t kVibrationTimerId = 2;
    static constexpr std::chrono::milliseconds kVibrationPeriod{10};

    CKELPlayCtl();
    ~CKELPlayCtl() override;
    // E_UNEXPECTED without a Qt application object: the control needs its thread's event loop.
    HRESULT finalConstruct();
    static HRESULT CreateInstance(kel::com::IUnknown* outer, const kel::com::IID& iid,
                                  void** object) noexcept;

    HRESULT get_FileName(VARIANT* pVal) override;
    HRESULT put_FileName(VARIANT newVal) override;
    HRESULT get_ImageWidth(LONG* pVal) override;
    HRESULT put_ImageWidth(LONG newVal) override;
    HRESULT get_ImageHeight(LONG* pVal) override;
    HRESULT put_ImageHeight(LONG newVal) override;
    HRESULT get_StartTime(DOUBLE* pVal) override;
    HRESULT put_StartTime(DOUBLE newVal) override;
    HRESULT get_EndTime(DOUBLE* pVal) override;
    HRESULT put_EndTime(DOUBLE newVal) override;
    HRESULT get_PeerWnd(LONG* pVal) override;
    HRESULT put_PeerWnd(LONG newVal) override;
    HRESULT get_EnabledMedia(VARIANT* pVal) override;
    HRESULT put_EnabledMedia(VARIANT newVal) override;
    HRESULT get_LoopStatus(BYTE* pVal) override;
    HRESULT put_LoopStatus(BYTE newVal) override;
    HRESULT get_AutoPlay(BYTE* pVal) override;
    HRESULT put_AutoPlay(BYTE newVal) override;
    HRESULT get_IndexedDLL(LONG* pVal) override;
    HRESULT put_IndexedDLL(LONG newVal) override;
    HRESULT get_SpecifiedDLL(VARIANT* pVal) override;
    HRESULT put_SpecifiedDLL(VARIANT newVal) override;
    HRESULT get_DialogWidth(LONG* pVal) override;
    HRESULT get_DialogHeight(LONG* pVal) override;
    HRESULT get_Duration(LONG* pVal) override;
    HRESULT Play() override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Seek(DOUBLE dblSeekTime) override;
    HRESULT SetVolume(USHORT usVolume) override;
    HRESULT GetVolume(USHORT* uspVolume) override;

    void setPresenter(IKelMessagePresenter* presenter) override { m_presenter = presenter; }
    // The control's window joins the bus of the poster set when it is activated, and
    // leaves it when the poster changes.
    void setPeerPoster(IKelPeerPoster* poster) override;
    IKelPeerPoster* peerPoster() const { return m_peerPoster; }

    // The control's window (E_UNEXPECTED without a QApplication).
    HRESULT Activate(QWidget* parent, QWidget** window) override;
    HRESULT Deactivate() override;
    HRESULT SetZoom(int zoom) override;
    HRESULT GetZoom(int* zoom) override;

    // Opens content (path UTF-8); failures are shown and returned.
    HRESULT openContent(const std::string& path);

    // The buttons and the peer's messages (play range, pause, stop, replay).
    void OnPlayButton();
    void OnStopButton();
    void OnPauseButton();
    void OnPlayRange(std::uint32_t start, std::int32_t end);
    void OnReplay();
    // One step of the vibration indicator (its timer's tick).
    void onVibrationTick();

    // The window's input and lifetime.
    void OnSeekBarScroll(bool thumbTracking);
    void OnSeekBarReleased(std::int32_t barPosition);
    void OnVolumeDelta(std::int32_t delta);
    void OnLanguageChange(std::int32_t index);
    void OnSelectFile();
    void OnKeyAction(KelKeyAction action);
    // The window is going: the peer hears that playback is over for it.
    void OnDestroy();
    bool followPlayback() const { return m_followPlayback; }

    // On the control's thread; the playback objects reach these through queued calls.
    void onPosition(const std::int64_t& display, const std::int64_t& raw,
                    const std::int64_t& duration) override;
    void onStarted() override;
    void onStopped() override;
    void onLedColor(bool on, std::uint32_t color) override;
    void onVibrate(bool on, std::uint32_t mode) override;
    void onEnded() override;
    void onError(HRESULT error) override;

    KelViewState& viewState() { return m_view; }
    KelPlayerBase* player() const { return m_player.get(); }
    void setPlayerFactory(PlayerFactory factory) { m_playerFactory = std::move(factory); }
    // The vibration timer's period; tests lengthen it and tick by hand.
    void setVibrationPeriod(std::chrono::milliseconds period) { m_vibrationPeriod = period; }

    std::int64_t position() const { return m_position; }
    std::int32_t rangeStart() const { return m_rangeStart; }
    std::int32_t rangeEnd() const { return m_rangeEnd; }
    bool restartPending() const { return m_restartPending; }
    bool peerStopped() const { return m_peerStopped; }
    bool vibrationTimerRunning() const { return m_vibrationTimerRunning; }
    const std::u16string& enabledMedia() const { return m_enabledMedia; }
    const std::string& convertedFile() const { return m_convertedFile; }

protected:
    const kel::com::DispatchTable& dispatchTable() const override;

private:
    friend struct KelPlayerMailbox;

    HRESULT openStep(const std::string& path);
    void restartPlay();
    void stopAction();
    void updateInfoPanel(KelFileKind kind);
    void OnInitDialog();
    void layoutControls();
    void placeVideo();
    void layoutWindow();
    void showWindowMessage(const std::string& text, const std::string& caption);
    void destroyWindow();
    void deleteConvertedFile();
    void releasePlayer();
    void postToPeer(std::uint32_t message, std::uint64_t wParam);
    void showMessage(std::uint32_t id, const std::string& argument, const std::string& caption);
    void postVibrateStep(std::int32_t position);
    void fireFileChanged(const std::u16string& path);
    void fireSizeChanged();
    bool playerStopped();

    // FileName and the info texts are the view's and the control's own copies.
    std::u16string m_fileName;
    std::unique_ptr<KelPlayerBase> m_player;
    std::unique_ptr<IKelPlayerSink> m_relay;  // the current player's sink; outlives it
    std::uint64_t m_playerTag = 0;
    bool m_playerOpened = false;
    bool m_sizeSet = false;
    std::int32_t m_imageWidth = 320;
    std::int32_t m_imageHeight = 320;
    std::int32_t m_dialogWidth = 320;
    std::int32_t m_dialogHeight = 960;
    std::int64_t m_startTime = 0;
    std::int64_t m_endTime = -1;
    std::int64_t m_position = 0;
    std::int32_t m_peerWnd = 0;
    std::u16string m_enabledMedia;
    bool m_loopStatus = false;
    bool m_autoPlay = false;
    std::int32_t m_indexedDll = -1;
    std::u16string m_specifiedDll;
    std::unique_ptr<kel::base::TempFile> m_converted;  // the converter's file, while it is played
    std::string m_convertedFile;
    bool m_followPlayback = true;
    bool m_vibrationTimerRunning = false;
    std::int32_t m_vibrationThumb = 0;
    bool m_vibrationRising = true;
    std::chrono::milliseconds m_vibrationPeriod = kVibrationPeriod;
    std::int32_t m_rangeStart = 0;
    std::int32_t m_rangeEnd = 0;
    bool m_restartPending = false;
    bool m_peerStopped = true;
    // A looping run was started again on reaching the end time; reports of the run that
    // ended (still on their way) are passed over until a position before the end arrives.
    bool m_endRestarted = false;
    // The video area in dialog coordinates: the window places it; layout follows the content.
    std::int32_t m_videoTop = 0;
    std::int32_t m_videoHeight = 240;

    KelViewState m_view;
    IKelMessagePresenter* m_presenter = nullptr;
    IKelPeerPoster* m_peerPoster = nullptr;
    PlayerFactory m_playerFactory;
    kel::com::ConnectionPoint& m_events;
    std::shared_ptr<KelPlayerMailbox> m_mailbox;
    std::unique_ptr<QObject> m_context;    // queued calls run on its thread
    QTimer* m_vibrationTimer = nullptr;    // owned by m_context
    KelPlayCtlWindow* m_window = nullptr;  // from Activate until the window goes
};

}  // namespace kel::widget
