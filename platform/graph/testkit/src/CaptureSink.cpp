/*
 * Ends a graph and records what reaches it, so that a test can compare samples, event order,
 * accepted types and counters afterwards. The streaming callbacks write under m_mutex and the
 * getters return copies made under the same lock. Recorded changes raise m_version and wake
 * m_changed, on which waitUntil sleeps between checks of its condition.
 */
#include "graph/testkit/CaptureSink.h"

#include "graph/MediaSample.h"

namespace kel::graph::testkit {

using namespace kel::base;

CaptureSink* CaptureSink::create(Keep keep, const MediaType& accept) {
    auto* sink = new CaptureSink(keep, accept);
    sink->NonDelegatingAddRef();
    return sink;
}

CaptureSink::CaptureSink(Keep keep, const MediaType& accept, const CLSID& clsid)
    : BaseRenderer(clsid, u"Capture Sink"), m_keep(keep), m_accept(accept) {}

HRESULT CaptureSink::CheckMediaType(const MediaType& type) {
    return type.matchesPartial(m_accept) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CaptureSink::SetMediaType(const MediaType& type) {
    std::lock_guard lock(m_mutex);
    // Types are appended and not replaced, because captured samples refer to them by index.
    m_types.push_back(type);
    notifyLocked();
    return S_OK;
}

HRESULT CaptureSink::DoRenderSample(IMediaSample* sample) {
    std::lock_guard lock(m_mutex);
    // Tested before anything is counted or stored, so a refused sample leaves no trace in the
    // sink.
    if (m_refusal != S_OK) return m_refusal;
    // Counted whatever the keep mode is. Sample data and Record::Sample entries exist only with
    // Keep::Bytes.
    ++m_rendered;
    if (m_keep == Keep::Bytes) {
        const SampleProperties props = sampleProperties(sample);
        CapturedSample captured;
        captured.start = props.start;
        captured.stop = props.stop;
        captured.length = props.actualLength;
        captured.flags = props.flags;
        MediaType* attached = nullptr;
        // S_OK means a type is attached to the sample, and the copy handed out is ours to delete.
        // Only the fact of the change is kept, as a flag.
        if (sample->GetMediaType(&attached) == S_OK) {
            captured.flags |= AM_SAMPLE_TYPECHANGED;
            delete attached;
        }
        captured.bytes.assign(props.buffer, props.buffer + props.actualLength);
        // Index of the newest type: after two SetMediaType calls a sample gets 1. It is 0 as well
        // when no type has been set, so check that types() is not empty before using it.
        captured.typeIndex = m_types.empty() ? 0 : m_types.size() - 1;
        m_samples.push_back(std::move(captured));
        m_records.push_back(Record::Sample);
    }
    notifyLocked();
    return S_OK;
}

// The caller must hold m_mutex, which also guards m_version.
void CaptureSink::notifyLocked() {
    ++m_version;
    m_changed.notify_all();
}

void CaptureSink::recordLocked(Record record) {
    m_records.push_back(record);
    notifyLocked();
}

void CaptureSink::OnEndOfStream() {
    std::lock_guard lock(m_mutex);
    recordLocked(Record::EndOfStream);
}

void CaptureSink::OnBeginFlush() {
    std::lock_guard lock(m_mutex);
    recordLocked(Record::BeginFlush);
}

void CaptureSink::OnEndFlush() {
    std::lock_guard lock(m_mutex);
    recordLocked(Record::EndFlush);
}

void CaptureSink::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
    std::lock_guard lock(m_mutex);
    m_segmentStart = start;
    recordLocked(Record::Segment);
}

void CaptureSink::OnWaitStart(IMediaSample*, REFERENCE_TIME) {
    std::lock_guard lock(m_mutex);
    ++m_waits;
    notifyLocked();
}

std::vector<CapturedSample> CaptureSink::samples() const {
    std::lock_guard lock(m_mutex);
    return m_samples;
}
std::vector<Record> CaptureSink::records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}
std::vector<MediaType> CaptureSink::types() const {
    std::lock_guard lock(m_mutex);
    return m_types;
}
std::int64_t CaptureSink::rendered() const {
    std::lock_guard lock(m_mutex);
    return m_rendered;
}
std::int64_t CaptureSink::waits() const {
    std::lock_guard lock(m_mutex);
    return m_waits;
}
REFERENCE_TIME CaptureSink::lastSegmentStart() const {
    std::lock_guard lock(m_mutex);
    return m_segmentStart;
}

// S_OK lifts the refusal; any other value, S_FALSE included, is returned for each sample that
// follows.
void CaptureSink::refuseSamples(HRESULT result) {
    std::lock_guard lock(m_mutex);
    m_refusal = result;
}

// Types, segment start and refusal stay: the connection is still in force, and later samples go on
// indexing into m_types.
void CaptureSink::clear() {
    std::lock_guard lock(m_mutex);
    m_samples.clear();
    m_records.clear();
    m_rendered = 0;
    m_waits = 0;
}

bool CaptureSink::waitUntil(const std::function<bool(const CaptureSink&)>& condition, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard lock(m_mutex);
            // The version is noted before the condition runs. A change that arrives during the
            // check then makes the wait below return at once, where a plain wait would miss its
            // wakeup.
            seen = m_version;
        }
        // The condition reads the sink through its locking getters: it runs unlocked.
        if (condition(*this)) return true;
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_until(lock, deadline, [&] { return m_version != seen; })) {
            // The condition locks m_mutex through the getters, so holding it here would deadlock.
            // The last check still catches a success that came right at the deadline.
            lock.unlock();
            return condition(*this);
        }
    }
}

}  // namespace kel::graph::testkit
