// Seeking: through the seekers found upstream of each renderer.
#include <algorithm>

#include "GraphWalk.h"
#include "graph/Enumerate.h"
#include "graph/FilterGraph.h"

namespace kel::graph {

using namespace kel::base;
using namespace kel::graph::walk;
using kel::com::ComPtr;

std::vector<ComPtr<IMediaSeeking>> FilterGraph::seekers() const {
    std::vector<ComPtr<IMediaSeeking>> found;
    auto add = [&](ComPtr<IMediaSeeking> seeking) {
        if (std::none_of(found.begin(), found.end(), [&](auto& s) { return s.get() == seeking.get(); }))
            found.push_back(std::move(seeking));
    };
    for (auto& entry : m_filters) {
        if (!isRenderer(entry.filter.get())) continue;
        for (auto& input : pinsOf(entry.filter.get())) {
            ComPtr<IPin> output = peerOf(input.get());
            // Up through filters that do not seek, to the first pin or filter that does.
            for (int hops = 0; output && hops < 64; ++hops) {
                ComPtr<IMediaSeeking> seeking;
                if (SUCCEEDED(output.queryInterface(seeking))) {
                    add(seeking);
                    break;
                }
                ComPtr<IBaseFilter> filter = filterOf(output.get());
                if (!filter) break;
                if (SUCCEEDED(filter.queryInterface(seeking))) {
                    add(seeking);
                    break;
                }
                ComPtr<IPin> next;
                for (auto& pin : pinsOf(filter.get()))
                    if (directionOf(pin.get()) == PINDIR_INPUT && (next = peerOf(pin.get()))) break;
                output = next;
            }
        }
    }
    return found;
}

HRESULT FilterGraph::GetCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    auto list = seekers();
    if (list.empty()) return E_NOTIMPL;
    DWORD all = ~DWORD{0};
    for (auto& seeking : list) {
        DWORD own = 0;
        if (SUCCEEDED(seeking->GetCapabilities(&own))) all &= own;
    }
    *capabilities = all | AM_SEEKING_CanGetCurrentPos;
    return S_OK;
}

HRESULT FilterGraph::CheckCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    DWORD own = 0;
    if (HRESULT hr = GetCapabilities(&own); FAILED(hr)) return hr;
    return (*capabilities & ~own) != 0 ? S_FALSE : S_OK;
}

HRESULT FilterGraph::IsFormatSupported(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FilterGraph::QueryPreferredFormat(GUID* format) {
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FilterGraph::GetTimeFormat(GUID* format) {
    return QueryPreferredFormat(format);
}

HRESULT FilterGraph::IsUsingTimeFormat(const GUID* format) {
    return IsFormatSupported(format);
}

HRESULT FilterGraph::SetTimeFormat(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration) {
    if (duration == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    HRESULT result = E_NOTIMPL;
    for (auto& seeking : seekers()) {
        LONGLONG own = 0;
        if (SUCCEEDED(seeking->GetDuration(&own))) {
            *duration = SUCCEEDED(result) ? std::max(*duration, own) : own;
            result = S_OK;
        }
    }
    return result;
}

HRESULT FilterGraph::GetStopPosition(LONGLONG* stop) {
    if (stop == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    HRESULT result = E_NOTIMPL;
    for (auto& seeking : seekers()) {
        LONGLONG own = 0;
        if (SUCCEEDED(seeking->GetStopPosition(&own))) {
            *stop = SUCCEEDED(result) ? std::max(*stop, own) : own;
            result = S_OK;
        }
    }
    return result;
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* current) {
    if (current == nullptr) return E_POINTER;
    std::lock_guard lock(m_lock);
    for (auto& seeking : seekers())
        if (seeking->GetCurrentPosition(current) == S_OK) return S_OK;
    // Nobody knows it: the stream time since the last start or seek.
    *current = m_seekBase + streamTimeLocked();
    LONGLONG stop = 0;
    if (SUCCEEDED(GetStopPosition(&stop))) *current = std::min(*current, stop);
    return S_OK;
}

HRESULT FilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                       const GUID* sourceFormat) {
    if (target == nullptr) return E_POINTER;
    if (targetFormat != nullptr && *targetFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
    if (sourceFormat != nullptr && *sourceFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT FilterGraph::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    std::lock_guard lock(m_lock);
    auto list = seekers();
    if (list.empty()) return E_NOTIMPL;
    const bool wasRunning = m_state == State_Running;
    // A running graph pauses for the seek and runs again after it.
    if (wasRunning)
        if (HRESULT hr = pauseLocked(); FAILED(hr)) return hr;
    HRESULT result = S_OK;
    for (auto& seeking : list) {
        LONGLONG c = current != nullptr ? *current : 0, s = stop != nullptr ? *stop : 0;
        const HRESULT hr = seeking->SetPositions(current != nullptr ? &c : nullptr, currentFlags,
                                                 stop != nullptr ? &s : nullptr, stopFlags);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    if (SUCCEEDED(result) &&
        (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
        m_seekBase = *current;
        m_pausedAt = 0;
        std::lock_guard events(m_eventLock);
        m_completed.clear();
        m_completeSent = false;
        m_finished = false;
    }
    if (wasRunning)
        if (HRESULT hr = runLocked(0, false); FAILED(hr)) return hr;
    return result;
}

HRESULT FilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current != nullptr)
        if (HRESULT hr = GetCurrentPosition(current); FAILED(hr)) return hr;
    if (stop != nullptr) return GetStopPosition(stop);
    return S_OK;
}

HRESULT FilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (earliest != nullptr) *earliest = 0;
    if (latest != nullptr) return GetDuration(latest);
    return S_OK;
}

HRESULT FilterGraph::SetRate(double rate) {
    return rate == 1.0 ? S_OK : E_NOTIMPL;
}

HRESULT FilterGraph::GetRate(double* rate) {
    if (rate == nullptr) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

HRESULT FilterGraph::GetPreroll(LONGLONG* preroll) {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

}  // namespace kel::graph
