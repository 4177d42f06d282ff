/*
 * Plays content on a KelGraph and passes what happens to m_sink. open prepares the loop map and
 * leaves a parsed model in m_handed for configureParser, which sets up the parser filter and
 * registers this object for LED and vibration calls. Positions arrive from the graph as played
 * time, and the loop map, if there is one, adds the file time before the sink sees them.
 * m_loopMutex guards that map, since position callbacks may read it while open or releaseParser
 * replaces it.
 */
#include "kelwidget/KelMediaPlayer.h"

#include "com/Bstr.h"
#include "com/ScopedVariant.h"
#include "kelfilters/KelFilterIds.h"
#include "kelfilters/KelParsedContent.h"
#include "kelmodel/KelFile.h"

namespace kel::widget {

using kel::com::ComPtr;
using namespace kel::base;
using kel::filters::IKELInfo;

KelMediaPlayer::KelMediaPlayer(ComPtr<kel::graph::IReferenceClock> clock)
    : m_graph(*this, std::move(clock)) {}

KelMediaPlayer::~KelMediaPlayer() {
    // Goes to the graph directly, so the sink gets no onStopped during destruction.
    m_graph.stop();
}

void KelMediaPlayer::takeParsedContent(std::unique_ptr<kel::model::KelFile> file) {
    // Serves the next open alone, and must be the model of the same bytes that open receives.
    m_parsed = std::move(file);
}

HRESULT KelMediaPlayer::open(std::span<const std::uint8_t> bytes, std::int32_t width, std::int32_t height,
                             const std::u16string& enabledMedia) {
    m_size = static_cast<std::int32_t>(bytes.size());
    m_width = width;
    m_height = height;
    m_enabledMedia = enabledMedia;
    // Moved out at once, so a later open cannot pick up a model of earlier content.
    std::unique_ptr<kel::model::KelFile> parsed = std::move(m_parsed);
    std::unique_ptr<KelLoopMap> loopMap;
    bool timesSet = false;
    if (enabledMedia.empty() || enabledMedia.find(u"Loops") != std::u16string::npos) {
        loopMap = std::make_unique<KelLoopMap>();
        if (parsed) {
            loopMap->load(std::move(parsed));
            parsed = loopMap->releaseFile();
            // A model that comes back has been through computeEventTimes, so the parser can be
            // told that its times are set.
            timesSet = parsed != nullptr;
        } else {
            loopMap->load(bytes);
        }
    }
    {
        std::lock_guard lock(m_loopMutex);
        m_loopMap = std::move(loopMap);
    }
    // The model goes on to the parser (configureParser), which then need not parse again.
    m_handed = std::move(parsed);
    m_handedTimesSet = timesSet;
    m_openBytes = bytes;
    const HRESULT hr = m_graph.open(bytes);
    // A model the parser did not take is dropped, and the view is cleared because the bytes belong
    // to the caller.
    m_handed.reset();
    m_handedTimesSet = false;
    m_openBytes = {};
    return hr;
}

HRESULT KelMediaPlayer::configureParser() {
    ComPtr<kel::graph::IBaseFilter> parser;
    HRESULT hr = m_graph.addFilter(kel::filters::CLSID_KELFileParser, parser.put());
    if (FAILED(hr)) return hr;
    ComPtr<IKELInfo> info;
    if (FAILED(hr = parser.queryInterface(info))) return hr;
    auto media = kel::com::ScopedVariant::bstr(m_enabledMedia);
    if (FAILED(hr = info->setEnabledMedia(*media.get()))) return hr;
    if (FAILED(hr = info->setScreenDimensions(m_width, m_height))) return hr;
    // The filter is given this object itself, which must stay alive for as long as the filter may
    // call it.
    if (FAILED(hr = info->SetKELCallback(this))) return hr;
    if (m_handed) {
        // A parser without this interface is no error: the model is just not handed over.
        ComPtr<kel::filters::IKELParsedContent> content;
        if (SUCCEEDED(parser.queryInterface(content)))
            content->setParsedContent(std::move(m_handed), m_openBytes, m_handedTimesSet);
    }
    return S_OK;
}

HRESULT KelMediaPlayer::releaseParser() {
    m_width = kDefaultWidth;
    m_height = kDefaultHeight;
    {
        std::lock_guard lock(m_loopMutex);
        m_loopMap.reset();
    }
    ComPtr<kel::graph::IBaseFilter> parser;
    if (SUCCEEDED(m_graph.findFilter(kel::filters::CLSID_KELFileParser, parser.put())))
        m_graph.removeFilter(parser.get());
    return S_OK;
}

HRESULT KelMediaPlayer::parserInfo(ComPtr<IKELInfo>& info) {
    ComPtr<kel::graph::IBaseFilter> parser;
    if (FAILED(m_graph.findFilter(kel::filters::CLSID_KELFileParser, parser.put()))) return E_FAIL;
    return FAILED(parser.queryInterface(info)) ? E_FAIL : S_OK;
}

HRESULT KelMediaPlayer::setVideoWindow(kel::graph::OAHWND owner, const VideoRect& rect) {
    return m_graph.setVideoWindow(owner, rect);
}

HRESULT KelMediaPlayer::getInfo(KelContentInfo& info) {
    ComPtr<IKELInfo> parser;
    if (FAILED(parserInfo(parser))) return E_FAIL;
    std::int64_t duration = 0;
    m_graph.getDuration(&duration);
    {
        std::lock_guard lock(m_loopMutex);
        // The length shown is file time, not played time: with 1000 to 3000 repeated once, a
        // duration of 6000 maps to 4000. An endless loop gives the time up to its jump back.
        if (m_loopMap)
            duration =
                duration == kInfiniteDuration ? m_loopMap->getTotalTime() : m_loopMap->mapPosition(duration);
    }
    info.length = lengthText(duration, m_size);
    using Getter = HRESULT (IKELInfo::*)(kel::com::BSTR*);
    const auto take = [&](Getter getter, std::u16string& into) {
        // A getter that fails or gives null leaves the field as it was. The string is freed either
        // way, as SysFreeString accepts null.
        kel::com::BSTR text = nullptr;
        if (SUCCEEDED((parser.get()->*getter)(&text)) && text) into = kel::com::bstrView(text);
        kel::com::SysFreeString(text);
    };
    take(&IKELInfo::getContentTitle, info.title);
    take(&IKELInfo::getContentAuthor, info.author);
    take(&IKELInfo::getContentCopyright, info.copyright);
    take(&IKELInfo::getSynthName, info.synth);
    return S_OK;
}

HRESULT KelMediaPlayer::run() {
    const HRESULT hr = m_graph.run();
    if (SUCCEEDED(hr) && m_sink) m_sink->onStarted();
    return hr;
}

HRESULT KelMediaPlayer::pause() {
    std::int32_t state = 0;
    if (HRESULT hr = m_graph.getState(&state); FAILED(hr)) return hr;
    // A stopped graph is left alone, since Pause would take it out of the stopped state.
    if (state == kel::graph::State_Stopped) return S_OK;
    return m_graph.pause();
}

HRESULT KelMediaPlayer::stop() {
    const HRESULT hr = m_graph.stop();
    if (SUCCEEDED(hr) && m_sink) m_sink->onStopped();
    return hr;
}

HRESULT KelMediaPlayer::getState(std::int32_t* state) {
    return m_graph.getState(state);
}
bool KelMediaPlayer::cannotSeek() {
    return FAILED(m_graph.checkSeekCapabilities());
}

// KelGraph::seek leaves the graph stopped, so a seek made while running starts it again, through
// m_graph.run to spare the sink a second onStarted. A seek to 60000 of 60000 ms stays stopped,
// because run would take a graph at its end back to 0.
HRESULT KelMediaPlayer::seek(std::int64_t ms) {
    std::int32_t state = 0;
    m_graph.getState(&state);
    if (state == kel::graph::State_Stopped || state == kel::graph::State_Paused) return m_graph.seek(ms);
    if (state != kel::graph::State_Running) return S_OK;
    const HRESULT hr = m_graph.seek(ms);
    std::int64_t duration = 0;
    m_graph.getDuration(&duration);
    return ms < duration ? m_graph.run() : hr;
}

// Unlike in getInfo, a finite duration stays in played time; only the endless marker is replaced,
// and only if there is a loop map.
HRESULT KelMediaPlayer::getDuration(std::int64_t* ms) {
    const HRESULT hr = m_graph.getDuration(ms);
    if (SUCCEEDED(hr) && *ms == kInfiniteDuration) {
        std::lock_guard lock(m_loopMutex);
        if (m_loopMap) *ms = m_loopMap->getTotalTime();
    }
    return hr;
}

HRESULT KelMediaPlayer::getPosition(std::int64_t* ms) {
    return m_graph.getPosition(ms);
}

HRESULT KelMediaPlayer::setCharacterSet(std::int32_t index) {
    ComPtr<IKELInfo> parser;
    if (FAILED(parserInfo(parser))) return E_FAIL;
    // Values outside 0 to 15, such as -1 or 16, are sent as unknown.
    const auto charSet = index >= 0 && index <= 15 ? static_cast<kel::filters::kel_char_set_enum_type>(index)
                                                   : kel::model::KEL_CHAR_SET_UNKNOWN;
    return parser->setCharacterSet(charSet);
}

HRESULT KelMediaPlayer::getCharacterSet(std::int32_t* index) {
    if (!index) return E_POINTER;
    ComPtr<IKELInfo> parser;
    if (FAILED(parserInfo(parser))) return E_FAIL;
    kel::filters::kel_char_set_enum_type charSet{};
    const HRESULT hr = parser->getCharacterSet(&charSet);
    if (SUCCEEDED(hr)) *index = static_cast<std::int32_t>(charSet);
    return hr;
}

HRESULT KelMediaPlayer::getVolume(std::int32_t* volume) {
    return m_graph.getVolume(volume);
}
HRESULT KelMediaPlayer::setVolume(std::int32_t volume) {
    return m_graph.setVolume(volume);
}

void KelMediaPlayer::onPosition(std::int64_t position, std::int64_t duration) {
    if (!m_sink) return;
    std::lock_guard lock(m_loopMutex);
    if (!m_loopMap) {
        m_sink->onPosition(position, position, duration);
        return;
    }
    if (duration == kInfiniteDuration) duration = m_loopMap->getTotalTime();
    // File time goes first and played time second. The lock is held across the call, so open
    // cannot swap the map until the sink returns.
    m_sink->onPosition(m_loopMap->mapPosition(position), position, duration);
}

void KelMediaPlayer::onEnded() {
    if (m_sink) m_sink->onEnded();
}

void KelMediaPlayer::onError(HRESULT error) {
    // The graph is stopped before the sink hears of the error, and directly, so that no onStopped
    // comes ahead of onError. This joins the event thread, so onError must not run on it.
    m_graph.stop();
    if (m_sink) m_sink->onError(error);
}

HRESULT KelMediaPlayer::QueryInterface(const kel::com::IID& iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == kel::filters::IKELCallback::kIid || iid == kel::com::IUnknown::kIid) {
        *object = static_cast<kel::filters::IKELCallback*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT KelMediaPlayer::SetLEDColor(int iLEDON, unsigned long dwLEDColor) {
    // 1 is not a failure code, so a caller that tests with FAILED carries on when there is no
    // sink.
    if (!m_sink) return 1;
    m_sink->onLedColor(iLEDON != 0, static_cast<std::uint32_t>(dwLEDColor));
    return S_OK;
}

HRESULT KelMediaPlayer::SetVibrateMode(int iVibrateON, unsigned long dwVibrateMode) {
    if (!m_sink) return 1;
    m_sink->onVibrate(iVibrateON != 0, static_cast<std::uint32_t>(dwVibrateMode));
    return S_OK;
}

}  // namespace kel::widget
