#pragma once
// kelstage's one dialog: it hosts the player control, hands it the command line's values
// as property puts, follows its FileChanged and SizeChanged events and, with a peer
// window, relays the peer's messages to it.

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

#include "com/ComPtr.h"
#include "com/Dispatch.h"
#include "kelstage/CPlayerCommandLineInfo.h"
#include "peer/PeerBus.h"

class QTimer;

namespace kel::widget {
struct IKelControlActivation;
class IKelPeerPoster;
class IKelMessagePresenter;
}  // namespace kel::widget

namespace kel::stage {

class ControlEventSink;

class CPlayerShellDlg : public QDialog {
public:
    // bus: the process's peer bus, needed only with a peer; borrowed.
    explicit CPlayerShellDlg(kel::peer::PeerBus* bus = nullptr, QWidget* parent = nullptr);
    ~CPlayerShellDlg() override;

    // Before initDialog the values wait; after it they go to the control at once.
    void applySettings(const PlayerSettings& settings);
    // Creates and shows the control inside the dialog, registers the document types and
    // applies waiting values; the error's text when the control cannot be made.
    bool initDialog(std::string* error = nullptr);
    // The control's answer to the file given by the settings (S_OK without one).
    kel::base::HRESULT fileOpenResult() const { return m_fileOpened; }

    void OnFileChanged(const std::u16string& path);
    void OnSizeChanged(std::int32_t width, std::int32_t height);
    // A window message of the bus; only the peer's process is heard.
    std::int64_t onPeerMessage(const kel::peer::Message& message);

    kel::peer::WindowHandle busWindow() const { return m_busWindow; }
    std::uint32_t peer() const { return m_peer; }
    QWidget* controlWindow() const { return m_controlWindow; }
    kel::com::IDispatch* control() const { return m_control.get(); }
    // The control window's bus window: the target of the relayed playback messages.
    static constexpr const char* kControlBusWindowProperty = "kelWindowHandle";

    // Zoom 1 to 4 of the control's window; full screen at the largest zoom that fits.
    void setZoom(int zoom);
    int zoom() const;
    void toggleFullScreen();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void done(int result) override;

private:
    kel::base::HRESULT putProperty(kel::com::DISPID id, kel::com::VARIANT value);
    void applyToControl(const PlayerSettings& settings);
    void relayToControl(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    void showAbout();
    void shutdown();

    kel::peer::PeerBus* m_bus;
    kel::peer::WindowHandle m_busWindow = 0;
    std::uint32_t m_peer = 0;
    PlayerSettings m_pending;
    bool m_hasPending = false;
    kel::base::HRESULT m_fileOpened = kel::base::S_OK;
    bool m_shutDown = false;
    std::string m_file;
    kel::com::ComPtr<kel::com::IDispatch> m_control;
    kel::com::ComPtr<kel::widget::IKelControlActivation> m_activation;
    kel::com::ComPtr<ControlEventSink> m_sink;
    kel::com::DWORD m_sinkCookie = 0;
    std::unique_ptr<kel::widget::IKelPeerPoster> m_poster;
    std::unique_ptr<kel::widget::IKelMessagePresenter> m_presenter;
    QWidget* m_controlWindow = nullptr;
    QTimer* m_peerWatch = nullptr;
    QByteArray m_normalGeometry;
    int m_normalZoom = 1;
};

}  // namespace kel::stage
