/*
 * Answers seeking calls by forwarding them to whatever is connected to the input pin. Each
 * forwarded call looks up the peer's IMediaSeeking through upstream() and keeps no copy, so a new
 * connection takes effect with the next call. Duration, stop and current position pass through
 * fromUpstream() on the way back and, when set, through toUpstream() on the way out. The calls
 * made with KEL_PASS go through unchanged.
 */
#include "graph/PosPassThru.h"

#include "com/ComPtr.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

PosPassThru::PosPassThru(IUnknown* owner, IPin* input) : ComObject(owner), m_input(input) {}

// Keeps two failures apart: no input or no connection gives VFW_E_NOT_CONNECTED, while a peer
// without IMediaSeeking gives E_NOTIMPL.
HRESULT PosPassThru::upstream(ComPtr<IMediaSeeking>& seeking) {
    ComPtr<IPin> peer;
    if (m_input == nullptr || FAILED(m_input->ConnectedTo(peer.put()))) return VFW_E_NOT_CONNECTED;
    if (FAILED(peer.queryInterface(seeking))) return E_NOTIMPL;
    return S_OK;
}

// Expands to a declaration, a check and a return, so it has to be the whole body of a method. The
// local up holds its reference until the forwarded call has returned. Arguments are passed on
// unchecked, null included.
#define KEL_PASS(call)                                    \
    ComPtr<IMediaSeeking> up;                             \
    if (HRESULT hr = upstream(up); FAILED(hr)) return hr; \
    return up->call

HRESULT PosPassThru::GetCapabilities(DWORD* capabilities) {
    KEL_PASS(GetCapabilities(capabilities));
}
HRESULT PosPassThru::CheckCapabilities(DWORD* capabilities) {
    KEL_PASS(CheckCapabilities(capabilities));
}
HRESULT PosPassThru::IsFormatSupported(const GUID* format) {
    KEL_PASS(IsFormatSupported(format));
}
HRESULT PosPassThru::QueryPreferredFormat(GUID* format) {
    KEL_PASS(QueryPreferredFormat(format));
}
HRESULT PosPassThru::GetTimeFormat(GUID* format) {
    KEL_PASS(GetTimeFormat(format));
}
HRESULT PosPassThru::IsUsingTimeFormat(const GUID* format) {
    KEL_PASS(IsUsingTimeFormat(format));
}
HRESULT PosPassThru::SetTimeFormat(const GUID* format) {
    KEL_PASS(SetTimeFormat(format));
}
HRESULT PosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                       const GUID* sourceFormat) {
    KEL_PASS(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
HRESULT PosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    KEL_PASS(GetAvailable(earliest, latest));
}
HRESULT PosPassThru::SetRate(double rate) {
    KEL_PASS(SetRate(rate));
}
HRESULT PosPassThru::GetRate(double* rate) {
    KEL_PASS(GetRate(rate));
}
HRESULT PosPassThru::GetPreroll(LONGLONG* preroll) {
    KEL_PASS(GetPreroll(preroll));
}

#undef KEL_PASS

HRESULT PosPassThru::GetDuration(LONGLONG* duration) {
    // The null check is needed here because the result is read back and mapped after the call.
    if (duration == nullptr) return E_POINTER;
    ComPtr<IMediaSeeking> up;
    if (HRESULT hr = upstream(up); FAILED(hr)) return hr;
    const HRESULT hr = up->GetDuration(duration);
    // A failed call may have left nothing meaningful in the variable, so it is mapped on success
    // only.
    if (SUCCEEDED(hr)) *duration = fromUpstream(*duration);
    return hr;
}

HRESULT PosPassThru::GetStopPosition(LONGLONG* stop) {
    if (stop == nullptr) return E_POINTER;
    ComPtr<IMediaSeeking> up;
    if (HRESULT hr = upstream(up); FAILED(hr)) return hr;
    const HRESULT hr = up->GetStopPosition(stop);
    // Upstream wrote its own value straight into the caller's variable, which is now mapped in
    // place.
    if (SUCCEEDED(hr)) *stop = fromUpstream(*stop);
    return hr;
}

HRESULT PosPassThru::GetCurrentPosition(LONGLONG* current) {
    if (current == nullptr) return E_POINTER;
    ComPtr<IMediaSeeking> up;
    if (HRESULT hr = upstream(up); FAILED(hr)) return hr;
    const HRESULT hr = up->GetCurrentPosition(current);
    if (SUCCEEDED(hr)) *current = fromUpstream(*current);
    return hr;
}

HRESULT PosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    ComPtr<IMediaSeeking> up;
    if (HRESULT hr = upstream(up); FAILED(hr)) return hr;
    // Upstream works on these locals, so a failed call leaves the caller's values as they were.
    LONGLONG upCurrent = current != nullptr ? toUpstream(*current) : 0;
    LONGLONG upStop = stop != nullptr ? toUpstream(*stop) : 0;
    // A position that was not given stays null, so upstream can tell it from position 0.
    const HRESULT hr = up->SetPositions(current != nullptr ? &upCurrent : nullptr, currentFlags,
                                        stop != nullptr ? &upStop : nullptr, stopFlags);
    if (SUCCEEDED(hr)) {
        // Upstream may have changed the locals, so what it left there is mapped back, whatever the
        // flags say.
        if (current != nullptr) *current = fromUpstream(upCurrent);
        if (stop != nullptr) *stop = fromUpstream(upStop);
    }
    return hr;
}

HRESULT PosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
    ComPtr<IMediaSeeking> up;
    if (HRESULT hr = upstream(up); FAILED(hr)) return hr;
    const HRESULT hr = up->GetPositions(current, stop);
    if (SUCCEEDED(hr)) {
        // Either pointer may be null; it went upstream that way and is skipped here.
        if (current != nullptr) *current = fromUpstream(*current);
        if (stop != nullptr) *stop = fromUpstream(*stop);
    }
    return hr;
}

}  // namespace kel::graph
