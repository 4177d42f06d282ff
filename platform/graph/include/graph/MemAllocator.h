#pragma once
// A fixed pool of samples of one size. GetBuffer waits while every sample is out and
// fails with VFW_E_NOT_COMMITTED once the pool is decommitted (waiters wake with it).

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "com/ComObject.h"
#include "graph/Interfaces.h"
#include "graph/MediaSample.h"

namespace kel::graph {

class MemAllocator : public kel::com::ComObject<IMemAllocator> {
public:
    explicit MemAllocator(IUnknown* outer = nullptr);
    ~MemAllocator() override;

    // Creates one with a reference for the caller.
    static HRESULT create(IMemAllocator** allocator);

    HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                      DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // Samples handed out and not yet returned.
    int outstanding() const;

private:
    void freeMemoryLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    ALLOCATOR_PROPERTIES m_props;
    bool m_propsSet = false;
    bool m_committed = false;
    int m_outstanding = 0;
    std::unique_ptr<BYTE[]> m_memory;
    std::vector<std::unique_ptr<MediaSample>> m_samples;
    std::vector<MediaSample*> m_free;
};

}  // namespace kel::graph
