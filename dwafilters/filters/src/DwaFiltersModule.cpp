/*
 * Holds the static tables that describe the module's COM classes and turns them into class objects
 * and registry entries. kTemplates drives class creation and filter registration, while
 * kClassScripts feeds classScript, which builds one registry script per class. Registration runs
 * the AppID script, the type library, the templates and the class scripts in that order and stops
 * at the first failure. Unregistration takes these groups in reverse, so the AppID that the class
 * keys refer to goes last.
 */
#include "DwaFiltersModule.h"

#include <string>
#include <vector>

#include "DwaCodec.h"
#include "DwaCodecPropPage.h"
#include "DwaGen.h"
#include "DwaGenPropPage.h"
#include "DwaMixer.h"
#include "DwaMixerPropPage.h"
#include "DwaParser.h"
#include "TimeStretch.h"
#include "base/Guid.h"
#include "com/ClassFactory.h"
#include "com/Guarded.h"
#include "com/Registrar.h"
#include "com/TypeLibrary.h"
#include "graph/Guids.h"

namespace kel::dwafilters {

using namespace kel::graph;
using kel::base::formatGuid;
using namespace kel::base;
using kel::com::Registrar;

namespace {

constexpr GUID kNull = kel::base::GUID_NULL;
// Merits by value: the mapper's names for them differ from the values the filters register with.
constexpr DWORD kMeritNormal = 0x600000;
// Automatic graph building passes over filters of this merit, so they join a graph only when an
// application adds them itself.
constexpr DWORD kMeritNeverAutomatic = 0x200000;

constexpr PinTypes kParserIn[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_DwaFile}};
constexpr PinTypes kPacketTypes[] = {{&MEDIATYPE_Audio, &kel::dwaformat::kCodecVocxVexlon},
                                     {&MEDIATYPE_Audio, &kel::dwaformat::kCodecVocxThrift}};
constexpr PinTypes kCodecTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
                                    {&MEDIATYPE_Audio, &kel::dwaformat::kCodecVocxVexlon},
                                    {&MEDIATYPE_Audio, &kel::dwaformat::kCodecVocxThrift}};
// The null subtype registers the input for audio in general, as the generator takes both PCM and
// packets; CheckInputType makes the real decision.
constexpr PinTypes kGenIn[] = {{&MEDIATYPE_Audio, &kNull}};
constexpr PinTypes kGenOut[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE},
                                {&MEDIATYPE_Stream, &MEDIASUBTYPE_DwaFile}};
constexpr PinTypes kPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

// The third field is 0 for an input and 1 for an output. The number before each type table is its
// length and must be changed along with the table: 1 for kParserIn, 2 for kPacketTypes.
constexpr PinSetup kParserPins[] = {{nullptr, 0, 0, 0, 0, nullptr, 1, kParserIn},
                                    {nullptr, 0, 1, 0, 0, nullptr, 2, kPacketTypes}};
constexpr PinSetup kCodecPins[] = {{nullptr, 0, 0, 0, 0, nullptr, 3, kCodecTypes},
                                   {nullptr, 0, 1, 0, 0, nullptr, 3, kCodecTypes}};
constexpr PinSetup kGenPins[] = {{nullptr, 0, 0, 0, 0, nullptr, 1, kGenIn},
                                 {nullptr, 0, 1, 0, 0, nullptr, 2, kGenOut}};
// Two inputs and one output, registered without media types: the count is 0 and the table null.
constexpr PinSetup kMixerPins[] = {{nullptr, 0, 0, 0, 0, nullptr, 0, nullptr},
                                   {nullptr, 0, 0, 0, 0, nullptr, 0, nullptr},
                                   {nullptr, 0, 1, 0, 0, nullptr, 0, nullptr}};
constexpr PinSetup kStretchPins[] = {{nullptr, 0, 0, 0, 0, nullptr, 1, kPcm},
                                     {nullptr, 0, 1, 0, 0, nullptr, 1, kPcm}};

// The number before the pin table is its length, 2 here and 3 for the mixer, and has to follow any
// change to the table.
const FilterSetup kParserSetup = {&CLSID_DwaParser, u"DWA File Parser", kMeritNormal, 2, kParserPins};
const FilterSetup kCodecSetup = {&CLSID_DwaCodec, u"DWA Codec", kMeritNormal, 2, kCodecPins};
const FilterSetup kGenSetup = {&CLSID_DwaGen, u"DWA File Generator", kMeritNeverAutomatic, 2, kGenPins};
const FilterSetup kMixerSetup = {&CLSID_DwaMixer, u"DWA Mixer", kMeritNeverAutomatic, 3, kMixerPins};
const FilterSetup kStretchSetup = {&CLSID_TimeStretch, u"PCM Time Stretching Filter", kMeritNeverAutomatic, 2,
                                   kStretchPins};

