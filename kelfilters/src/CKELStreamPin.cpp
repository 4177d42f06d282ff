/*
 * Feeds samples from an event scheduler to a downstream filter, and for three pin kinds also
 * builds that downstream part of the graph. A pin is constructed, then given its type by InitType;
 * connection accepts just that type. While streaming, FillBuffer takes the scheduler's next sample
 * and StampSample shifts it by the seek start. Render inserts a mixer or the LED/vibration sink,
 * and rendering a mixer makes the parser create further pins that are connected in turn. Backout
 * undoes the pin's own connection.
 */
#include "CKELStreamPin.h"

#include "CKELFileParser.h"
#include "CKELLedVibSink.h"
#include "CKELStreamPinKinds.h"
#include "StreamPinSupport.h"
#include "com/Activation.h"
#include "graph/BaseFilter.h"
#include "graph/GraphHelpers.h"
#include "graph/Guids.h"

namespace kel::filters {

using kel::schedule::CKELEventScheduler;

using namespace kel::base;
using namespace kel::graph;
using namespace kel::model;
using kel::com::ComPtr;

CKELStreamPin::CKELStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind, std::u16string name,
                             kel::com::LONG bufferSize, std::unique_ptr<CKELEventScheduler> scheduler)
    : SourceStream(parser, std::move(name)),
      m_parser(parser),
      m_kind(kind),
      m_bufferSize(bufferSize),
      m_scheduler(std::move(scheduler)) {}

// A worker thread that still exists is ended first, because it fills samples from m_scheduler and
// watches m_flushing, which are about to be destroyed.
CKELStreamPin::~CKELStreamPin() {
    if (threadExists()) {
        Exit();
        close();
    }
}

HRESULT CKELStreamPin::NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    // The other kinds do not offer IStreamBuilder, as Render could only answer E_NOTIMPL for them.
    if (iid == IStreamBuilder::kIid &&
        (m_kind == KEL_PIN_VIDEO_MIXER || m_kind == KEL_PIN_AUDIO_MIXER || m_kind == KEL_PIN_LEDVIB)) {
        *object = static_cast<IStreamBuilder*>(this);
        AddRef();
        return S_OK;
    }
    return SourceStream::NonDelegatingQueryInterface(iid, object);
}

void CKELStreamPin::SetType(bool has, const MediaType& type) {
    m_hasType = has;
    m_mediaType = type;
    // Advancing the version marks the pin's list of types as changed.
    incrementTypeVersion();
}

HRESULT CKELStreamPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    if (!m_hasType) return E_UNEXPECTED;
    *type = m_mediaType;
    return S_OK;
}

// The match is exact, so a reconnection with a new type succeeds only after SetType has stored
// that type.
HRESULT CKELStreamPin::CheckMediaType(const MediaType& type) {
    return m_hasType && type == m_mediaType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELStreamPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) {
    // Asks for a single buffer of the pin's fixed size; the peer's requested properties are not
    // consulted.
    return RequestExactBuffers(allocator, 1, m_bufferSize);
}

HRESULT CKELStreamPin::CompleteConnect(IPin* receivePin) {
    if (HRESULT hr = SourceStream::CompleteConnect(receivePin); FAILED(hr)) return hr;
    m_parser.OnMixerPinConnected(m_kind);
    return S_OK;
}

HRESULT CKELStreamPin::Inactive() {
    HRESULT hr = SourceStream::Inactive();
    // Rewound after the base has gone inactive, so the next activation begins with the first event
    // again.
    if (m_scheduler) m_scheduler->Reset();
    return hr;
}

HRESULT CKELStreamPin::DeliverBeginFlushAndSignal() {
    // The event is set before downstream hears of the flush, so the loop stops delivering first.
    // An unconnected pin still changes the event and reports S_OK.
    m_flushing.set();
    return isConnected() ? DeliverBeginFlush() : S_OK;
}

