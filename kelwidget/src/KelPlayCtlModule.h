#pragma once
// The server's class object and its registration: AppID and class scripts and the type library.

#include "com/Types.h"

namespace kel::widget {

kel::com::HRESULT getPlayCtlClassObject(const kel::com::CLSID& clsid, const kel::com::IID& iid,
                                        void** object) noexcept;
kel::com::HRESULT registerPlayCtlModule() noexcept;
kel::com::HRESULT unregisterPlayCtlModule() noexcept;

}  // namespace kel::widget
