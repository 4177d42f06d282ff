/*
 * Implements seeking for a source that knows media time as its single format. Start, stop,
 * duration and rate are kept under the lock given at construction. SetPositions() and SetRate()
 * store the new values, release the lock and then call ChangeStop(), ChangeStart() or
 * ChangeRate(), so that the source can act on them. start(), stop(), rate() and duration() read
 * the stored values under the same lock.
 */
#include "graph/SourceSeeking.h"

namespace kel::graph {

using namespace kel::base;

SourceSeeking::SourceSeeking(IUnknown* owner, CriticalSection& lock, DWORD capabilities)
    : ComObject(owner), m_lock(lock), m_capabilities(capabilities) {}

HRESULT SourceSeeking::GetCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    *capabilities = m_capabilities;
    return S_OK;
}

HRESULT SourceSeeking::CheckCapabilities(DWORD* capabilities) {
    if (capabilities == nullptr) return E_POINTER;
    // S_FALSE means that at least one requested bit is not offered: with capabilities 3, a request
    // for 5 leaves bit 4 over.
    return (*capabilities & ~m_capabilities) != 0 ? S_FALSE : S_OK;
}

HRESULT SourceSeeking::IsFormatSupported(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    // S_FALSE is a success code, so callers must compare with S_OK instead of using SUCCEEDED.
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT SourceSeeking::QueryPreferredFormat(GUID* format) {
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT SourceSeeking::GetTimeFormat(GUID* format) {
    // With a single format, the preferred one is also the current one.
    return QueryPreferredFormat(format);
}

HRESULT SourceSeeking::IsUsingTimeFormat(const GUID* format) {
    return IsFormatSupported(format);
}

HRESULT SourceSeeking::SetTimeFormat(const GUID* format) {
    if (format == nullptr) return E_POINTER;
    // Choosing the one supported format changes no state; another one is refused.
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT SourceSeeking::GetDuration(LONGLONG* duration) {
    if (duration == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    *duration = m_duration;
    return S_OK;
}

HRESULT SourceSeeking::GetStopPosition(LONGLONG* stop) {
    if (stop == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    *stop = m_stop;
    return S_OK;
}

HRESULT SourceSeeking::GetCurrentPosition(LONGLONG*) {
    // The stored values describe the range to play, not how far playback has got.
    return E_NOTIMPL;
}

HRESULT SourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                         const GUID* sourceFormat) {
    if (target == nullptr) return E_POINTER;
    // A null format stands for the current one. Both sides are then media time, so the value is
    // copied unchanged.
    if (targetFormat != nullptr && *targetFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
    if (sourceFormat != nullptr && *sourceFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
    *target = source;
    return S_OK;
}

HRESULT SourceSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    const DWORD currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
    // Both sets of flags are checked before anything is stored, so a refused call changes nothing.
    // With flags of 0 the matching pointer may be null.
    if (stopFlags != 0) {
        if (stop == nullptr) return E_POINTER;
        if ((stopFlags &
             ~(AM_SEEKING_PositioningBitsMask | AM_SEEKING_ReturnTime | AM_SEEKING_SeekToKeyFrame)) != 0)
            return E_INVALIDARG;
    }
    if (currentFlags != 0) {
        if (current == nullptr) return E_POINTER;
        // The start can be set absolutely or left alone; other positioning modes are refused.
        if (currentPositioning != AM_SEEKING_AbsolutePositioning &&
            currentPositioning != AM_SEEKING_NoPositioning)
            return E_INVALIDARG;
    }
    {
        ScopedLock lock(m_lock);
        // The start is stored first because an incremental stop counts from the new start: start
        // 500 with increment 200 gives stop 700.
        if (currentPositioning == AM_SEEKING_AbsolutePositioning) m_start = *current;
        if (stopPositioning == AM_SEEKING_AbsolutePositioning)
            m_stop = *stop;
        else if (stopPositioning == AM_SEEKING_IncrementalPositioning)
            m_stop = m_start + *stop;
        // Written back under the same lock, so the caller sees the values this call left behind.
        if ((currentFlags & AM_SEEKING_ReturnTime) && current != nullptr) *current = m_start;
        if ((stopFlags & AM_SEEKING_ReturnTime) && stop != nullptr) *stop = m_stop;
    }
    HRESULT hr = S_OK;
    // The hooks run after the lock is released and find both new positions already stored.
    if (stopPositioning != AM_SEEKING_NoPositioning) hr = ChangeStop();
    if (currentPositioning != AM_SEEKING_NoPositioning) hr = ChangeStart();
    return hr;
}

HRESULT SourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
    // One lock around both reads keeps start and stop from the same SetPositions() call together.
    ScopedLock lock(m_lock);
    if (current != nullptr) *current = m_start;
    if (stop != nullptr) *stop = m_stop;
    return S_OK;
}

HRESULT SourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    ScopedLock lock(m_lock);
    // The whole range from 0 to the duration counts as available; either pointer may be null.
    if (earliest != nullptr) *earliest = 0;
    if (latest != nullptr) *latest = m_duration;
    return S_OK;
}

HRESULT SourceSeeking::SetRate(double rate) {
    {
        ScopedLock lock(m_lock);
        // Stored before ChangeRate() runs, so the hook can read the new value through rate().
        m_rate = rate;
    }
    return ChangeRate();
}

HRESULT SourceSeeking::GetRate(double* rate) {
    if (rate == nullptr) return E_POINTER;
    ScopedLock lock(m_lock);
    *rate = m_rate;
    return S_OK;
}

HRESULT SourceSeeking::GetPreroll(LONGLONG* preroll) {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

void SourceSeeking::setDuration(REFERENCE_TIME duration) {
    ScopedLock lock(m_lock);
    // Only the duration changes: m_stop keeps its value and no hook is called.
    m_duration = duration;
}

REFERENCE_TIME SourceSeeking::duration() const {
    ScopedLock lock(m_lock);
    return m_duration;
}
REFERENCE_TIME SourceSeeking::start() const {
    ScopedLock lock(m_lock);
    return m_start;
}
REFERENCE_TIME SourceSeeking::stop() const {
    ScopedLock lock(m_lock);
    return m_stop;
}
double SourceSeeking::rate() const {
    ScopedLock lock(m_lock);
    return m_rate;
}

}  // namespace kel::graph