HRESULT CKELStreamPin::DeliverEndFlushAndReset() {
    m_flushing.reset();
    return isConnected() ? DeliverEndFlush() : S_OK;
}

// The scheduler goes back to the beginning, not to the start position: earlier events are produced
// again and StampSample marks them as preroll.
void CKELStreamPin::SeekTo(REFERENCE_TIME start) {
    if (m_scheduler) m_scheduler->Reset();
    m_seekStart = start;
}

HRESULT CKELStreamPin::StampSample(IMediaSample* sample) {
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT hr = sample->GetTime(&start, &stop);
    // A sample without times passes through unchanged.
    if (FAILED(hr)) return S_OK;
    // With a seek start of 500, a sample at 300 to 400 becomes preroll at -200 to -100, and one at
    // 700 to 800 becomes 200 to 300. The comparison must come before the subtraction.
    if (start < m_seekStart) sample->SetPreroll(1);
    start -= m_seekStart;
    stop -= m_seekStart;
    sample->SetTime(&start, &stop);
    return S_OK;
}

HRESULT CKELStreamPin::FillPlain(IMediaSample* sample) {
    if (!m_scheduler) return S_FALSE;
    SampleAdapter adapter(sample);
    // Any scheduler result other than S_OK, failures included, is reported as S_FALSE.
    if (m_scheduler->FillSample(adapter) != S_OK) return S_FALSE;
    return StampSample(sample);
}

HRESULT CKELStreamPin::FillBuffer(IMediaSample* sample) {
    return FillPlain(sample);
}

HRESULT CKELStreamPin::RebuildForScreenSize() {
    MediaType type;
    if (!BuildMediaType(type)) return E_FAIL;
    // The type is stored before the reconnection because CheckMediaType compares against the
    // stored one.
    SetType(true, type);
    ComPtr<IPin> peer{connected()};
    // An unconnected pin keeps the new type.
    if (!peer) return S_OK;
    if (peer->QueryAccept(&type) != S_OK) return E_FAIL;
    ComPtr<IFilterGraph2> graph;
    if (m_filter.graph() == nullptr ||
        FAILED(m_filter.graph()->QueryInterface(IFilterGraph2::kIid, graph.putVoid())))
        return E_FAIL;
    return FAILED(graph->ReconnectEx(this, &type)) ? E_FAIL : S_OK;
}

// Builds the mixer branch in order: add the filter, join this pin to it, render its output, then
// attach the pins that the mixer needs as further inputs. From the moment the mixer is in the
// graph, a failing step removes it again.
HRESULT CKELStreamPin::RenderMixer(const GUID& clsid, const char16_t* name, IGraphBuilder* graph) {
    m_parser.SetMixerRenderInProgress();
    ComPtr<IBaseFilter> mixer;
    if (HRESULT hr = kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                                IBaseFilter::kIid, mixer.putVoid());
        FAILED(hr))
        return hr;
    if (HRESULT hr = graph->AddFilter(mixer.get(), name); FAILED(hr)) return hr;
    auto fail = [&](HRESULT hr) {
        graph->RemoveFilter(mixer.get());
        return hr;
    };
    ComPtr<IPin> input;
    if (HRESULT hr = GetUnconnectedPin(mixer.get(), PINDIR_INPUT, input.put()); FAILED(hr)) return fail(hr);
    if (HRESULT hr = graph->ConnectDirect(this, input.get(), nullptr); FAILED(hr)) return fail(hr);
    ComPtr<IPin> output;
    if (HRESULT hr = GetUnconnectedPin(mixer.get(), PINDIR_OUTPUT, output.put()); FAILED(hr)) return fail(hr);
    if (HRESULT hr = graph->Render(output.get()); FAILED(hr)) return fail(hr);
    if (m_kind == KEL_PIN_VIDEO_MIXER) {
        // These pins go through the graph's Render, which chooses their downstream filters itself,
        // unlike the direct connection made above.
        for (CKELStreamPin* pin : m_parser.CreateVisualPins())
            if (HRESULT hr = graph->Render(pin); FAILED(hr)) return fail(hr);
    } else {
        const std::vector<CKELStreamPin*> wave = m_parser.CreateWavePins();
        if (!wave.empty()) {
            ComPtr<IPin> next;
            // The mixer's first input is taken by this pin, so the search yields a different one.
            // Connect, unlike ConnectDirect, may insert intermediate filters such as a decoder.
            if (HRESULT hr = GetUnconnectedPin(mixer.get(), PINDIR_INPUT, next.put()); FAILED(hr))
                return fail(hr);
            if (HRESULT hr = graph->Connect(wave.back(), next.get()); FAILED(hr)) return fail(hr);
        }
    }
    return S_OK;
}

