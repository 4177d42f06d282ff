#pragma once
// How a Qt program shows the player control: in place of in-place activation, the host asks
// the control object for this interface and lets it create its window inside a parent widget.

#include "com/Unknown.h"

class QWidget;

namespace kel::widget {

struct IKelControlActivation : kel::com::IUnknown {
    static constexpr kel::com::IID kIid = kel::base::makeGuid("{3B7F2C1D-9E46-4A85-B0D2-6C41E8A95F37}");
    using Base = kel::com::IUnknown;

    // Creates the control's window as a child of parent (null: a top-level window),
    // initialises it and hands it out borrowed in *window; the control owns it until
    // Deactivate. A second Activate without a Deactivate answers E_UNEXPECTED.
    virtual kel::com::HRESULT Activate(QWidget* parent, QWidget** window) = 0;
    // Tears the window down (stopping playback first); S_FALSE when none was active.
    virtual kel::com::HRESULT Deactivate() = 0;
    // The window's zoom, 1 to 4: the video area shows ImageWidth x ImageHeight content
    // pixels, each as a zoom x zoom block. E_INVALIDARG outside 1 to 4, E_UNEXPECTED
    // without a window.
    virtual kel::com::HRESULT SetZoom(int zoom) = 0;
    virtual kel::com::HRESULT GetZoom(int* zoom) = 0;
};

}  // namespace kel::widget
