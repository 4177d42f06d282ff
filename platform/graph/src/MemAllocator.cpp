/*
 * Hands out samples from a fixed pool carved out of one memory block. The order of use is
 * SetProperties(), Commit(), then GetBuffer(); a sample comes back through ReleaseBuffer() when
 * its last reference goes. m_mutex guards the pool and its counters, and m_freed wakes threads
 * waiting for a sample. The block is freed only while the allocator is decommitted and no sample
 * is out.
 */
#include "graph/MemAllocator.h"

#include <new>

#include "com/ClassFactory.h"

namespace kel::graph {

using namespace kel::base;

MemAllocator::MemAllocator(IUnknown* outer) : ComObject(outer) {}

MemAllocator::~MemAllocator() = default;

HRESULT MemAllocator::create(IMemAllocator** allocator) {
    return kel::com::createInstance<MemAllocator>(nullptr, IMemAllocator::kIid,
                                                  reinterpret_cast<void**>(allocator));
}

HRESULT MemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (request == nullptr || actual == nullptr) return E_POINTER;
    std::lock_guard lock(m_mutex);
    if (m_committed) return VFW_E_ALREADY_COMMITTED;
    if (m_outstanding > 0) return VFW_E_BUFFERS_OUTSTANDING;
    const LONG align = request->cbAlign == 0 ? 1 : request->cbAlign;
    // A power of two has a single bit set: 16 & 15 is 0 and passes, while 24 & 23 is 16 and is
    // refused.
    if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    ALLOCATOR_PROPERTIES props = *request;
    props.cbAlign = align;
    // The prefix is kept so that the data after it starts aligned.
    const std::int64_t span = (std::int64_t{props.cbBuffer} + props.cbPrefix + align - 1) / align * align;
    // A buffer of 1000 bytes with prefix 4 and alignment 16 takes a span of 1008. The 64-bit
    // product cannot wrap before it is compared.
    if (std::int64_t{props.cBuffers} * span > 0x7FFFFFFF) return E_OUTOFMEMORY;
    // Commit() reuses samples that are still there, so ones built for other properties have to go.
    if (m_props.cBuffers != props.cBuffers || m_props.cbBuffer != props.cbBuffer ||
        m_props.cbAlign != props.cbAlign || m_props.cbPrefix != props.cbPrefix)
        freeMemoryLocked();
    m_props = props;
    m_propsSet = true;
    *actual = props;
    return S_OK;
}

HRESULT MemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
    if (properties == nullptr) return E_POINTER;
    std::lock_guard lock(m_mutex);
    *properties = m_props;
    return S_OK;
}

HRESULT MemAllocator::Commit() {
    std::lock_guard lock(m_mutex);
    if (m_committed) return S_OK;
    if (!m_propsSet) return VFW_E_SIZENOTSET;
    // After a Decommit() with samples still out, the old pool exists and is taken up again as it
    // is.
    if (m_samples.empty() && m_props.cBuffers > 0) {
        const std::int64_t align = m_props.cbAlign;
        const std::int64_t span =
            (std::int64_t{m_props.cbBuffer} + m_props.cbPrefix + align - 1) / align * align;
        // The extra align bytes leave room to shift the first buffer up to an aligned address.
        const std::int64_t total = span * m_props.cBuffers + align;
        try {
            m_memory.reset(new BYTE[static_cast<std::size_t>(total)]);
            auto base = reinterpret_cast<std::uintptr_t>(m_memory.get());
            // The data (after the prefix) of each buffer starts on an aligned address.
            std::uintptr_t first = (base + m_props.cbPrefix + align - 1) / align * align;
            m_samples.reserve(static_cast<std::size_t>(m_props.cBuffers));
            // With room reserved for all samples, the push_back in ReleaseBuffer() does not need
            // to allocate.
            m_free.reserve(static_cast<std::size_t>(m_props.cBuffers));
            for (LONG i = 0; i < m_props.cBuffers; ++i) {
                BYTE* data = reinterpret_cast<BYTE*>(first + static_cast<std::uintptr_t>(span * i));
                m_samples.push_back(std::make_unique<MediaSample>(*this, data, m_props.cbBuffer));
                m_free.push_back(m_samples.back().get());
            }
        } catch (const std::bad_alloc&) {
            freeMemoryLocked();
            return E_OUTOFMEMORY;
        }
    }
    m_committed = true;
    return S_OK;
}

HRESULT MemAllocator::Decommit() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_committed) return S_OK;
        m_committed = false;
        // While samples are out their memory must stay; ReleaseBuffer() frees it when the last one
        // returns.
        if (m_outstanding == 0) freeMemoryLocked();
    }
    // Waiting GetBuffer() calls wake up, find the allocator decommitted and fail with
    // VFW_E_NOT_COMMITTED.
    m_freed.notify_all();
    return S_OK;
}

HRESULT MemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                DWORD flags) {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    MediaSample* taken = nullptr;
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (!m_committed) return VFW_E_NOT_COMMITTED;
            if (!m_free.empty()) break;
            if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            // The wait gives up the mutex, so the loop checks again: another thread may have taken
            // the sample or decommitted meanwhile.
            m_freed.wait(lock);
        }
        taken = m_free.back();
        m_free.pop_back();
        ++m_outstanding;
    }
    // Each sample out keeps the allocator alive until it comes back.
    AddRef();
    taken->AddRef();
    taken->SetTime(start, start != nullptr ? stop : nullptr);
    *sample = taken;
    return S_OK;
}

HRESULT MemAllocator::ReleaseBuffer(IMediaSample* sample) {
    auto* ours = static_cast<MediaSample*>(sample);
    // The sample is cleared before it joins the free list, from which another thread could take it
    // at once.
    ours->resetForReuse();
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(ours);
        --m_outstanding;
        if (!m_committed && m_outstanding == 0) freeMemoryLocked();
    }
    m_freed.notify_one();
    // Gives back the reference taken in GetBuffer(). It may be the last one, so no member may be
    // used after it.
    Release();
    return S_OK;
}

int MemAllocator::outstanding() const {
    std::lock_guard lock(m_mutex);
    return m_outstanding;
}

void MemAllocator::freeMemoryLocked() {
    m_free.clear();
    m_samples.clear();
    m_memory.reset();
}

}  // namespace kel::graph
