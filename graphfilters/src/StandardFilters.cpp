/*
 * Describes eleven filters in constant tables, and writes or removes the registry entries that tie
 * a file's check bytes to the file source. The tables build on one another by address: media types
 * feed pins, pins feed a filter's setup, and a template joins that setup to a class id, a display
 * name and a creation function. standardFilterTemplates hands out the finished list. Registration
 * and removal share one list of file types and one key function, so what the first writes the
 * second finds again. Both turn exceptions into an HRESULT.
 */
#include "graphfilters/StandardFilters.h"

#include "base/Registry.h"
#include "com/Guarded.h"
#include "graph/filters/AacDecoder.h"
#include "graph/filters/AudioRenderer.h"
#include "graph/filters/FileSource.h"
#include "graph/filters/FileWriter.h"
#include "graph/filters/Ids.h"
#include "graph/filters/NullRenderer.h"
#include "graph/filters/PcmConverter.h"
#include "graph/filters/SampleGrabber.h"
#include "graph/filters/VideoFrameSink.h"
#include "graph/filters/WaveParser.h"
#include "graphfilters/AdtsParser.h"
#include "graphfilters/Ids.h"
#include "graphfilters/ImaAdpcmDecoder.h"

namespace kel::graphfilters {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::filters;
using kel::com::Aggregation;
using kel::com::createInstance;

namespace {

// PinTypes holds pointers, so the null GUID needs a named object with static storage whose address
// is a constant expression.
constexpr GUID kNull = GUID_NULL;

constexpr PinTypes kAnyTypes[] = {{&kNull, &kNull}};
constexpr PinTypes kStreamTypes[] = {{&MEDIATYPE_Stream, &kNull}};
constexpr PinTypes kWaveTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE}};
constexpr PinTypes kAdtsTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_ADTS}};
constexpr PinTypes kPcmTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
constexpr PinTypes kWaveOutTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
                                      {&MEDIATYPE_Audio, &MEDIASUBTYPE_IMA_ADPCM}};
constexpr PinTypes kAdpcmTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_IMA_ADPCM}};
constexpr PinTypes kAacTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_AAC}};
constexpr PinTypes kVideoTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
                                    {&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32}};

// The count has to equal the length of the array passed in, since the pointer carries no length:
// kWaveOutTypes and kVideoTypes go with 2, the other arrays with 1. The rendered flag is set for
// pins where the stream ends, as in the null, audio and video renderers.
constexpr PinSetup in(const PinTypes* types, UINT count, BOOL rendered = 0) {
    return {u"Input", rendered, 0, 0, 0, nullptr, count, types};
}
// Differs from in() by the flag after rendered, which marks the pin as an output.
constexpr PinSetup out(const PinTypes* types, UINT count) {
    return {u"Output", 0, 1, 0, 0, nullptr, count, types};
}

constexpr PinSetup kSourcePins[] = {out(kStreamTypes, 1)};
constexpr PinSetup kWriterPins[] = {in(kStreamTypes, 1)};
constexpr PinSetup kGrabberPins[] = {in(kAnyTypes, 1), out(kAnyTypes, 1)};
constexpr PinSetup kNullPins[] = {in(kAnyTypes, 1, 1)};
constexpr PinSetup kAudioPins[] = {in(kPcmTypes, 1, 1)};
constexpr PinSetup kVideoPins[] = {in(kVideoTypes, 2, 1)};
constexpr PinSetup kWavePins[] = {in(kWaveTypes, 1), out(kWaveOutTypes, 2)};
constexpr PinSetup kAdpcmPins[] = {in(kAdpcmTypes, 1), out(kPcmTypes, 1)};
constexpr PinSetup kAdtsPins[] = {in(kAdtsTypes, 1), out(kAacTypes, 1)};
constexpr PinSetup kAacPins[] = {in(kAacTypes, 1), out(kPcmTypes, 1)};
constexpr PinSetup kConverterPins[] = {in(kPcmTypes, 1), out(kPcmTypes, 1)};

// The number before the pin array is its length and must change with it. The merit ranks a filter
// when the graph looks for one by itself: higher merits are tried first, and MERIT_DO_NOT_USE
// keeps a filter out of that search, so the writer, grabber and null renderer have to be added
// explicitly.
constexpr FilterSetup kSourceSetup{&CLSID_AsyncFileSource, u"File Source (Async)", MERIT_UNLIKELY, 1,
                                   kSourcePins};
constexpr FilterSetup kWriterSetup{&CLSID_FileWriter, u"File writer", MERIT_DO_NOT_USE, 1, kWriterPins};
constexpr FilterSetup kGrabberSetup{&CLSID_SampleGrabber, u"SampleGrabber", MERIT_DO_NOT_USE, 2,
                                    kGrabberPins};
