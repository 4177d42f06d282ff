/*
 * Copies input samples to the output unchanged and can switch the output type at one chosen
 * sample. changeOutputTypeAt stores an index and a type, and Transform compares the index with its
 * count of samples since StartStreaming. Since the count restarts there and the stored change is
 * kept, the switch happens again in the next run.
 */
#include "graph/testkit/PassThrough.h"

#include <algorithm>
#include <cstring>

namespace kel::graph::testkit {

using namespace kel::base;

PassThrough* PassThrough::create() {
    auto* filter = new PassThrough();
    filter->NonDelegatingAddRef();
    return filter;
}

PassThrough::PassThrough() : TransformFilter(CLSID_PassThrough, u"Pass Through") {}

void PassThrough::changeOutputTypeAt(std::int64_t index, const MediaType& type) {
    ScopedLock lock(m_receiveLock);
    m_changeAt = index;
    m_nextType = type;
}

HRESULT PassThrough::CheckInputType(const MediaType&) {
    return S_OK;
}

HRESULT PassThrough::CheckTransform(const MediaType& input, const MediaType& output) {
    // The pending type has to pass too, as the output takes it on in mid-stream while the input
    // keeps its own.
    if (output == input || (m_nextType && output == *m_nextType)) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PassThrough::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ALLOCATOR_PROPERTIES upstream;
    LONG size = 4096;
    // Samples are copied whole, so output buffers must be as large as the upstream ones. The 4096
    // stands when there is no input allocator or it reports no size.
    if (input()->allocator() != nullptr && SUCCEEDED(input()->allocator()->GetProperties(&upstream)) &&
        upstream.cbBuffer > 0)
        size = upstream.cbBuffer;
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max(request->cbBuffer, size);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than requested: with 8192 needed and 4096 granted, the
    // connection is refused.
    return actual.cbBuffer < size ? E_FAIL : S_OK;
}

HRESULT PassThrough::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = input()->connectionType();
    return S_OK;
}

HRESULT PassThrough::StartStreaming() {
    m_received = 0;
    return S_OK;
}

HRESULT PassThrough::Transform(IMediaSample* in, IMediaSample* out) {
    // Counted before any check, so a sample that fails below still uses up its index. The first
    // sample is 0.
    const std::int64_t index = m_received++;
    BYTE* source = nullptr;
    BYTE* target = nullptr;
    in->GetPointer(&source);
    out->GetPointer(&target);
    const LONG length = in->GetActualDataLength();
    if (length > out->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    std::memcpy(target, source, static_cast<std::size_t>(length));
    out->SetActualDataLength(length);
    if (index == m_changeAt && m_nextType) {
        // Downstream must take it before it goes out on this sample.
        // The connection does not change while streaming: no filter lock on this thread.
        IPin* peer = output()->connected();
        // Asked before the sample is touched, so a refusal fails this call without attaching the
        // new type.
        if (peer == nullptr || peer->QueryAccept(&*m_nextType) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        out->SetMediaType(&*m_nextType);
        output()->SetMediaType(*m_nextType);
    }
    return S_OK;
}

}  // namespace kel::graph::testkit
