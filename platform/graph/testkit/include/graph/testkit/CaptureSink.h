#pragma once
// A renderer that records what reaches it: samples (times, flags, bytes or only their
// count, the type in force), end of stream, flushes and segments, and each sample that
// starts to wait for its time. Tests wait for a record with a time-out; nothing sleeps.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "graph/BaseRenderer.h"

namespace kel::graph::testkit {

inline constexpr CLSID CLSID_CaptureSink = kel::base::makeGuid("{1425533B-EC08-4FB6-B2BC-90253A920D50}");

struct CapturedSample {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    DWORD flags = 0;  // AM_SAMPLE_* of the sample
    LONG length = 0;
    std::vector<BYTE> bytes;    // when kept
    std::size_t typeIndex = 0;  // into types()
};

enum class Record { Sample, EndOfStream, BeginFlush, EndFlush, Segment };

class CaptureSink : public BaseRenderer {
public:
    enum class Keep { Bytes, CountOnly };
    // With one reference for the caller. accept: a partial type the input takes.
    static CaptureSink* create(Keep keep = Keep::Bytes, const MediaType& accept = MediaType());
    CaptureSink(Keep keep, const MediaType& accept, const CLSID& clsid = CLSID_CaptureSink);

    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT SetMediaType(const MediaType& type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
    void OnEndOfStream() override;
    void OnBeginFlush() override;
    void OnEndFlush() override;
    void OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    void OnWaitStart(IMediaSample* sample, REFERENCE_TIME due) override;

    std::vector<CapturedSample> samples() const;
    std::vector<Record> records() const;
    std::vector<MediaType> types() const;
    std::int64_t rendered() const;
    std::int64_t waits() const;
    REFERENCE_TIME lastSegmentStart() const;
    void clear();
    // Samples are refused with `result` (and not kept) until it is set back to S_OK.
    void refuseSamples(HRESULT result);
    // Waits until the condition over the sink holds; false after timeoutMs.
    bool waitUntil(const std::function<bool(const CaptureSink&)>& condition, int timeoutMs = 10000) const;

private:
    void recordLocked(Record record);
    void notifyLocked();

    Keep m_keep;
    MediaType m_accept;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<CapturedSample> m_samples;
    std::vector<Record> m_records;
    std::vector<MediaType> m_types;
    std::int64_t m_rendered = 0;
    HRESULT m_refusal = kel::base::S_OK;
    std::int64_t m_waits = 0;
    REFERENCE_TIME m_segmentStart = 0;
    std::uint64_t m_version = 0;
};

}  // namespace kel::graph::testkit