constexpr FilterSetup kNullSetup{&CLSID_NullRenderer, u"Null Renderer", MERIT_DO_NOT_USE, 1, kNullPins};
constexpr FilterSetup kAudioSetup{&CLSID_AudioRenderer, u"Audio Renderer", MERIT_PREFERRED, 1, kAudioPins};
constexpr FilterSetup kVideoSetup{&CLSID_VideoFrameSink, u"Video Renderer", MERIT_PREFERRED, 1, kVideoPins};
constexpr FilterSetup kWaveSetup{&CLSID_WaveParser, u"Wave Parser", MERIT_NORMAL, 2, kWavePins};
constexpr FilterSetup kAdpcmSetup{&CLSID_ImaAdpcmDecoder, u"IMA ADPCM Decoder", MERIT_NORMAL, 2, kAdpcmPins};
constexpr FilterSetup kAdtsSetup{&CLSID_AdtsParser, u"ADTS Parser", MERIT_NORMAL, 2, kAdtsPins};
constexpr FilterSetup kAacSetup{&CLSID_AacDecoder, u"AAC Decoder", MERIT_NORMAL, 2, kAacPins};
constexpr FilterSetup kConverterSetup{&CLSID_PcmConverter, u"PCM Converter", kMeritPcmConverter, 2,
                                      kConverterPins};

// A class id and a name stand both here and in the setup an entry points to, and the two have to
// agree. The creation function is a template instance for the filter's class, with aggregation
// refused throughout.
constexpr FilterTemplate kTemplates[] = {
    {u"File Source (Async)", &CLSID_AsyncFileSource, &createInstance<FileSource, Aggregation::Refused>,
     &kSourceSetup},
    {u"File writer", &CLSID_FileWriter, &createInstance<FileWriter, Aggregation::Refused>, &kWriterSetup},
    {u"SampleGrabber", &CLSID_SampleGrabber, &createInstance<SampleGrabber, Aggregation::Refused>,
     &kGrabberSetup},
    {u"Null Renderer", &CLSID_NullRenderer, &createInstance<NullRenderer, Aggregation::Refused>, &kNullSetup},
    {u"Audio Renderer", &CLSID_AudioRenderer, &createInstance<AudioRenderer, Aggregation::Refused>,
     &kAudioSetup},
    {u"Video Renderer", &CLSID_VideoFrameSink, &createInstance<VideoFrameSink, Aggregation::Refused>,
     &kVideoSetup},
    {u"Wave Parser", &CLSID_WaveParser, &createInstance<WaveParser, Aggregation::Refused>, &kWaveSetup},
    {u"IMA ADPCM Decoder", &CLSID_ImaAdpcmDecoder, &createInstance<ImaAdpcmDecoder, Aggregation::Refused>,
     &kAdpcmSetup},
    {u"ADTS Parser", &CLSID_AdtsParser, &createInstance<AdtsParser, Aggregation::Refused>, &kAdtsSetup},
    {u"AAC Decoder", &CLSID_AacDecoder, &createInstance<AacDecoder, Aggregation::Refused>, &kAacSetup},
    {u"PCM Converter", &CLSID_PcmConverter, &createInstance<PcmConverter, Aggregation::Refused>,
     &kConverterSetup},
};

struct FileType {
    const GUID* subtype;
    const char* checkBytes;
};
constexpr FileType kFileTypes[] = {{&MEDIASUBTYPE_WAVE, kWaveCheckBytes},
                                   {&MEDIASUBTYPE_ADTS, kAdtsCheckBytes}};

// Gives a key of the form Media Type\<stream GUID>\<subtype GUID>, the place where DirectShow
// keeps its check byte patterns.
std::string fileTypeKey(const GUID& subtype) {
    return "Media Type\\" + formatGuid(MEDIATYPE_Stream) + "\\" + formatGuid(subtype);
}

}  // namespace

// The span points at an array with static storage, so it stays valid for the life of the program.
std::span<const FilterTemplate> standardFilterTemplates() {
    return kTemplates;
}

HRESULT registerStandardFileTypes() noexcept {
    try {
        auto registry = Registry::openDefault();
        registry->edit([](RegistryTree& tree) {
            for (const FileType& type : kFileTypes) {
                const std::string key = fileTypeKey(*type.subtype);
                // The old key goes first. Otherwise values left by an earlier registration, such
                // as a second pattern named "1", would survive beside the new ones.
                tree.deleteTree(key);
                // Patterns are values with numbers for names, and one pattern per type makes "0"
                // enough.
                tree.setValue(key, "0", std::string(type.checkBytes));
                tree.setValue(key, "Source Filter", formatGuid(CLSID_AsyncFileSource));
            }
        });
    } catch (const RegistryError&) {
        // This handler has to stand before the catch-all, or registry failures would lose their
        // own result code.
        return REGDB_E_WRITEREGDB;
    } catch (...) {
        // Takes whatever else is thrown, such as std::bad_alloc from building the key strings; an
        // exception leaving a noexcept function would end the process.
        return kel::com::currentExceptionResult();
    }
    return S_OK;
}

HRESULT unregisterStandardFileTypes() noexcept {
    try {
        auto registry = Registry::openDefault();
        registry->edit([](RegistryTree& tree) {
            // Removes the whole key, not just the two values that registration sets.
            for (const FileType& type : kFileTypes) tree.deleteTree(fileTypeKey(*type.subtype));
        });
    } catch (const RegistryError&) {
        return REGDB_E_WRITEREGDB;
    } catch (...) {
        return kel::com::currentExceptionResult();
    }
    return S_OK;
}

}  // namespace kel::graphfilters
