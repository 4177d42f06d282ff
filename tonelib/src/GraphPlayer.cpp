#include "GraphPlayer.h"

#include <exception>

#include "GraphWork.h"
#include "base/TextConversion.h"
#include "graph/Enumerate.h"
#include "graph/GraphHelpers.h"
#include "graph/Seeking.h"
#include "graph/SystemClock.h"

namespace kel::tone {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

GraphPlayer::~GraphPlayer() {
    close();
}

HRESULT GraphPlayer::open(std::span<const std::uint8_t> bytes, PlaybackSink* sink) {
    close();
    try {
        m_file = TempFile::create("cmp", ".tmp");
        m_file->write(bytes);
        m_file->close();
    } catch (const std::exception&) {
        m_file.reset();
        return E_FAIL;
    }
    bool built = SUCCEEDED(CreateFilterGraph(m_graph.put(), nullptr, m_control.put(), m_events.put()));
    try {
        built =
            built && SUCCEEDED(m_graph->RenderFile(utf8ToUtf16(m_file->path().string()).c_str(), nullptr));
    } catch (const std::exception&) {
        built = false;
    }
    if (!built) {
        close();
        return E_FAIL;
    }
    m_sink = sink;
    if (m_sink != nullptr) {
        try {
            m_stop = std::make_unique<Event>(ResetMode::Manual);
            m_thread = std::thread(&GraphPlayer::watch, this);
        } catch (const std::exception&) {
            close();
            return E_FAIL;
        }
    }
    return S_OK;
}

namespace {

// Content this long is taken for endless (the Kel parser's figure for endless loops).
constexpr LONGLONG kEndlessDuration = LONGLONG{1} << 62;
constexpr REFERENCE_TIME kSecond = 10'000'000;

// A one-shot advise of the machine's clock one second after the content's end, counted from
// when it is set; the event stays unset when the duration is unknown or endless.
class EndTimer {
public:
    explicit EndTimer(IGraphBuilder* graph) : m_event(ResetMode::Manual) {
        ComPtr<IMediaSeeking> seeking;
        LONGLONG duration = 0;
        if (FAILED(ComPtr<IGraphBuilder>(graph).queryInterface(seeking)) ||
            FAILED(seeking->GetDuration(&duration)) || duration < 0 || duration >= kEndlessDuration)
            return;
        auto* clock = new SystemClock();
        clock->AddRef();
        m_clock = ComPtr<IReferenceClock>::adopt(clock);
        REFERENCE_TIME now = 0;
        if (FAILED(m_clock->GetTime(&now)) ||
            FAILED(m_clock->AdviseTime(now, duration + kSecond, &m_event, &m_cookie)))
            m_clock = nullptr;
    }
    ~EndTimer() {
        if (m_clock) m_clock->Unadvise(m_cookie);
    }
    EndTimer(const EndTimer&) = delete;
    EndTimer& operator=(const EndTimer&) = delete;

    Event& event() { return m_event; }

private:
    Event m_event;
    ComPtr<IReferenceClock> m_clock;
    DWORD_PTR m_cookie = 0;
};

}  // namespace

void GraphPlayer::watch() {
    Waitable* handle = nullptr;
    if (FAILED(m_events->GetEventHandle(&handle)) || handle == nullptr) return;
    // The end is reported at the graph's EC_COMPLETE or one second after the content's end,
    // whichever comes first (a graph whose renderers never finish still ends), and once.
    EndTimer timer(m_graph.get());
    bool ended = false;
    auto reportEnd = [&] {
        if (ended) return;
        ended = true;
        m_sink->playbackEnded();
    };
    for (;;) {
        const WaitResult woke = waitForAny({m_stop.get(), handle, &timer.event()}, kInfinite);
        if (woke.status != WaitStatus::Signalled || woke.index == 0) return;
        if (woke.index == 2) {
            timer.event().reset();
            reportEnd();
            continue;
        }
        LONG code = 0;
        LONG_PTR param1 = 0;
        LONG_PTR param2 = 0;
        // The handle may be signalled for an event another reader has already taken.
        while (SUCCEEDED(m_events->GetEvent(&code, &param1, &param2, 0))) {
            m_events->FreeEventParams(code, param1, param2);
            if (code == EC_COMPLETE) {
                reportEnd();
            } else if (code == EC_ERRORABORT || code == EC_USERABORT) {
                m_sink->playbackFailed(describeEndEvent(code, param1));
                return;
            }
        }
    }
}

void GraphPlayer::close() {
    if (m_control) m_control->Stop();
    if (m_thread.joinable()) {
        m_stop->set();
        m_thread.join();
    }
    m_stop.reset();
    if (m_graph) {
        // The filters hold the graph; taking them out ends the cycle.
        for (auto& filter : filtersOf(m_graph.get())) m_graph->RemoveFilter(filter.get());
    }
    m_events = nullptr;
    m_control = nullptr;
    m_graph = nullptr;
    m_sink = nullptr;
    m_file.reset();
}

HRESULT GraphPlayer::run() {
    return m_control ? m_control->Run() : E_POINTER;
}

HRESULT GraphPlayer::pause() {
    return m_control ? m_control->Pause() : E_POINTER;
}

HRESULT GraphPlayer::stop() {
    return m_control ? m_control->Stop() : E_POINTER;
}

HRESULT GraphPlayer::state(FILTER_STATE* state) {
    if (!m_control) return E_FAIL;
    return settledState(m_control.get(), state);
}

}  // namespace kel::tone
