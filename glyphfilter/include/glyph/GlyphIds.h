#pragma once
// The class, application and type library ids of the text render server.

#include "base/Guid.h"

namespace kel::glyph {

inline constexpr kel::base::GUID CLSID_TextRenderFilter =
    kel::base::makeGuid("{BA1627DB-DA91-4FA5-ABEA-E2ACFB638283}");
inline constexpr kel::base::GUID APPID_TextRender =
    kel::base::makeGuid("{3D9FE1F0-1296-4297-8D79-003A05627632}");
inline constexpr kel::base::GUID LIBID_textRenderLib =
    kel::base::makeGuid("{FA97F3D8-F797-4522-A63A-AFF87E54049A}");

}  // namespace kel::glyph
