/*
 * Generates a limited run of samples from a PatternConfig, with optional byte pattern and time
 * stamps. Stream makes the samples in FillBuffer on its own thread, while Seeking keeps the range
 * and passes changes on through seekTo and setStop. The position, segment start, stop time,
 * offered type and hook are shared between threads under the stream's m_mutex; the configuration
 * is read without it.
 */
#include "graph/testkit/PatternSource.h"

#include <cstring>

#include "com/ClassFactory.h"

namespace kel::graph::testkit {

using namespace kel::base;

class PatternSource::Stream : public SourceStream {
public:
    explicit Stream(PatternSource& source) : SourceStream(source, u"Output"), m_source(source) {}

    // Seeking is answered on the pin too, for a pass-through downstream.
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    // Stopping rewinds to the seek start: the next run plays from there again.
    HRESULT Inactive() override {
        // Has to come first: a loop still at work would advance m_next after the reset.
        const HRESULT hr = SourceStream::Inactive();
        std::lock_guard lock(m_mutex);
        const REFERENCE_TIME d = m_source.m_config.sampleDuration;
        m_next = d > 0 ? m_segmentStart / d : 0;
        m_discontinuity = true;
        return hr;
    }

    HRESULT CheckMediaType(const MediaType& type) override {
        std::lock_guard lock(m_mutex);
        return type == m_offered ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        std::lock_guard lock(m_mutex);
        *type = m_offered;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        const PatternConfig& c = m_source.m_config;
        // Requests are only raised, so larger wishes from the other side survive.
        request->cBuffers = std::max(request->cBuffers, c.buffers);
        request->cbBuffer = std::max(request->cbBuffer, c.size);
        ALLOCATOR_PROPERTIES actual;
        const HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer < c.size ? E_FAIL : S_OK;
    }

