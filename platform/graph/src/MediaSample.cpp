/*
 * Implements a media sample that wraps a buffer of its allocator and is recycled instead of
 * deleted. The last Release() passes it to the allocator's ReleaseBuffer(), which clears it
 * through resetForReuse() and puts it back in the pool. m_flags tells which stored times are valid
 * and holds the sync point, preroll, discontinuity and type change marks. sampleProperties()
 * collects similar data from an IMediaSample through its interface alone.
 */
#include "graph/MediaSample.h"

#include "com/Guarded.h"
#include "graph/MemAllocator.h"

namespace kel::graph {

using namespace kel::base;

MediaSample::MediaSample(MemAllocator& allocator, BYTE* buffer, LONG size)
    : m_allocator(allocator), m_buffer(buffer), m_size(size) {}

HRESULT MediaSample::QueryInterface(const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IMediaSample::kIid || iid == kel::com::IID_IUnknown)
        return kel::com::getInterface(this, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG MediaSample::AddRef() {
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG MediaSample::Release() {
    // The acquire and release ordering makes writes by earlier holders visible to the thread that
    // recycles the sample.
    const ULONG count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // The allocator may destroy this sample during the call, so no member may be touched
    // afterwards; count is a local for that reason.
    if (count == 0) m_allocator.ReleaseBuffer(this);
    return count;
}

HRESULT MediaSample::GetPointer(BYTE** buffer) {
    if (buffer == nullptr) return E_POINTER;
    *buffer = m_buffer;
    return S_OK;
}

LONG MediaSample::GetSize() {
    return m_size;
}

HRESULT MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (start == nullptr || stop == nullptr) return E_POINTER;
    if (!(m_flags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_start;
    // Without a stop time the caller gets start + 1 and a success code other than S_OK, which
    // sampleProperties() uses to tell the cases apart.
    if (!(m_flags & AM_SAMPLE_STOPVALID)) {
        *stop = m_start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *stop = m_stop;
    return S_OK;
}

HRESULT MediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
    // Both marks are dropped first, so a null start clears both times and a stop given without a
    // start is ignored.
    m_flags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    if (start == nullptr) return S_OK;
    m_start = *start;
    m_flags |= AM_SAMPLE_TIMEVALID;
    if (stop != nullptr) {
        m_stop = *stop;
        m_flags |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

static void setFlag(DWORD& flags, DWORD flag, BOOL on) {
    flags = on ? (flags | flag) : (flags & ~flag);
}

HRESULT MediaSample::IsSyncPoint() {
    return (m_flags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}
HRESULT MediaSample::SetSyncPoint(BOOL sync) {
    setFlag(m_flags, AM_SAMPLE_SPLICEPOINT, sync);
    return S_OK;
}
HRESULT MediaSample::IsPreroll() {
    return (m_flags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}
HRESULT MediaSample::SetPreroll(BOOL preroll) {
    setFlag(m_flags, AM_SAMPLE_PREROLL, preroll);
    return S_OK;
}
HRESULT MediaSample::IsDiscontinuity() {
    return (m_flags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}
HRESULT MediaSample::SetDiscontinuity(BOOL discontinuity) {
    setFlag(m_flags, AM_SAMPLE_DATADISCONTINUITY, discontinuity);
    return S_OK;
}

LONG MediaSample::GetActualDataLength() {
    return m_actual;
}

HRESULT MediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > m_size) return VFW_E_BUFFER_OVERFLOW;
    m_actual = length;
    return S_OK;
}

HRESULT MediaSample::GetMediaType(MediaType** type) {
    if (type == nullptr) return E_POINTER;
    *type = nullptr;
    if (!m_type) return S_FALSE;
    // The caller receives its own copy and has to free it.
    return kel::com::guarded([&] { *type = new MediaType(*m_type); });
}

HRESULT MediaSample::SetMediaType(const MediaType* type) {
    if (type == nullptr) {
        m_type.reset();
        // Without a type there is no change to announce, so the mark goes with it.
        m_flags &= ~AM_SAMPLE_TYPECHANGED;
        return S_OK;
    }
    HRESULT hr = kel::com::guarded([&] {
        if (m_type)
            *m_type = *type;
        else
            m_type = std::make_unique<MediaType>(*type);
    });
    // The mark is set after the copy has succeeded, so a failed copy does not announce a new type.
    if (SUCCEEDED(hr)) m_flags |= AM_SAMPLE_TYPECHANGED;
    return hr;
}

SampleProperties MediaSample::properties() const {
    SampleProperties p;
    p.flags = m_flags;
    p.start = m_start;
    p.stop = m_stop;
    // This pointer is borrowed: it is valid until the type is cleared or the sample is recycled.
    p.type = m_type.get();
    p.buffer = m_buffer;
    p.size = m_size;
    p.actualLength = m_actual;
    return p;
}

void MediaSample::resetForReuse() {
    // Clearing the flags is what invalidates the times; m_start and m_stop keep their old values,
    // so readers must check the flags.
    m_flags = 0;
    m_actual = 0;
    m_type.reset();
}

// Unlike properties(), leaves the type field at its default and does not report a type change.
SampleProperties sampleProperties(IMediaSample* sample) {
    SampleProperties p;
    sample->GetPointer(&p.buffer);
    p.size = sample->GetSize();
    p.actualLength = sample->GetActualDataLength();
    const HRESULT hr = sample->GetTime(&p.start, &p.stop);
    if (SUCCEEDED(hr)) p.flags |= AM_SAMPLE_TIMEVALID;
    if (hr == S_OK) p.flags |= AM_SAMPLE_STOPVALID;
    if (sample->IsSyncPoint() == S_OK) p.flags |= AM_SAMPLE_SPLICEPOINT;
    if (sample->IsPreroll() == S_OK) p.flags |= AM_SAMPLE_PREROLL;
    if (sample->IsDiscontinuity() == S_OK) p.flags |= AM_SAMPLE_DATADISCONTINUITY;
    return p;
}

}  // namespace kel::graph
