/*
 * Plays content by passing calls to one graph and turning its outcomes into calls on an optional
 * sink. The graph is built with this object as its callback target, so positions, the end and
 * errors come back through the on... methods, while starts and stops are reported by the calls
 * that caused them. The byte count kept on opening is used later for the length text.
 */
#include "kelwidget/KelSimplePlayer.h"

namespace kel::widget {

using namespace kel::base;

KelSimplePlayer::KelSimplePlayer(kel::com::ComPtr<kel::graph::IReferenceClock> clock)
    : m_graph(*this, std::move(clock)) {}

// Stops the graph while this object, its callback target, is still whole; members are destroyed
// only after this body.
KelSimplePlayer::~KelSimplePlayer() {
    m_graph.stop();
}

HRESULT KelSimplePlayer::open(std::span<const std::uint8_t> bytes, std::int32_t, std::int32_t,
                              const std::u16string&) {
    // Stored before the graph opens the bytes, so it changes even when opening fails.
    m_size = static_cast<std::int32_t>(bytes.size());
    return m_graph.open(bytes);
}

HRESULT KelSimplePlayer::setVideoWindow(kel::graph::OAHWND owner, const VideoRect& rect) {
    return m_graph.setVideoWindow(owner, rect);
}

HRESULT KelSimplePlayer::getInfo(KelContentInfo& info) {
    std::int64_t duration = 0;
    getDuration(&duration);
    info.length = lengthText(duration, m_size);
    return S_OK;
}

HRESULT KelSimplePlayer::run() {
    const HRESULT hr = m_graph.run();
    // The sink hears of the start before the caller gets the result, and hears nothing when the
    // graph refuses.
    if (SUCCEEDED(hr) && m_sink) m_sink->onStarted();
    return hr;
}

HRESULT KelSimplePlayer::pause() {
    std::int32_t state = 0;
    if (HRESULT hr = m_graph.getState(&state); FAILED(hr)) return hr;
    // Pausing a stopped graph succeeds without touching it, so it stays stopped.
    if (state == kel::graph::State_Stopped) return S_OK;
    return m_graph.pause();
}

HRESULT KelSimplePlayer::stop() {
    const HRESULT hr = m_graph.stop();
    if (SUCCEEDED(hr) && m_sink) m_sink->onStopped();
    return hr;
}

HRESULT KelSimplePlayer::getState(std::int32_t* state) {
    return m_graph.getState(state);
}
bool KelSimplePlayer::cannotSeek() {
    return FAILED(m_graph.checkSeekCapabilities());
}
HRESULT KelSimplePlayer::seek(std::int64_t ms) {
    return m_graph.seek(ms);
}
HRESULT KelSimplePlayer::getDuration(std::int64_t* ms) {
    return m_graph.getDuration(ms);
}
HRESULT KelSimplePlayer::getPosition(std::int64_t* ms) {
    return m_graph.getPosition(ms);
}
HRESULT KelSimplePlayer::setCharacterSet(std::int32_t) {
    return E_NOTIMPL;
}

HRESULT KelSimplePlayer::getCharacterSet(std::int32_t* index) {
    if (!index) return E_POINTER;
    *index = 0;
    return S_OK;
}

HRESULT KelSimplePlayer::getVolume(std::int32_t* volume) {
    return m_graph.getVolume(volume);
}
HRESULT KelSimplePlayer::setVolume(std::int32_t volume) {
    return m_graph.setVolume(volume);
}

void KelSimplePlayer::onPosition(std::int64_t position, std::int64_t duration) {
    if (m_sink) m_sink->onPosition(position, position, duration);
}

void KelSimplePlayer::onEnded() {
    if (m_sink) m_sink->onEnded();
}

void KelSimplePlayer::onError(HRESULT error) {
    // Stops the graph directly, not through stop(), so the sink gets onError without an onStopped
    // before it.
    m_graph.stop();
    if (m_sink) m_sink->onError(error);
}

}  // namespace kel::widget