    void setOffered(const MediaType& type) {
        std::lock_guard lock(m_mutex);
        m_offered = type;
    }
    // Next sample from the one holding start; the segment starts at start.
    void seekTo(REFERENCE_TIME start) {
        std::lock_guard lock(m_mutex);
        const REFERENCE_TIME d = m_source.m_config.sampleDuration;
        // The division rounds down to the sample that contains start: with a duration of 10, a
        // start of 25 gives sample 2. Without a duration there is no mapping, and playing begins
        // at sample 0.
        m_next = d > 0 ? start / d : 0;
        m_segmentStart = start;
        m_discontinuity = true;
    }
    void setStop(REFERENCE_TIME stop) {
        std::lock_guard lock(m_mutex);
        m_stopTime = stop;
    }
    void setHook(std::int64_t index, std::function<void()> hook) {
        std::lock_guard lock(m_mutex);
        m_hookIndex = index;
        m_hook = std::move(hook);
    }

protected:
    HRESULT FillBuffer(IMediaSample* sample) override {
        const PatternConfig& c = m_source.m_config;
        std::int64_t index;
        REFERENCE_TIME segment;
        bool discontinuity;
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            // The hook is copied under the lock but called outside it, so it may itself call
            // setSampleHook, which takes m_mutex. It runs before its sample is made, and again if
            // a seek or a new run reaches that index once more.
            if (m_next == m_hookIndex) hook = m_hook;
        }
        if (hook) hook();
        {
            std::lock_guard lock(m_mutex);
            // Read afresh, since the lock was open while the hook ran.
            index = m_next;
            // S_FALSE ends the stream. With a duration of 10 and a stop of 30, samples 0, 1 and 2
            // go out and sample 3, which would start at 30, does not. Without stamps the stop time
            // has no effect and only the count limits the run.
            if (index >= c.count || (c.stamps && index * c.sampleDuration >= m_stopTime)) return S_FALSE;
            ++m_next;
            segment = m_segmentStart;
            discontinuity = m_discontinuity;
            // Marks one sample only; seeking, stopping and a new thread set it again.
            m_discontinuity = false;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG size = std::min(c.size, sample->GetSize());
        // Byte j holds the low 8 bits of index + j, so a test can tell a sample by its first byte:
        // sample 3 begins 3, 4, 5, and in sample 250 byte 10 is 260 & 255 = 4. Without fill the
        // buffer keeps whatever it held.
        if (c.fill)
            for (LONG j = 0; j < size; ++j) data[j] = static_cast<BYTE>((index + j) & 0xFF);
        sample->SetActualDataLength(size);
        if (c.stamps) {
            // Times count from the segment start. After a seek to 25 with a duration of 10, sample
            // 2 runs from -5 to 5, so the part before the seek point has negative time.
            REFERENCE_TIME start = index * c.sampleDuration - segment;
            REFERENCE_TIME stop = start + c.sampleDuration;
            sample->SetTime(&start, &stop);
        }
        sample->SetSyncPoint(c.syncPoints);
        sample->SetDiscontinuity(discontinuity);
        return S_OK;
    }
    HRESULT OnThreadCreate() override {
        std::lock_guard lock(m_mutex);
        m_discontinuity = true;
        return S_OK;
    }

private:
    PatternSource& m_source;
    std::mutex m_mutex;
    MediaType m_offered;
    std::int64_t m_next = 0;
    REFERENCE_TIME m_segmentStart = 0;
    REFERENCE_TIME m_stopTime = kMaxTime;
    bool m_discontinuity = true;
    // Samples are numbered from 0, so -1 means no hook.
    std::int64_t m_hookIndex = -1;
    std::function<void()> m_hook;
};

class PatternSource::Seeking : public SourceSeeking {
public:
    Seeking(PatternSource& source)
        : SourceSeeking(static_cast<IBaseFilter*>(&source), source.filterLock()), m_source(source) {
        const PatternConfig& c = source.m_config;
        // The range covers the whole run: 5 samples of 10 give 50, which is also the first stop
        // position.
        m_duration = c.count * c.sampleDuration;
        m_stop = m_duration;
    }

protected:
    HRESULT ChangeStart() override {
        Stream& stream = *m_source.m_stream;
        const REFERENCE_TIME begin = start();
        // A missing thread means nothing is being delivered, so storing the new position is
        // enough.
        if (stream.threadExists()) {
            // Flush what is on its way, stop the loop, then start again at the new place.
            stream.DeliverBeginFlush();
            // The flush must have begun by now, because the thread may be blocked in a delivery
            // downstream and could not end otherwise. It is closed only after the thread is gone,
            // so no old sample can follow it.
            stream.StopThread();
            stream.DeliverEndFlush();
            stream.seekTo(begin);
            stream.DeliverNewSegment(begin, stop(), rate());
            return stream.RunThread();
        }
        stream.seekTo(begin);
        return S_OK;
    }
    HRESULT ChangeStop() override {
        // Nothing is flushed: the next FillBuffer sees the new stop, and samples already sent are
        // not called back.
        m_source.m_stream->setStop(stop());
        return S_OK;
    }
    HRESULT ChangeRate() override { return rate() == 1.0 ? S_OK : E_INVALIDARG; }

private:
    PatternSource& m_source;
};

// Defined after Seeking because it needs the complete class. With seekingOnPin off, the request
// goes to the base like any other interface.
HRESULT PatternSource::Stream::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (iid == IMediaSeeking::kIid && m_source.m_config.seekingOnPin)
        return m_source.m_seeking->NonDelegatingQueryInterface(iid, object);
    return SourceStream::NonDelegatingQueryInterface(iid, object);
}

PatternSource* PatternSource::create(const PatternConfig& config) {
    auto* source = new PatternSource(config);
    source->NonDelegatingAddRef();
    return source;
}

PatternSource::PatternSource(const PatternConfig& config)
    : BaseFilter(CLSID_PatternSource, u"Pattern Source"), m_config(config) {
    m_stream = std::make_unique<Stream>(*this);
    m_stream->setOffered(config.type);
    m_seeking = std::make_unique<Seeking>(*this);
}

PatternSource::~PatternSource() = default;

HRESULT PatternSource::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // The filter answers for seeking whatever seekingOnPin says; that setting concerns the pin
    // alone.
    if (iid == IMediaSeeking::kIid) return m_seeking->NonDelegatingQueryInterface(iid, object);
    return BaseFilter::NonDelegatingQueryInterface(iid, object);
}

BasePin* PatternSource::GetPin(int index) {
    return index == 0 ? m_stream.get() : nullptr;
}

IPin* PatternSource::output() {
    return m_stream.get();
}

void PatternSource::setSampleHook(std::int64_t index, std::function<void()> hook) {
    m_stream->setHook(index, std::move(hook));
}

void PatternSource::setOfferedType(const MediaType& type) {
    kel::base::ScopedLock lock(filterLock());
    m_stream->setOffered(type);
    // The new version tells holders of a type enumerator that their list is out of date. An
    // existing connection keeps its type.
    m_stream->incrementTypeVersion();
}

}  // namespace kel::graph::testkit
