#pragma once
// A buffer of an allocator with its times and flags. The allocator owns it; when the
// last reference goes, the sample goes back to the allocator's free list.

#include <atomic>
#include <memory>

#include "graph/Interfaces.h"

namespace kel::graph {

class MemAllocator;

// Sample flags as a filter reads them at once (SampleProperties::flags).
inline constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x1;
inline constexpr DWORD AM_SAMPLE_PREROLL = 0x2;
inline constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x4;
inline constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x8;
inline constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
inline constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;

struct SampleProperties {
    DWORD flags = 0;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    const MediaType* type = nullptr;  // the attached type; valid while the sample is held
    BYTE* buffer = nullptr;
    LONG size = 0;
    LONG actualLength = 0;
};

class MediaSample final : public IMediaSample {
public:
    MediaSample(MemAllocator& allocator, BYTE* buffer, LONG size);

    HRESULT QueryInterface(const IID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(MediaType** type) override;
    HRESULT SetMediaType(const MediaType* type) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;

    SampleProperties properties() const;
    // Clears times, flags and the attached type for the next use (allocator only).
    void resetForReuse();

private:
    MemAllocator& m_allocator;
    std::atomic<ULONG> m_refCount{0};
    BYTE* m_buffer;
    LONG m_size;
    LONG m_actual = 0;
    DWORD m_flags = 0;
    REFERENCE_TIME m_start = 0;
    REFERENCE_TIME m_stop = 0;
    std::unique_ptr<MediaType> m_type;
};

// The properties of any sample: read directly from ours, through the interface otherwise.
SampleProperties sampleProperties(IMediaSample* sample);

}  // namespace kel::graph
