/*
 * Ties the filters to COM: one table pairs each class with its creation function and setup data,
 * and class lookup, registration and unregistration all work from it. Registry entries written as
 * text scripts go through a Registrar, and the type library is handled by its own object.
 * Registering starts with the AppID and ends with the parser's keys; unregistering starts with the
 * check bytes and ends with the AppID. Either run stops at its first failing step and returns that
 * step's code.
 */
#include "KelFiltersModule.h"

#include <vector>

#include "CKELFileParser.h"
#include "KelFilterSetup.h"
#include "base/Guid.h"
#include "com/ClassFactory.h"
#include "com/Guarded.h"
#include "com/Registrar.h"
#include "com/TypeLibrary.h"
#include "kelaudio/CKELAudioMixer.h"
#include "kelfilters/KelFilterIds.h"
#include "kelfilters/KelInterfaces.h"
#include "kelsynthfilter/CKELSynthFilter.h"
#include "keltext/CKELTextDecoder.h"
#include "kelvideo/CKELAnimationFilter.h"
#include "kelvideo/CKELImageDecoder.h"
#include "kelvideo/CKELVideoMixer.h"

namespace kel::filters {

using kel::audio::CKELAudioMixer;
using kel::synthfilter::CKELSynthFilter;
using kel::video::CKELAnimationFilter;
using kel::video::CKELImageDecoder;
using kel::video::CKELVideoMixer;

using namespace kel::base;
using kel::com::Registrar;
using kel::graph::FilterTemplate;

namespace {

// Each row repeats the name and CLSID of the setup it points to, so a change must be made in both
// places. The parser and the synth filter use the shared createInstance template; the others bring
// their own CreateInstance.
const FilterTemplate kTemplates[] = {
    {u"KEL File Parser Filter", &CLSID_KELFileParser, &kel::com::createInstance<CKELFileParser>,
     &kParserSetup},
    {u"KEL Text Decoder", &CLSID_KELTextDecoder, &kel::text::CKELTextDecoder::CreateInstance,
     &kTextDecoderSetup},
    {u"KEL Image Decoder", &CLSID_KELImageDecoder, &CKELImageDecoder::CreateInstance, &kImageDecoderSetup},
    {u"KEL Video Mixer Filter", &CLSID_KELVideoMixer, &CKELVideoMixer::CreateInstance, &kVideoMixerSetup},
    {u"KEL Audio Mixer Filter", &CLSID_KELAudioMixer, &CKELAudioMixer::CreateInstance, &kAudioMixerSetup},
    {u"KEL Animation Filter", &CLSID_KELAnimationFilter, &CKELAnimationFilter::CreateInstance,
     &kAnimationFilterSetup},
    {u"KEL Synth Filter", &CLSID_KELSynthFilter, &kel::com::createInstance<CKELSynthFilter>,
     &kSynthFilterSetup},
};

// The parser's ProgIDs and class key.
constexpr const char* kParserScript = R"(
HKCR
{
    Norvane.kel.KelFileParser.1 = s 'KEL File Parser'
    {
        CLSID = s '{6D44FB5F-1EA7-4cda-94F8-89CFBEB1BDA1}'
    }
    Norvane.kel.KelFileParser = s 'KEL File Parser'
    {
        CLSID = s '{6D44FB5F-1EA7-4cda-94F8-89CFBEB1BDA1}'
        CurVer = s 'Norvane.kel.KelFileParser.1'
    }
    NoRemove CLSID
    {
        ForceRemove {6D44FB5F-1EA7-4cda-94F8-89CFBEB1BDA1} = s 'KEL File Parser'
        {
            ProgID = s 'Norvane.kel.KelFileParser.1'
            VersionIndependentProgID = s 'KEL File Parser'
            'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            val AppID = s '%APPID%'
            TypeLib = s '{CC436FAC-9A82-4CB1-A463-6D5EAF0FFF70}'
        }
    }
}
)";

// The check bytes that lead the graph builder to the file source and this parser.
constexpr const char* kCheckBytesScript = R"(
HKCR
{
    NoRemove 'Media Type'
    {
        NoRemove {e436eb83-524f-11ce-9f53-0020af0ba770}
        {
            ForceRemove {329A4541-808F-42de-A5F6-DBF11304227D}
            {
                val '0' = s '0,4,,6C75646F'
                val 'Source Filter' = s '{E436EBB5-524F-11CE-9F53-0020AF0BA770}'
            }
        }
    }
}
)";

// NoRemove keeps the AppID key itself on unregistration, since other programs store entries under
// it. The key named after the module file leads back to the same AppID.
constexpr const char* kAppIdScript = R"(
HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'Norvane KEL DirectShow Filters'
        'kelfilters.ax'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// Registering and unregistering need the same replacement, because the AppID script uses %APPID%
// as a key name and must find the key it wrote.
Registrar moduleRegistrar() {
    Registrar registrar;
    registrar.addReplacement("APPID", formatGuid(APPID_KELFilters));
    return registrar;
}

// Shared by both directions, so that the identifier and version 1.0 being unregistered match those
// registered.
kel::com::TypeLibrary typeLibrary() {
    return kel::com::TypeLibrary(LIBID_KELFileParser, 1, 0, "KEL File Parser Type Library",
                                 {{IKELInfo::kIid, "IKELInfo"}, {IKELCallback::kIid, "IKELCallback"}});
}

}  // namespace

std::span<const FilterTemplate> filterTemplates() {
    return kTemplates;
}

// Only kTemplates is passed on, so a new filter becomes reachable through this entry by adding its
// row there.
HRESULT getFilterClassObject(const GUID& clsid, const GUID& iid, void** object) noexcept {
    return kel::graph::getTemplateClassObject(kTemplates, clsid, iid, object);
}

// An exception leaving a noexcept function would end the process, so the steps, which build
// strings and may allocate, run inside guarded.
HRESULT registerFilterModule() noexcept {
    return kel::com::guarded([]() -> HRESULT {
        const Registrar registrar = moduleRegistrar();
        if (HRESULT hr = registrar.registerScript(kAppIdScript); FAILED(hr)) return hr;
        if (HRESULT hr = typeLibrary().registerLibrary(); FAILED(hr)) return hr;
        if (HRESULT hr = kel::graph::registerTemplates(kTemplates); FAILED(hr)) return hr;
        if (HRESULT hr = registrar.registerScript(kCheckBytesScript); FAILED(hr)) return hr;
        return registrar.registerScript(kParserScript);
    });
}

HRESULT unregisterFilterModule() noexcept {
    return kel::com::guarded([]() -> HRESULT {
        // A fresh Registrar is built for each run; no state is carried over from registration.
        const Registrar registrar = moduleRegistrar();
        if (HRESULT hr = registrar.unregisterScript(kCheckBytesScript); FAILED(hr)) return hr;
        if (HRESULT hr = registrar.unregisterScript(kParserScript); FAILED(hr)) return hr;
        if (HRESULT hr = kel::graph::unregisterTemplates(kTemplates); FAILED(hr)) return hr;
        if (HRESULT hr = typeLibrary().unregisterLibrary(); FAILED(hr)) return hr;
        return registrar.unregisterScript(kAppIdScript);
    });
}

}  // namespace kel::filters
