#include "PcmGrabber.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <set>

#include "GraphWork.h"
#include "base/LargePages.h"
#include "base/TextConversion.h"
#include "graph/AsyncReader.h"
#include "graph/DynamicGraph.h"
#include "graph/Enumerate.h"
#include "graph/FormatBlocks.h"
#include "graph/GraphHelpers.h"
#include "graph/Guids.h"
#include "graph/Seeking.h"
#include "graph/filters/Ids.h"
#include "kelfilters/KelFilterIds.h"

namespace kel::tone {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::filters;
using kel::com::ComPtr;

namespace {

// Content this long is taken for endless (the Kel parser's figure for endless loops).
constexpr LONGLONG kGrabberEndlessDuration = LONGLONG{1} << 62;
// The first reservation is capped; longer content grows the buffer as it arrives.
constexpr std::uint64_t kMaxReservation = std::uint64_t{256} << 20;

// Every filter upstream of the filter (itself included), along all of its input pins.
void collectUpstream(IBaseFilter* filter, std::set<IBaseFilter*>& seen) {
    if (!seen.insert(filter).second) return;
    for (auto& pin : pinsOf(filter)) {
        PIN_DIRECTION direction{};
        if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) continue;
        IPin* rawPeer = nullptr;
        IBaseFilter* rawFilter = nullptr;
        if (FAILED(GetPeerPinAndFilter(pin.get(), &rawPeer, &rawFilter))) continue;
        ComPtr<IPin> peer = ComPtr<IPin>::adopt(rawPeer);
        ComPtr<IBaseFilter> upstream = ComPtr<IBaseFilter>::adopt(rawFilter);
        collectUpstream(upstream.get(), seen);
    }
}

// The graph's duration; E_FAIL when it is unknown, 0 or endless.
HRESULT graphDuration(IGraphBuilder* graph, LONGLONG* duration) {
    ComPtr<IMediaSeeking> seeking;
    if (FAILED(ComPtr<IGraphBuilder>(graph).queryInterface(seeking)) ||
        FAILED(seeking->GetDuration(duration)) || *duration <= 0 || *duration >= kGrabberEndlessDuration)
        return E_FAIL;
    return S_OK;
}

}  // namespace

PcmGrabber::~PcmGrabber() {
    teardown();
}

HRESULT PcmGrabber::QueryInterface(const kel::com::IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == ISampleGrabberCB::kIid || iid == kel::com::IUnknown::kIid) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT PcmGrabber::SampleCB(double, IMediaSample*) {
    return S_OK;
}

