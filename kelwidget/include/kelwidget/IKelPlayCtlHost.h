#pragma once
// What a host hands the player control besides its properties: where messages to the
// user go while the control has no window, and how it reaches the peer window.

#include "com/Unknown.h"
#include "kelwidget/IKelMessagePresenter.h"
#include "kelwidget/IKelPeerPoster.h"

namespace kel::widget {

struct IKelPlayCtlHost : kel::com::IUnknown {
    static constexpr kel::com::IID kIid = kel::base::makeGuid("{8C1E6A52-3F0B-4D7E-9A61-2B5D0C7F4E19}");
    using Base = kel::com::IUnknown;

    // Both are borrowed and must outlive the control or be cleared with nullptr first.
    // Without a presenter messages go to standard error; without a poster nothing is posted.
    virtual void setPresenter(IKelMessagePresenter* presenter) = 0;
    virtual void setPeerPoster(IKelPeerPoster* poster) = 0;
};

}  // namespace kel::widget
