#pragma once
// The player control's window: dialog 104 laid out in pixels from the UI font's dialog
// units, drawing the control's view state, the video area with its pixel rulers and the
// newest picture of the video renderer. It is a window on the host's peer bus; that
// handle is the renderer's owner and takes the peer's play range, pause, stop and
// replay; hosts find that handle in the property "kelWindowHandle" and the video area in
// "videoArea". Keys: Space plays or pauses, Home goes to the start, Left and Right seek 5 s,
// Up and Down change the volume, Ctrl+O selects a file.

#include <QImage>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "dialogunits/DialogUnits.h"
#include "kelwidget/IKelPeerPoster.h"
#include "kelwidget/KelViewState.h"
#include "videosurface/VideoSurface.h"

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QSlider;

namespace kel::widget {

class CKELPlayCtl;
class KelTimeDisplay;
class KelVideoPicture;
enum class KelKeyAction;

class KelPlayCtlWindow : public QWidget {
public:
    static constexpr int kMaxZoom = 4;

    // Makes the dialog's controls (the initialisation up to its sizes); the control
    // outlives the window.
    KelPlayCtlWindow(CKELPlayCtl& control, QWidget* parent);
    ~KelPlayCtlWindow() override;

    // The renderer's owner and the peer's target for this window.
    kel::videosurface::VideoSurfaceHandle handle() const { return m_handle; }
    QSize dialogSize() const { return size(); }
    // Where the video area is, in window pixels.
    QRect videoArea() const { return m_videoArea; }

    // Puts the video area at width x height content pixels (times the zoom), centred,
    // moving the controls below it and growing the dialog by what it grew; true when
    // the dialog's size changed.
    bool layoutVideoArea(std::int32_t width, std::int32_t height);
    void setZoom(int zoom) { m_zoom = zoom; }
    int zoom() const { return m_zoom; }
    // Unregisters the bus window while its poster is still there; the handle stays the
    // renderer's owner.
    void leaveBus();
    // Forgets the picture shown (a new content is opened).
    void clearPicture();

    // A modal message box owned by this window.
    void showMessage(const std::string& text, const std::string& caption);
    // The Select File dialog; no value when it was cancelled.
    std::optional<std::string> askFileName();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void watchKeys();
    std::optional<KelKeyAction> keyAction(const QKeyEvent& key) const;
    bool handlesKey(const QKeyEvent& key) const;
    void runKey(const QKeyEvent& key);
    void follow(KelViewField field);
    void receive(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    // Where the picture goes in the video area at the zoom; empty without one.
    QRect pictureRect(const QImage& picture) const;
    void paintVideoArea(QPainter& painter, const QRegion& dirty, const QImage& picture, bool opaque);
    QRect toPixels(const QRect& dialogUnits) const;

    CKELPlayCtl& m_control;
    kel::dialogunits::DialogBaseUnits m_units{6, 13};
    QFont m_labelFont;
    std::map<int, QRect> m_rects;       // by control id, in pixels
    std::map<int, QWidget*> m_widgets;  // by control id; children of this window
    QRect m_videoArea;
    int m_baseWidth = 0;  // the dialog's width before any zoom
    int m_zoom = 1;
    KelTimeDisplay* m_timeDisplay = nullptr;
    QPushButton* m_led = nullptr;
    QSlider* m_vibration = nullptr;
    QSlider* m_seekBar = nullptr;
    QComboBox* m_language = nullptr;
    QPushButton* m_selectFile = nullptr;
    std::map<int, QLineEdit*> m_infoEdits;
    std::unique_ptr<KelVideoPicture> m_picture;
    kel::videosurface::VideoSurfaceHandle m_handle = 0;
    IKelPeerPoster* m_poster = nullptr;  // the one the bus window was registered with
    std::uint32_t m_busWindow = 0;
    bool m_surfaceRegistered = false;
};

}  // namespace kel::widget