HRESULT CKELStreamPin::RenderLedVib(IGraphBuilder* graph) {
    ComPtr<IKELCallback> callback = m_parser.callback();
    HRESULT hr = S_OK;
    ComPtr<CKELLedVibSink> sink;
    try {
        // The callback must be set before this pin is rendered; without one, create reports
        // E_POINTER and nothing is added to the graph.
        sink = CKELLedVibSink::create(callback.get(), &hr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    // The pin keeps its own reference to the sink until Backout or a failed step releases it.
    m_sink = ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(sink.get()));
    auto fail = [&](HRESULT failure) {
        graph->RemoveFilter(m_sink.get());
        m_sink.reset();
        return failure;
    };
    if (HRESULT added = graph->AddFilter(m_sink.get(), nullptr); FAILED(added)) return fail(added);
    ComPtr<IPin> input;
    if (HRESULT found = GetUnconnectedPin(m_sink.get(), PINDIR_INPUT, input.put()); FAILED(found))
        return fail(found);
    if (HRESULT connected = graph->ConnectDirect(this, input.get(), nullptr); FAILED(connected))
        return fail(connected);
    return S_OK;
}

HRESULT CKELStreamPin::Render(IPin* output, IGraphBuilder* graph) {
    if (output == nullptr || graph == nullptr) return E_POINTER;
    switch (m_kind) {
        case KEL_PIN_VIDEO_MIXER:
            return RenderMixer(CLSID_KELVideoMixer, u"Video Mixer", graph);
        case KEL_PIN_AUDIO_MIXER:
            return RenderMixer(CLSID_KELAudioMixer, u"Audio Mixer", graph);
        case KEL_PIN_LEDVIB:
            return RenderLedVib(graph);
        default:
            return E_NOTIMPL;
    }
}

HRESULT CKELStreamPin::Backout(IPin* output, IGraphBuilder* graph) {
    if (output == nullptr || graph == nullptr) return E_POINTER;
    ComPtr<IPin> peer{connected()};
    if (!peer) return S_OK;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) return E_FAIL;
    // QueryPinInfo hands its caller a reference to the filter, so it is adopted rather than
    // counted again.
    ComPtr<IBaseFilter> peerFilter = ComPtr<IBaseFilter>::adopt(info.pFilter);
    // Disconnect clears one end of a connection, so both pins are told before the peer's filter
    // leaves the graph.
    peer->Disconnect();
    Disconnect();
    if (peerFilter) graph->RemoveFilter(peerFilter.get());
    if (m_kind == KEL_PIN_LEDVIB) m_sink.reset();
    return S_OK;
}

// The three factories are tried in turn, each giving null for a foreign kind. InitType has to wait
// until construction is over, because BuildMediaType is virtual and the base constructor could not
// reach the derived version.
std::unique_ptr<CKELStreamPin> createStreamPin(CKELFileParser& parser, KEL_PIN_KIND kind) {
    std::unique_ptr<CKELStreamPin> pin = createVisualStreamPin(parser, kind);
    if (!pin) pin = createEventStreamPin(parser, kind);
    if (!pin) pin = createWaveStreamPin(parser, kind);
    if (pin) pin->InitType();
    return pin;
}

}  // namespace kel::filters
