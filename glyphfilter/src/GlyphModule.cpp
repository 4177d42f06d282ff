/*
 * Hands out the class factory for the text render filter and writes or removes its registration.
 * The constant tables describe the filter's pins for the filter mapper, and two registry scripts
 * describe the AppID and the COM class. Registering applies the scripts, the type library and the
 * mapper record in that order, and unregistering walks the same steps backwards; both stop at the
 * first failure and return its code.
 */
#include "GlyphModule.h"

#include "base/Guid.h"
#include "com/ClassFactory.h"
#include "com/Guarded.h"
#include "com/Registrar.h"
#include "com/TypeLibrary.h"
#include "glyph/GlyphIds.h"
#include "glyph/TextRenderFilter.h"
#include "graph/FilterMapper.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::glyph {

using namespace kel::base;
using namespace kel::graph;
using kel::com::Registrar;

namespace {

constexpr PinTypes kInputTypes[] = {
    {&kel::filters::MEDIATYPE_KelText, &kel::filters::MEDIASUBTYPE_KelTimedText}};
constexpr PinTypes kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32},
                                     {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
// The first pin is the input; the second, with its output flag set, is the output. The 1 and 2
// before the type arrays are their lengths, so adding a type means raising the count as well.
constexpr PinSetup kPins[] = {{u"", 0, 0, 0, 0, nullptr, 1, kInputTypes},
                              {u"", 0, 1, 0, 0, nullptr, 2, kOutputTypes}};
const FilterSetup kSetup = {&CLSID_TextRenderFilter, u"Text Render Filter", MERIT_NORMAL, 2, kPins};

constexpr const char* kAppIdScript = R"(
HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'Norvane Text Render'
        'glyphfilter.ax'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// The class and type library GUIDs are spelled out here, so they have to be kept equal to
// CLSID_TextRenderFilter and LIBID_textRenderLib by hand. ForceRemove clears an existing class key
// before writing it, while NoRemove keeps the shared CLSID key when the class is unregistered.
constexpr const char* kClassScript = R"(
HKCR
{
    Norvane.zub.TextRenderFilter.1 = s 'Text Render Filter'
    {
        CLSID = s '{BA1627DB-DA91-4FA5-ABEA-E2ACFB638283}'
    }
    Norvane.zub.TextRenderFilter = s 'Text Render Filter'
    {
        CLSID = s '{BA1627DB-DA91-4FA5-ABEA-E2ACFB638283}'
        CurVer = s 'Norvane.zub.TextRenderFilter.1'
    }
    NoRemove CLSID
    {
        ForceRemove {BA1627DB-DA91-4FA5-ABEA-E2ACFB638283} = s 'Text Render Filter'
        {
            ProgID = s 'Norvane.zub.TextRenderFilter.1'
            VersionIndependentProgID = s 'Norvane.zub.TextRenderFilter'
            'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            val AppID = s '%APPID%'
            TypeLib = s '{FA97F3D8-F797-4522-A63A-AFF87E54049A}'
        }
    }
}
)";

// Registering and unregistering both start from this, so %APPID% expands to the same key in each.
Registrar moduleRegistrar() {
    Registrar registrar;
    registrar.addReplacement("APPID", formatGuid(APPID_TextRender));
    return registrar;
}

kel::com::TypeLibrary typeLibrary() {
    return kel::com::TypeLibrary(LIBID_textRenderLib, 1, 0, "textRender 1.0 Type Library",
                                 {{IBaseFilter::kIid, "IBaseFilter"}});
}

}  // namespace

HRESULT getGlyphClassObject(const GUID& clsid, const GUID& iid, void** object) noexcept {
    return kel::com::guarded([&]() -> HRESULT {
        const kel::com::ClassEntry classes[] = {{CLSID_TextRenderFilter, &TextRenderFilter::CreateInstance}};
        return kel::com::getClassObject(classes, clsid, iid, object);
    });
}

HRESULT registerGlyphModule() noexcept {
    return kel::com::guarded([]() -> HRESULT {
        const Registrar registrar = moduleRegistrar();
        if (HRESULT hr = registrar.registerScript(kAppIdScript); FAILED(hr)) return hr;
        if (HRESULT hr = registrar.registerScript(kClassScript); FAILED(hr)) return hr;
        if (HRESULT hr = typeLibrary().registerLibrary(); FAILED(hr)) return hr;
        FilterMapper mapper;
        return mapper.RegisterFilter(&kSetup);
    });
}

HRESULT unregisterGlyphModule() noexcept {
    return kel::com::guarded([]() -> HRESULT {
        const Registrar registrar = moduleRegistrar();
        FilterMapper mapper;
        // The mapper record goes first, and a failure here returns with the class and AppID keys
        // still in place.
        if (HRESULT hr = mapper.UnregisterFilter(CLSID_TextRenderFilter); FAILED(hr)) return hr;
        if (HRESULT hr = typeLibrary().unregisterLibrary(); FAILED(hr)) return hr;
        if (HRESULT hr = registrar.unregisterScript(kClassScript); FAILED(hr)) return hr;
        return registrar.unregisterScript(kAppIdScript);
    });
}

}  // namespace kel::glyph