// The order matters: DwaGen::GetSetupData picks its entry by index 3, so inserting or moving a
// line above it would hand that filter another one's setup. Property pages have a null setup
// because they are COM classes but not filters.
const FilterTemplate kTemplates[] = {
    {u"DWA File Parser", &CLSID_DwaParser, &kel::com::createInstance<DwaParser>, &kParserSetup},
    {u"DWA Codec", &CLSID_DwaCodec, &kel::com::createInstance<DwaCodec>, &kCodecSetup},
    {u"Codec Settings", &CLSID_DwaCodecPropPage, &kel::com::createInstance<DwaCodecPropPage>, nullptr},
    {u"DWA File Generator", &CLSID_DwaGen, &kel::com::createInstance<DwaGen>, &kGenSetup},
    {u"File Generator Settings", &CLSID_DwaGenPropPage, &kel::com::createInstance<DwaGenPropPage>, nullptr},
    {u"DWA Mixer", &CLSID_DwaMixer, &kel::com::createInstance<DwaMixer>, &kMixerSetup},
    {u"Mixer Settings", &CLSID_DwaMixerPropPage, &kel::com::createInstance<DwaMixerPropPage>, nullptr},
    {u"PCM Time Stretching Filter", &CLSID_TimeStretch, &kel::com::createInstance<TimeStretch>,
     &kStretchSetup},
};

// NoRemove protects the AppID key, which other software shares, when the script is run for
// unregistration. The registrar puts the module's own AppID in place of %APPID%.
constexpr const char* kAppIdScript = R"(
HKCR
{
    NoRemove AppID
    {
        '%APPID%' = s 'DWA DirectShow Filters'
        'dwafilters.ax'
        {
            val AppID = s '%APPID%'
        }
    }
}
)";

// The check bytes that lead the file source to speech files: "RIFF" ... "DWAV", and the AMR
// stream's "#!AMR\n", which no filter here reads.
constexpr const char* kCheckBytesScript = R"(
HKCR
{
    NoRemove 'Media Type'
    {
        NoRemove {E436EB83-524F-11CE-9F53-0020AF0BA770}
        {
            ForceRemove {B942A5D8-A4CE-194B-8314-2A08C5D3EB7B}
            {
                val 'Source Filter' = s '{E436EBB5-524F-11CE-9F53-0020AF0BA770}'
                val '0' = s '0,4,,52494646,8,4,,44574156'
            }
            ForceRemove {AC137D0C-1083-D74C-B3E2-7E504A155827}
            {
                val 'Source Filter' = s '{E436EBB5-524F-11CE-9F53-0020AF0BA770}'
                val '0' = s '0,6,,2321414D520A'
            }
        }
    }
}
)";

// The values classScript fills in for one class. progIdDescription labels both ProgID keys,
// classDescription the CLSID key.
struct ClassScript {
    const char* className;
    const GUID* clsid;
    const char* progIdDescription;
    const char* classDescription;
    bool filter;  // filters are "Both" and programmable, pages "Apartment"
};

// In the order they are run.
const ClassScript kClassScripts[] = {
    {"DwaParser", &CLSID_DwaParser, "DWA File Parser", "DWA File Parser", true},
    {"DwaCodec", &CLSID_DwaCodec, "DWA Codec Filter", "DWA Codec Filter", true},
    {"DwaCodecPropPage", &CLSID_DwaCodecPropPage, "DwaCodecPropPage Class", "DWA Codec Property Page", false},
    {"DwaGen", &CLSID_DwaGen, "DWA File Generator", "DWA File Generator", true},
    {"DwaGenPropPage", &CLSID_DwaGenPropPage, "DwaGenPropPage Class", "DWA File Generator Property Page",
     false},
    {"DwaMixer", &CLSID_DwaMixer, "DWA Mixer Filter", "DWA Mixer Filter", true},
    {"DwaMixerPropPage", &CLSID_DwaMixerPropPage, "DwaMixerPropPage Class", "DWA Mixer Property Page", false},
    {"TimeStretch", &CLSID_TimeStretch, "PCM Time Stretching Filter", "PCM Time Stretching Filter", true},
};

