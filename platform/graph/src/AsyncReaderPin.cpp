/*
 * Lets a connected pin pull bytes from a stream, either at once through SyncRead and
 * SyncReadAligned or by queueing samples with Request and collecting them in WaitForNext. The
 * queued read happens inside WaitForNext, on the thread that calls it. m_queueLock guards the
 * queue and the flushing flag, and m_queued wakes waiters when either gives them something to do.
 * Between readerBeginFlush and readerEndFlush, new requests are refused and queued ones come back
 * unread.
 */
#include "graph/AsyncReaderPin.h"

#include <algorithm>
#include <chrono>

#include "graph/MemAllocator.h"

namespace kel::graph {

using namespace kel::base;
using kel::com::ComPtr;

AsyncReaderPin::AsyncReaderPin(BaseFilter& filter, LONG defaultBufferSize)
    : ReaderPinSide(filter, u"Output", PINDIR_OUTPUT), m_defaultBufferSize(defaultBufferSize) {}

HRESULT AsyncReaderPin::QueryInterface(const IID& iid, void** object) {
    return BasePin::QueryInterface(iid, object);
}

ULONG AsyncReaderPin::AddRef() {
    return BasePin::AddRef();
}

ULONG AsyncReaderPin::Release() {
    return BasePin::Release();
}

HRESULT AsyncReaderPin::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IAsyncReader::kIid) {
        if (object == nullptr) return E_POINTER;
        return kel::com::getInterface(static_cast<IAsyncReader*>(this), object);
    }
    return BasePin::NonDelegatingQueryInterface(iid, object);
}

HRESULT AsyncReaderPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    // One type is offered, at position 0. The end code is a success code, so callers must compare
    // with S_OK.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = streamType();
    return S_OK;
}

// Uses the caller's allocator when there is one, else creates one, and hands the reference over in
// actual. Missing values are filled in: a request for 0 buffers of 0 bytes with alignment 0
// becomes 1 buffer of m_defaultBufferSize bytes with alignment 1. On success props is overwritten
// with what the allocator granted.
HRESULT AsyncReaderPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                         IMemAllocator** actual) {
    if (props == nullptr || actual == nullptr) return E_POINTER;
    *actual = nullptr;
    ComPtr<IMemAllocator> allocator = preferred;
    if (!allocator) {
        const HRESULT hr = MemAllocator::create(allocator.put());
        if (FAILED(hr)) return hr;
    }
    ALLOCATOR_PROPERTIES request = *props;
    request.cBuffers = std::max<LONG>(request.cBuffers, 1);
    if (request.cbBuffer <= 0) request.cbBuffer = m_defaultBufferSize;
    request.cbAlign = std::max<LONG>(request.cbAlign, 1);
    ALLOCATOR_PROPERTIES got;
    const HRESULT hr = allocator->SetProperties(&request, &got);
    if (FAILED(hr)) return hr;
    *props = got;
    *actual = allocator.detach();
    return S_OK;
}

HRESULT AsyncReaderPin::Request(IMediaSample* sample, DWORD_PTR user) {
    if (sample == nullptr) return E_POINTER;
    std::lock_guard lock(m_queueLock);
    if (m_flushing) return VFW_E_WRONG_STATE;
    // The queue owns this reference; WaitForNext passes it on to its caller, who must release it.
    sample->AddRef();
    m_queue.push_back({sample, user});
    m_queued.notify_one();
    return S_OK;
}

HRESULT AsyncReaderPin::WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) {
    if (sample == nullptr || user == nullptr) return E_POINTER;
    *sample = nullptr;
    Pending next;
    bool flushing;
    {
        std::unique_lock lock(m_queueLock);
        auto ready = [&] { return m_flushing || !m_queue.empty(); };
        if (timeoutMs == kInfinite)
            m_queued.wait(lock, ready);
        else if (!m_queued.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
            return VFW_E_TIMEOUT;
        // The wait ended with nothing queued, so a flush woke it. While requests remain, a flush
        // hands them out one per call, so that their references get back to the caller.
        if (m_queue.empty()) return VFW_E_WRONG_STATE;
        next = m_queue.front();
        m_queue.pop_front();
        flushing = m_flushing;
    }
    *sample = next.sample;
    *user = next.user;
    // A request taken while flushing comes back unread.
    return flushing ? VFW_E_WRONG_STATE : SyncReadAligned(next.sample);
}

HRESULT AsyncReaderPin::SyncReadAligned(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) return VFW_E_SAMPLE_TIME_NOT_SET;
    // Sample times carry byte positions multiplied by kUnits: a start of 4096 * kUnits and a stop
    // of 6144 * kUnits read 2048 bytes at 4096.
    const LONGLONG position = start / kUnits;
    const LONGLONG length = (stop - start) / kUnits;
    if (position < 0 || length < 0 || length > sample->GetSize()) return E_INVALIDARG;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    LONG got = 0;
    const HRESULT hr = readAt(position, static_cast<LONG>(length), buffer, &got);
    if (FAILED(hr)) return hr;
    sample->SetActualDataLength(got);
    // A short read is a success with S_FALSE; the sample's data length tells how much arrived.
    return got == length ? S_OK : S_FALSE;
}

HRESULT AsyncReaderPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    if (buffer == nullptr) return E_POINTER;
    LONG got = 0;
    const HRESULT hr = readAt(position, length, buffer, &got);
    if (FAILED(hr)) return hr;
    return got == length ? S_OK : S_FALSE;
}

HRESULT AsyncReaderPin::Length(LONGLONG* total, LONGLONG* available) {
    if (total == nullptr || available == nullptr) return E_POINTER;
    *total = *available = streamSize();
    return S_OK;
}

HRESULT AsyncReaderPin::readerBeginFlush() {
    std::lock_guard lock(m_queueLock);
    m_flushing = true;
    m_queued.notify_all();
    return S_OK;
}

HRESULT AsyncReaderPin::readerEndFlush() {
    std::lock_guard lock(m_queueLock);
    m_flushing = false;
    return S_OK;
}

}  // namespace kel::graph
