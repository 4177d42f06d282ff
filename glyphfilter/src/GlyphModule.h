#pragma once
// The server's class object and its registration: AppID and class scripts, the type
// library and the filter mapper record.

#include "com/Types.h"

namespace kel::glyph {

kel::com::HRESULT getGlyphClassObject(const kel::com::CLSID& clsid, const kel::com::IID& iid,
                                      void** object) noexcept;
kel::com::HRESULT registerGlyphModule() noexcept;
kel::com::HRESULT unregisterGlyphModule() noexcept;

}  // namespace kel::glyph