// Builds the script for one class: a versioned ProgID, a plain ProgID and the CLSID key that
// points back to both. For DwaCodec the versioned name ends in "DwaCodec.1", and CurVer under the
// plain name leads to it.
std::string classScript(const ClassScript& c) {
    const std::string clsid = formatGuid(*c.clsid);
    const std::string progId = std::string("Norvane.dwa.") + c.className;
    std::string s = "HKCR\n{\n";
    s += "    " + progId + ".1 = s '" + c.progIdDescription + "'\n    {\n        CLSID = s '" + clsid +
         "'\n    }\n";
    s += "    " + progId + " = s '" + c.progIdDescription + "'\n    {\n        CLSID = s '" + clsid +
         "'\n        CurVer = s '" + progId + ".1'\n    }\n";
    // ForceRemove clears the class's own key before it is written again, so no old values survive,
    // while NoRemove keeps the CLSID parent that all COM classes share.
    s += "    NoRemove CLSID\n    {\n        ForceRemove " + clsid + " = s '" + c.classDescription +
         "'\n        {\n";
    s += "            ProgID = s '" + progId + ".1'\n";
    s += "            VersionIndependentProgID = s '" + progId + "'\n";
    if (c.filter) s += "            ForceRemove 'Programmable'\n";
    s += "            InprocServer32 = s '%MODULE%'\n            {\n                val ThreadingModel = s '";
    // "Both" lets a filter be created directly in either kind of apartment; a page with its user
    // interface belongs in a single-threaded one.
    s += c.filter ? "Both" : "Apartment";
    s += "'\n            }\n            val AppID = s '%APPID%'\n";
    s += "            TypeLib = s '" + formatGuid(LIBID_DwaFilters) + "'\n        }\n    }\n";
    // Compares addresses, not GUID values. This works because kClassScripts stores the address of
    // this same object.
    if (c.clsid == &CLSID_DwaParser) {
        // The parser's script carries the check bytes: strip their outer HKCR braces.
        const std::string bytes = kCheckBytesScript;
        // The first and the last brace belong to the outer HKCR block, as the braces of the GUID
        // keys lie between them. What remains is the 'Media Type' branch, which fits inside the
        // HKCR block being built here.
        const auto open = bytes.find('{');
        const auto close = bytes.rfind('}');
        s += bytes.substr(open + 1, close - open - 1);
    }
    s += "}\n";
    return s;
}

// Registering and unregistering both start here, so that %APPID% expands to the same text and
// removal finds the keys that were written.
Registrar moduleRegistrar() {
    Registrar registrar;
    registrar.addReplacement("APPID", formatGuid(APPID_DwaFilters));
    return registrar;
}

kel::com::TypeLibrary typeLibrary() {
    return kel::com::TypeLibrary(LIBID_DwaFilters, 1, 0, "DWA DirectShow 1.0 Type Library",
                                 {{IID_IDwaParser, "IDwaParser"},
                                  {IID_IDwaCodec, "IDwaCodec"},
                                  {IID_IDwaMixer, "IDwaMixer"},
                                  {IID_ITimeStretch, "ITimeStretch"}});
}

}  // namespace

// The span refers to a static array, so callers may keep it while the module is loaded.
std::span<const FilterTemplate> filterTemplates() {
    return kTemplates;
}

HRESULT getFilterClassObject(const GUID& clsid, const GUID& iid, void** object) noexcept {
    return kel::graph::getTemplateClassObject(kTemplates, clsid, iid, object);
}

HRESULT registerFilterModule() noexcept {
    // Building the scripts allocates strings and may throw. An exception leaving this noexcept
    // function would end the process, so the work runs inside guarded.
    return kel::com::guarded([]() -> HRESULT {
        const Registrar registrar = moduleRegistrar();
        // Each failure returns at once with its own HRESULT; what earlier steps wrote stays in the
        // registry.
        if (HRESULT hr = registrar.registerScript(kAppIdScript); FAILED(hr)) return hr;
        if (HRESULT hr = typeLibrary().registerLibrary(); FAILED(hr)) return hr;
        if (HRESULT hr = registerTemplates(kTemplates); FAILED(hr)) return hr;
        // Running after the templates, a script has the last word on any class key that both of
        // them write.
        for (const ClassScript& c : kClassScripts)
            if (HRESULT hr = registrar.registerScript(classScript(c)); FAILED(hr)) return hr;
        return S_OK;
    });
}

HRESULT unregisterFilterModule() noexcept {
    return kel::com::guarded([]() -> HRESULT {
        const Registrar registrar = moduleRegistrar();
        // The scripts are built again from the same table, so a class has to stay listed for its
        // keys to be removed.
        for (const ClassScript& c : kClassScripts)
            if (HRESULT hr = registrar.unregisterScript(classScript(c)); FAILED(hr)) return hr;
        if (HRESULT hr = unregisterTemplates(kTemplates); FAILED(hr)) return hr;
        if (HRESULT hr = typeLibrary().unregisterLibrary(); FAILED(hr)) return hr;
        return registrar.unregisterScript(kAppIdScript);
    });
}

}  // namespace kel::dwafilters
