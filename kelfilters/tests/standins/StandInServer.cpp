// Stand-ins under the class ids of the filters a Kel playback graph is built from: the
// asynchronous file source, the two mixers (with the inputs and output the render steps
// use), the picture, text and synth filters (capture sinks of their types; the synth one
// answers IKELSynthInfo), a renderer of the mixers' outputs and glyphfilter's text render
// filter (a capture sink of the timed-text type). Registered only into a
// test's own store, after the Kel filters, so that these classes take their places.

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "synthcom/KelSynthInterfaces.h"

#include "StandInIds.h"
#include "base/CriticalSection.h"
#include "base/Event.h"
#include "com/Bstr.h"
#include "com/Module.h"
#include "com/ServerEntries.h"
#include "graph/BaseFilter.h"
#include "graph/BaseInputPin.h"
#include "graph/BaseOutputPin.h"
#include "graph/DynamicGraph.h"
#include "graph/FilterTemplates.h"
#include "graph/Guids.h"
#include "graph/testkit/ByteStreamSource.h"
#include "graph/testkit/CaptureSink.h"
#include "kelfilters/KelFilterIds.h"
#include "kelfilters/KelInterfaces.h"

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::testkit;
using namespace kel::filters;

namespace {

// Adds nothing to ByteStreamSource and takes all its behaviour from there; the type exists to be
// named in kTemplates under CLSID_AsyncReader.
class FileSource : public ByteStreamSource {};

// An input that takes any type matching one of its patterns and drops the samples. Like
// the mixer's wave inputs it is an end pin: the chain in front of it can be rebuilt while
// playing, an end of stream asked for through NotifyEndOfStream setting the event only.
class StandInInput final : public BaseInputPin, public IPinConnection {
public:
    // accept alone decides what may connect: CheckMediaType tries its patterns in order and takes
    // the first match, so an empty list would refuse every type.
    StandInInput(BaseFilter& filter, std::u16string name, std::vector<MediaType> accept)
        : BaseInputPin(filter, std::move(name)), m_accept(std::move(accept)) {
        // Lets the pin be connected and disconnected while the filter is not stopped, which
        // DynamicDisconnect and a reconnect during play depend on.
        setCanReconnectWhenActive(true);
    }
    // BaseInputPin and IPinConnection both bring in the IUnknown methods. These three overrides
    // send calls made through either base to BasePin, so that both kinds of pointer share one
    // reference count.
    HRESULT QueryInterface(const kel::com::IID& iid, void** object) override {
        return BasePin::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }
    HRESULT NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) override {
        if (iid == IPinConnection::kIid) {
            if (object == nullptr) return E_POINTER;
            // The cast selects the IPinConnection part of the object, which has a method table of
            // its own; a pointer to the BaseInputPin part would call the wrong methods.
            return kel::com::getInterface(static_cast<IPinConnection*>(this), object);
        }
        return BaseInputPin::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT CheckMediaType(const MediaType& type) override {
        for (const MediaType& pattern : m_accept)
            if (type.matchesPartial(pattern)) return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // While an event is registered, the end of stream stops here: the event is set and the base
    // class is not told. The inner block gives m_notifyLock back first, so that
    // BaseInputPin::EndOfStream runs without it.
    HRESULT EndOfStream() override {
        {
            std::lock_guard lock(m_notifyLock);
            if (m_notify != nullptr) {
                m_notify->set();
                return S_OK;
            }
        }
        return BaseInputPin::EndOfStream();
    }

    // A null type is answered as a refusal and not as a pointer error.
    HRESULT DynamicQueryAccept(const MediaType* type) override {
        return type != nullptr && CheckMediaType(*type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Keeps the bare pointer without owning it, so the event has to outlive its registration. Null
    // withdraws it, and the next EndOfStream goes to the base class again.
    HRESULT NotifyEndOfStream(Event* event) override {
        std::lock_guard lock(m_notifyLock);
        m_notify = event;
        return S_OK;
    }
    HRESULT IsEndPin() override { return S_OK; }
    HRESULT DynamicDisconnect() override {
        // The connection is changed under the filter lock, so that other work done under that lock
        // does not see it half taken down.
        ScopedLock lock(m_filter.filterLock());
        return Disconnect();
    }

private:
    std::vector<MediaType> m_accept;
    // Guards m_notify, since NotifyEndOfStream and EndOfStream can come from different threads.
    std::mutex m_notifyLock;
    Event* m_notify = nullptr;
};

// An output of one type that never delivers.
class StandInOutput final : public BaseOutputPin {
public:
    StandInOutput(BaseFilter& filter, MediaType type)
        : BaseOutputPin(filter, u"Output"), m_type(std::move(type)) {}
    HRESULT CheckMediaType(const MediaType& type) override {
        return type.matchesPartial(m_type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Offers a single type at position 0, the same one that CheckMediaType compares with.
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
        // One buffer of 16 bytes, aligned to 1 and without a prefix. No sample is ever filled, so
        // the size only has to be one that an allocator can accept.
        ALLOCATOR_PROPERTIES request{1, 16, 1, 0}, actual{};
        return allocator->SetProperties(&request, &actual);
    }

private:
    MediaType m_type;
};

// A mixer: a control input, more inputs, one output.
class Mixer : public BaseFilter {
public:
    Mixer(const CLSID& clsid, const GUID& controlSub, std::vector<MediaType> others, MediaType output)
        : BaseFilter(clsid, u"Mixer stand-in") {
        m_inputs.push_back(std::make_unique<StandInInput>(
            *this, u"Control", std::vector{MediaType(MEDIATYPE_KelMix, controlSub)}));
        // The control pin was added first and has index 0; these three take 1 to 3, each with its
        // own copy of the patterns, which leaves index 4 to the output.
        for (std::size_t i = 0; i < 3; ++i)
            m_inputs.push_back(std::make_unique<StandInInput>(*this, u"In", others));
        m_output = std::make_unique<StandInOutput>(*this, std::move(output));
    }
    int GetPinCount() override { return static_cast<int>(m_inputs.size()) + 1; }
    // An index equal to the number of inputs means the output; a negative or larger one gives
    // null. The mixer goes on owning the pin it returns.
    BasePin* GetPin(int index) override {
        if (index >= 0 && index < static_cast<int>(m_inputs.size()))
            return m_inputs[static_cast<std::size_t>(index)].get();
        return index == static_cast<int>(m_inputs.size()) ? m_output.get() : nullptr;
    }

private:
    // Filled in the constructor and not changed afterwards, so indexes and pointers from GetPin
    // hold for as long as the mixer lives.
    std::vector<std::unique_ptr<StandInInput>> m_inputs;
    std::unique_ptr<StandInOutput> m_output;
};

class VideoMixer : public Mixer {
public:
    VideoMixer()
        : Mixer(CLSID_KELVideoMixer, MEDIASUBTYPE_KelVideoMix,
                {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_ARGB32)},
                MediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32)) {}
};

// The further inputs name audio with the subtype left at GUID_NULL, while the output is held to
// PCM.
class AudioMixer : public Mixer {
public:
    AudioMixer()
        : Mixer(CLSID_KELAudioMixer, MEDIASUBTYPE_KelAudioMix, {MediaType(MEDIATYPE_Audio, GUID_NULL)},
                MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)) {}
};

// With the ids as template arguments, each instantiation is a class of its own whose constructor
// takes no arguments, which is how kTemplates creates it. They are passed by reference, so they
// have to be constants with static storage.
template <const CLSID& clsid, const GUID& major, const GUID& sub>
class Capture : public CaptureSink {
public:
    Capture() : CaptureSink(Keep::CountOnly, MediaType(major, sub), clsid) {}
};

// Implements puts IKELSynthInfo beside the interfaces of CaptureSink. The answers are fixed and do
// not depend on the samples received.
class SynthFilter : public kel::com::Implements<CaptureSink, IKELSynthInfo> {
public:
    SynthFilter()
        : Implements(Keep::CountOnly, MediaType(MEDIATYPE_KelSynth, GUID_NULL), CLSID_KELSynthFilter) {}
    // The string is allocated anew for each call and belongs to the caller, who has to free it.
    HRESULT getSynthVersion(BSTR* version) override {
        if (version == nullptr) return E_POINTER;
        *version = kel::com::SysAllocString(u"Stand-in synth 1.0");
        return S_OK;
    }
    HRESULT getSamplingRate(kel::com::ULONG* rate) override {
        *rate = 44100;
        return S_OK;
    }
    HRESULT getMaximumVoices(kel::com::UINT* voices) override {
        *voices = 72;
        return S_OK;
    }
};

class OutputSink : public CaptureSink {
public:
    // The type given to the base is empty because CheckMediaType is overridden to decide by major
    // type alone.
    OutputSink() : CaptureSink(Keep::CountOnly, MediaType(), keltest::CLSID_StandInOutputSink) {}
    HRESULT CheckMediaType(const MediaType& type) override {
        return type.majortype == MEDIATYPE_Video || type.majortype == MEDIATYPE_Audio
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
};

// Shared by MockSynth, which appends, and MockSynthLog, which copies and clears. Lines of several
// synths go into one list with nothing to tell the instances apart.
struct SynthLog {
    std::mutex mutex;
    std::vector<std::string> lines;
};
// The static is made on first use, even when several threads ask at once, and outlives the synth
// objects, so the log can be read after a synth is released.
SynthLog& synthLog() {
    static SynthLog log;
    return log;
}

// An unset or empty variable gives the fallback. Text that does not begin with a number gives 0
// and not the fallback, because that is what strtoul returns without digits.
unsigned envNumber(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                            : fallback;
}

// Turns calls into log lines, with the number of synthesized frames as the clock. m_sounding and
// m_frames are outside the log's mutex, so calls to one instance must not overlap.
class MockSynth : public kel::com::ComObject<kel::synth::com::IKELSynth, kel::synth::com::IKELSynthMIDIEvents,
                                             kel::synth::com::IKELHybridSynth> {
public:
    using UCHAR = kel::synth::com::UCHAR;
    HRESULT getSynthVersion(BSTR* version) override {
        *version = kel::com::SysAllocString(u"Mock synth 0.1");
        return S_OK;
    }
    HRESULT getSamplingRate(kel::com::ULONG* rate) override {
        *rate = m_rate;
        return S_OK;
    }
    HRESULT getSamplesPerFrame(kel::com::UINT* frame) override {
        *frame = m_frame;
        return S_OK;
    }
    HRESULT getMaximumVoices(kel::com::UINT* voices) override {
        *voices = 72;
        return S_OK;
    }
    HRESULT reset() override {
        // Only the held keys are forgotten; the frame counter runs on, so numbers in the log do
        // not fall back after a reset.
        m_sounding.clear();
        return add("reset", {});
    }
    HRESULT synthesize(kel::com::LONG* pcm, kel::com::UINT) override {
        // Writes 2 * m_frame values whatever count is passed, 160 with the default frame of 80,
        // and pcm has to hold them. Each value is 32000 while at least one key is held and 0
        // otherwise, which tells sound from silence.
        for (unsigned i = 0; i < 2 * m_frame; ++i) pcm[i] = m_sounding.empty() ? 0 : 1000 * 32;
        ++m_frames;
        return S_OK;
    }
    HRESULT doMasterVolume(UCHAR v) override { return add("vol", {v}); }
    HRESULT doMasterBalance(UCHAR v) override { return add("bal", {v}); }
    HRESULT doMasterCoarseTune(UCHAR v) override { return add("tune", {v}); }
    HRESULT doProgramChange(UCHAR c, UCHAR p) override { return add("prog", {c, p}); }
    // Bank 0 is accepted but leaves no line, so its absence from the log does not mean that the
    // call was not made.
    HRESULT doChangeBank(UCHAR c, UCHAR b) override { return b == 0 ? S_OK : add("bank", {c, b}); }
    HRESULT doChangeVolume(UCHAR c, UCHAR v) override { return add("chvol", {c, v}); }
    HRESULT doChangePanpot(UCHAR c, UCHAR p) override { return add("pan", {c, p}); }
    HRESULT doPitchBend(UCHAR c, UCHAR b) override { return add("bend", {c, b}); }
    HRESULT doPitchBend2(UCHAR c, UCHAR m, UCHAR l) override { return add("bend2", {c, m, l}); }
    HRESULT doPitchBendRange(UCHAR c, UCHAR r) override { return add("range", {c, r}); }
    HRESULT doNoteOn(UCHAR c, UCHAR k, UCHAR v) override {
        // Both arguments go into one number: c 1 and k 60 give 316. A set holds a repeated key
        // once, so a single note-off ends it however often it was struck.
        m_sounding.insert(c << 8 | k);
        return add("on", {c, k, v});
    }
    HRESULT doNoteOff(UCHAR c, UCHAR k) override {
        m_sounding.erase(c << 8 | k);
        return add("off", {c, k});
    }
    HRESULT setPolyphonyMode(UCHAR mode) override { return add("poly", {mode}); }
    HRESULT getPolyphonyMode(UCHAR* mode) override {
        *mode = 0;
        return S_OK;
    }

private:
    // After three calls of synthesize, doNoteOn(0, 60, 100) logs "f3 on 0 60 100". Taking the
    // arguments as int makes to_string print them as numbers. The line is built before the lock,
    // which covers the append only.
    HRESULT add(const char* name, std::initializer_list<int> args) {
        std::string line = "f" + std::to_string(m_frames) + " " + name;
        for (int a : args) line += " " + std::to_string(a);
        std::lock_guard lock(synthLog().mutex);
        synthLog().lines.push_back(line);
        return S_OK;
    }

    // Read when the object is created, so a test has to set both variables before that; later
    // changes reach new instances only.
    unsigned m_rate = envNumber("KEL_MOCK_SYNTH_RATE", 8000);
    unsigned m_frame = envNumber("KEL_MOCK_SYNTH_FRAME", 80);
    std::set<int> m_sounding;
    long m_frames = 0;
};

class MockSynthLog : public kel::com::ComObject<keltest::IMockSynthLog> {
public:
    void read(std::vector<std::string>* log) override {
        std::lock_guard lock(synthLog().mutex);
        *log = synthLog().lines;
    }
    // Empties the shared list but does not touch any live synth, whose next line carries on with
    // its own frame number.
    void clear() override {
        std::lock_guard lock(synthLog().mutex);
        synthLog().lines.clear();
    }
};

// Data for registration only: OutputSink itself also accepts other subtypes of video and audio.
constexpr PinTypes kOutputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
                                     {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
// The 2 is the length of kOutputTypes and has to change with it.
constexpr PinSetup kOutputSinkPins[] = {{u"Input", 1, 0, 0, 0, nullptr, 2, kOutputTypes}};
// Preferred merit ranks above normal merit, so a graph searching for a filter to take a mixer's
// output tries this sink earlier.
constexpr FilterSetup kOutputSink{&keltest::CLSID_StandInOutputSink, u"Output sink", MERIT_PREFERRED, 1,
                                  kOutputSinkPins};

// The text render filter: keeps every timed-text sample with its bytes.
class TimedTextSink : public CaptureSink {
public:
    TimedTextSink()
        : CaptureSink(Keep::Bytes, MediaType(MEDIATYPE_KelText, MEDIASUBTYPE_KelTimedText),
                      keltest::CLSID_GlyphTextRender) {}
};

constexpr PinTypes kTimedTextTypes[] = {{&MEDIATYPE_KelText, &MEDIASUBTYPE_KelTimedText}};
constexpr PinSetup kTimedTextPins[] = {{u"Input", 1, 0, 0, 0, nullptr, 1, kTimedTextTypes}};
constexpr FilterSetup kTimedTextSink{&keltest::CLSID_GlyphTextRender, u"Text render", MERIT_NORMAL, 1,
                                     kTimedTextPins};

// Ties each class id to the function that creates its class and, in two entries, to filter data
// for registration. In a Capture entry the class id stands twice, as the key and as a template
// argument, and both have to agree. Creation, registration and removal all read this table, so a
// new class needs an entry here and nothing in the functions below.
constexpr FilterTemplate kTemplates[] = {
    {u"File source", &CLSID_AsyncReader, &kel::com::createInstance<FileSource>, nullptr},
    {u"Video mixer", &CLSID_KELVideoMixer, &kel::com::createInstance<VideoMixer>, nullptr},
    {u"Audio mixer", &CLSID_KELAudioMixer, &kel::com::createInstance<AudioMixer>, nullptr},
    {u"Text decoder", &CLSID_KELTextDecoder,
     &kel::com::createInstance<Capture<CLSID_KELTextDecoder, MEDIATYPE_KelText, MEDIASUBTYPE_KelTextEvents>>,
     nullptr},
    {u"Image decoder", &CLSID_KELImageDecoder,
     &kel::com::createInstance<Capture<CLSID_KELImageDecoder, MEDIATYPE_Video, MEDIASUBTYPE_KelImage>>,
     nullptr},
    {u"Animation filter", &CLSID_KELAnimationFilter,
     &kel::com::createInstance<Capture<CLSID_KELAnimationFilter, MEDIATYPE_Video, MEDIASUBTYPE_KelAnimation>>,
     nullptr},
    {u"Synth filter", &CLSID_KELSynthFilter, &kel::com::createInstance<SynthFilter>, nullptr},
    {u"Text render", &keltest::CLSID_GlyphTextRender, &kel::com::createInstance<TimedTextSink>,
     &kTimedTextSink},
    {u"Output sink", &keltest::CLSID_StandInOutputSink, &kel::com::createInstance<OutputSink>, &kOutputSink},
    {u"Mock synthesizer", &CLSID_Tonalis44, &kel::com::createInstance<MockSynth>, nullptr},
    {u"Mock synthesizer log", &keltest::CLSID_MockSynthLog, &kel::com::createInstance<MockSynthLog>, nullptr},
};

}  // namespace

HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept {
    return getTemplateClassObject(kTemplates, clsid, iid, object);
}

HRESULT DllCanUnloadNow() noexcept {
    return kel::com::moduleCanUnloadNow();
}

HRESULT DllRegisterServer() noexcept {
    return registerTemplates(kTemplates);
}

HRESULT DllUnregisterServer() noexcept {
    return unregisterTemplates(kTemplates);
}