HRESULT PcmGrabber::BufferCB(double, BYTE* buffer, kel::com::LONG length) {
    if (buffer == nullptr || length <= 0) return S_OK;
    // The sink is called under the lock: it only writes out what it is given and never calls
    // back into the grabber.
    std::lock_guard lock(m_mutex);
    if (m_sink != nullptr) {
        if (FAILED(m_sinkResult)) return m_sinkResult;
        m_sinkResult = m_sink->OnPcm(reinterpret_cast<const I1*>(buffer), static_cast<UI4>(length));
        if (SUCCEEDED(m_sinkResult)) m_delivered += static_cast<std::uint64_t>(length);
        return m_sinkResult;
    }
    try {
        m_pcm.insert(m_pcm.end(), buffer, buffer + length);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT PcmGrabber::setup(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> wanted,
                          GrabSource source) {
    teardown();
    const auto format =
        readWaveFormatEx(wanted.first(std::min<std::size_t>(wanted.size(), kWaveFormatExSize)));
    if (!format) return E_FAIL;
    // The grabber takes plain PCM: the header alone, without extra bytes.
    WaveFormatEx pcm = *format;
    pcm.cbSize = 0;
    pcm.extra.clear();
    m_wanted = writeWaveFormatEx(pcm);
    m_frameBytes = std::uint64_t{pcm.wBitsPerSample / 8u} * pcm.nChannels;
    m_bytesPerSecond = std::uint64_t{pcm.nSamplesPerSec} * m_frameBytes;
    try {
        m_file = kel::base::TempFile::create("cmp", source == GrabSource::KelMixer ? ".jiv" : ".tmp");
        m_file->write(bytes);
        m_file->close();
    } catch (const std::exception&) {
        m_file.reset();
        return E_FAIL;
    }
    const HRESULT hr = source == GrabSource::KelMixer ? buildKelMixer() : buildFileSource();
    if (FAILED(hr)) {
        teardown();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT PcmGrabber::addGrabberBehind(IBaseFilter* upstream) {
    // The decoders take any output rate (the stream may turn out to differ from its
    // header), so the conversion to the wanted PCM is the converter's, always present: it
    // takes the decoded stream as it is and gives the grabber exactly the wanted type.
    ComPtr<IBaseFilter> converter;
    if (FAILED(AddFilterByCLSID(m_graph.get(), CLSID_PcmConverter, u"PCM Converter", converter.put())) ||
        FAILED(ConnectFilters(m_graph.get(), upstream, converter.get())))
        return E_FAIL;
    ComPtr<IBaseFilter> grabber;
    ComPtr<IBaseFilter> sink;
    if (FAILED(AddFilterByCLSID(m_graph.get(), CLSID_SampleGrabber, u"Sample Grabber", grabber.put())) ||
        FAILED(grabber.queryInterface(m_grabber)))
        return E_FAIL;
    MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    type.formattype = FORMAT_WaveFormatEx;
    type.setFormat(m_wanted);
    if (FAILED(m_grabber->SetMediaType(&type)) || FAILED(m_grabber->SetBufferSamples(0)) ||
        FAILED(m_grabber->SetOneShot(0)))
        return E_FAIL;
    if (FAILED(ConnectFilters(m_graph.get(), converter.get(), grabber.get()))) return E_FAIL;
    if (FAILED(AddFilterByCLSID(m_graph.get(), CLSID_NullRenderer, u"Null Renderer", sink.put())) ||
        FAILED(ConnectFilters(m_graph.get(), grabber.get(), sink.get())))
        return E_FAIL;
    // No clock: the graph runs as fast as its filters.
    ComPtr<IMediaFilter> timing;
    if (FAILED(m_graph.queryInterface(timing)) || FAILED(timing->SetSyncSource(nullptr))) return E_FAIL;
    return S_OK;
}

HRESULT PcmGrabber::buildFileSource() {
    if (FAILED(CreateFilterGraph(m_graph.put(), nullptr, m_control.put(), m_events.put()))) return E_FAIL;
    ComPtr<IBaseFilter> source;
    if (FAILED(AddFilterByCLSID(m_graph.get(), CLSID_AsyncFileSource, u"Source", source.put())))
        return E_FAIL;
    ComPtr<IFileSourceFilter> file;
    if (FAILED(source.queryInterface(file))) return E_FAIL;
    try {
        if (FAILED(file->Load(utf8ToUtf16(m_file->path().string()).c_str(), nullptr))) return E_FAIL;
    } catch (const std::exception&) {
        return E_FAIL;
    }
    return addGrabberBehind(source.get());
}

HRESULT PcmGrabber::buildKelMixer() {
    if (FAILED(CreateFilterGraph(m_graph.put(), nullptr, m_control.put(), m_events.put()))) return E_FAIL;
    try {
        if (FAILED(m_graph->RenderFile(utf8ToUtf16(m_file->path().string()).c_str(), nullptr))) return E_FAIL;
    } catch (const std::exception&) {
        return E_FAIL;
    }
    // Read while the whole graph stands: the mixer's own output does not seek.
    if (FAILED(graphDuration(m_graph.get(), &m_duration))) return E_FAIL;
    // The mixer by its class: the first filter without outputs may be the music's renderer.
    ComPtr<IBaseFilter> mixer;
    for (auto& filter : filtersOf(m_graph.get())) {
        CLSID clsid{};
        if (SUCCEEDED(filter->GetClassID(&clsid)) && clsid == kel::filters::CLSID_KELAudioMixer) {
            mixer = filter;
            break;
        }
    }
    if (!mixer) return E_FAIL;
    ComPtr<IPin> mixerOut;
    if (FAILED(FindPinByDirection(mixer.get(), PINDIR_OUTPUT, mixerOut.put()))) return E_FAIL;
    ComPtr<IBaseFilter> first;
    ComPtr<IBaseFilter> last;
    if (FAILED(FindChainEnds(mixerOut.get(), first.put(), last.put()))) return E_FAIL;
    ComPtr<IFilterChain> chain;
    if (first && SUCCEEDED(m_graph.queryInterface(chain))) chain->RemoveChain(first.get(), last.get());
    ComPtr<IPin> peer;
    if (SUCCEEDED(mixerOut->ConnectedTo(peer.put())) && peer) {
        m_graph->Disconnect(peer.get());
        m_graph->Disconnect(mixerOut.get());
    }
    // The parser's other branches (music, pictures, lights) go: a decode neither plays
    // them nor waits for their sinks.
    std::set<IBaseFilter*> keep;
    collectUpstream(mixer.get(), keep);
    for (auto& filter : filtersOf(m_graph.get())) {
        if (keep.count(filter.get()) == 0) m_graph->RemoveFilter(filter.get());
    }
    return addGrabberBehind(mixer.get());
}

HRESULT PcmGrabber::collect(std::vector<std::uint8_t>& pcm) {
    pcm.clear();
    if (!m_graph || !m_grabber || !m_control || !m_events) return E_FAIL;
    LONGLONG duration = m_duration;
    if (duration == 0 && FAILED(graphDuration(m_graph.get(), &duration))) return E_FAIL;
    {
        // The duration sizes the first reservation only: whatever the graph delivers is kept.
        // A second more than the duration: a decoder's priming or a rounded duration must not
        // make the whole buffer move (and, for a moment, be held twice) near its end.
        const std::uint64_t bytes =
            std::min(bytesFor(duration + LONGLONG{10'000'000}) + m_frameBytes, kMaxReservation);
        std::lock_guard lock(m_mutex);
        m_pcm.clear();
        m_pcm.reserve(static_cast<std::size_t>(bytes));
        // Minutes of PCM fill the buffer page by page.
        adviseLargePages(m_pcm.data(), m_pcm.capacity());
    }
    if (FAILED(runToEnd())) return E_FAIL;
    std::lock_guard lock(m_mutex);
    if (m_pcm.empty()) return E_FAIL;
    // Silence up to the duration where the graph delivered less (the mixer stops at its last
    // wave packet); more is kept.
    const std::uint64_t whole = bytesFor(duration);
    if (m_pcm.size() < whole) {
        try {
            if (whole > m_pcm.max_size()) return E_FAIL;
            m_pcm.resize(static_cast<std::size_t>(whole), 0);
        } catch (const std::exception&) {
            return E_FAIL;
        }
    }
    pcm.swap(m_pcm);
    return S_OK;
}

std::uint64_t PcmGrabber::bytesFor(LONGLONG duration) const {
    if (duration <= 0 || m_frameBytes == 0) return 0;
    // Whole milliseconds of whole frames, rounded down, without overflow.
    const std::uint64_t ms = static_cast<std::uint64_t>(duration) / 10'000;
    std::uint64_t bytes = 0, rest = 0;
    if (__builtin_mul_overflow(ms / 1000, m_bytesPerSecond, &bytes) ||
        __builtin_mul_overflow(ms % 1000, m_bytesPerSecond, &rest) ||
        __builtin_add_overflow(bytes, rest / 1000, &bytes))
        return std::numeric_limits<std::uint64_t>::max() / m_frameBytes * m_frameBytes;
    return bytes / m_frameBytes * m_frameBytes;
}

HRESULT PcmGrabber::stream(IPcmSink* sink) {
    if (sink == nullptr) return E_POINTER;
    if (!m_graph || !m_grabber || !m_control || !m_events) return E_FAIL;
    LONGLONG duration = m_duration;
    if (duration == 0 && FAILED(graphDuration(m_graph.get(), &duration))) return E_FAIL;
    {
        std::lock_guard lock(m_mutex);
        m_sink = sink;
        m_sinkResult = S_OK;
        m_delivered = 0;
    }
    const HRESULT result = runToEnd();
    std::lock_guard lock(m_mutex);
    m_sink = nullptr;
    if (FAILED(m_sinkResult)) return m_sinkResult;
    if (FAILED(result) || m_delivered == 0) return E_FAIL;
    // Silence up to the duration, as a whole decode has it.
    static const std::vector<std::uint8_t> kSilence(std::size_t{1} << 16, 0);
    for (std::uint64_t left = bytesFor(duration) - std::min(bytesFor(duration), m_delivered); left > 0;) {
        const auto n = static_cast<UI4>(std::min<std::uint64_t>(left, kSilence.size()));
        const HRESULT hr = sink->OnPcm(reinterpret_cast<const I1*>(kSilence.data()), n);
        if (FAILED(hr)) return hr;
        left -= n;
    }
    return S_OK;
}

HRESULT PcmGrabber::runToEnd() {
    if (FAILED(m_grabber->SetCallback(this, 1))) return E_FAIL;
    const HRESULT result = runGraphToEnd(m_control.get(), m_events.get());
    m_control->Stop();
    m_grabber->SetCallback(nullptr, 1);
    return FAILED(result) ? E_FAIL : S_OK;
}

void PcmGrabber::teardown() {
    if (m_control) m_control->Stop();
    if (m_grabber) m_grabber->SetCallback(nullptr, 1);
    if (m_graph) {
        // The filters hold the graph; taking them out ends the cycle.
        for (auto& filter : filtersOf(m_graph.get())) m_graph->RemoveFilter(filter.get());
    }
    m_grabber = nullptr;
    m_events = nullptr;
    m_control = nullptr;
    m_graph = nullptr;
    m_duration = 0;
    m_file.reset();
}

}  // namespace kel::tone
