/*
 * Pulls bytes from an upstream reader and pushes them on as timed samples of one configured type.
 * Connecting the input attaches the Puller to the upstream pin and gives Seeking its length; Pause
 * starts the pull when both pins are connected, and Puller::Receive copies what arrives into
 * output buffers. Bytes and times convert through bytesPerSecond. A seek on the output pin moves
 * the Puller, with a flush around the move if data is flowing.
 */
#include "graph/testkit/PullReader.h"

#include <algorithm>
#include <cstring>

#include "base/CriticalSection.h"
#include "graph/BaseInputPin.h"
#include "graph/BaseOutputPin.h"
#include "graph/SourceSeeking.h"

namespace kel::graph::testkit {

using namespace kel::base;
using kel::com::ComPtr;

class PullReader::Input : public BaseInputPin {
public:
    explicit Input(PullReader& reader) : BaseInputPin(reader, u"Input"), m_reader(reader) {}
    HRESULT CheckMediaType(const MediaType& type) override {
        // Only the major type matters, so byte streams of every subtype are taken.
        return type.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    // Pushed samples are not taken: this pin pulls.
    HRESULT Receive(IMediaSample*) override { return E_UNEXPECTED; }

private:
    PullReader& m_reader;
};

class PullReader::Seeking : public SourceSeeking {
public:
    Seeking(IUnknown* owner, PullReader& reader)
        : SourceSeeking(owner, reader.filterLock()), m_reader(reader) {}
    void setLength(LONGLONG bytes) {
        // At 100 bytes per second, 500 bytes last 5 * kUnits. The divisor is at least 1, which the
        // PullReader constructor sees to.
        const REFERENCE_TIME d = bytes * kUnits / m_reader.m_config.bytesPerSecond;
        ScopedLock lock(m_lock);
        m_duration = d;
        m_stop = d;
    }

protected:
    HRESULT ChangeStart() override;
    // The new stop does not reach the puller; it goes downstream as part of the segment at the
    // next change of start.
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return rate() == 1.0 ? S_OK : E_INVALIDARG; }

private:
    PullReader& m_reader;
};

class PullReader::Output : public BaseOutputPin {
public:
    explicit Output(PullReader& reader)
        : BaseOutputPin(reader, u"Output"), m_reader(reader), m_seeking(static_cast<IPin*>(this), reader) {}
    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override {
        if (iid == IMediaSeeking::kIid) return m_seeking.NonDelegatingQueryInterface(iid, object);
        return BaseOutputPin::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT CheckMediaType(const MediaType& type) override {
        return type == m_reader.m_config.outputType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_reader.m_config.outputType;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = std::max<LONG>(request->cBuffers, 2);
        request->cbBuffer = std::max(request->cbBuffer, m_reader.m_config.chunk);
        ALLOCATOR_PROPERTIES actual;
        const HRESULT hr = allocator->SetProperties(request, &actual);
        if (FAILED(hr)) return hr;
        // Receive shortens data to fit the output buffer, so a grant below one chunk is refused
        // here, before bytes could be lost.
        return actual.cbBuffer < m_reader.m_config.chunk ? E_FAIL : S_OK;
    }
    Seeking& seeking() { return m_seeking; }

private:
    PullReader& m_reader;
    Seeking m_seeking;
};

class PullReader::Puller : public PullPin {
public:
    explicit Puller(PullReader& reader) : m_reader(reader) {}
    // Sets the byte that counts as time zero for the samples that follow. It has to match the
    // position the puller was moved to.
    void setSegment(LONGLONG firstByte) {
        std::lock_guard lock(m_mutex);
        m_firstByte = firstByte;
        m_discontinuity = true;
    }

protected:
    HRESULT Receive(IMediaSample* in) override {
        Output& out = *m_reader.m_output;
        REFERENCE_TIME start = 0, stop = 0;
        in->GetTime(&start, &stop);
        ComPtr<IMediaSample> sample;
        // The output has its own allocator, so the data is copied into a buffer of that allocator
        // rather than passed through.
        HRESULT hr = out.GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* source = nullptr;
        BYTE* target = nullptr;
        in->GetPointer(&source);
        sample->GetPointer(&target);
        const LONG length = std::min(in->GetActualDataLength(), sample->GetSize());
        std::memcpy(target, source, static_cast<std::size_t>(length));
        sample->SetActualDataLength(length);
        LONGLONG first;
        bool discontinuity;
        {
            std::lock_guard lock(m_mutex);
            first = m_firstByte;
            discontinuity = m_discontinuity;
            m_discontinuity = false;
        }
        const LONGLONG rate = m_reader.m_config.bytesPerSecond;
        // Pulled samples carry their byte position scaled by kUnits in place of a time, so
        // dividing gives the byte offset back.
        const LONGLONG position = start / kUnits;
        // Times are relative to the segment. With a first byte of 200, a rate of 100, position 300
        // and length 100, the sample runs from 1 * kUnits to 2 * kUnits.
        REFERENCE_TIME begin = (position - first) * kUnits / rate;
        REFERENCE_TIME end = (position + length - first) * kUnits / rate;
        sample->SetTime(&begin, &end);
        sample->SetSyncPoint(1);
        sample->SetDiscontinuity(discontinuity);
        return out.Deliver(sample.get());
    }
    HRESULT EndOfStream() override { return m_reader.m_output->DeliverEndOfStream(); }
    void OnError(HRESULT hr) override {
        // Downstream gets its end of stream before the abort is reported, so it does not go on
        // waiting for data that will not come.
        m_reader.m_output->DeliverEndOfStream();
        m_reader.NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    HRESULT BeginFlush() override { return m_reader.m_output->DeliverBeginFlush(); }
    HRESULT EndFlush() override { return m_reader.m_output->DeliverEndFlush(); }

private:
    PullReader& m_reader;
    std::mutex m_mutex;
    LONGLONG m_firstByte = 0;
    bool m_discontinuity = true;
};

HRESULT PullReader::Input::CheckConnect(IPin* pin) {
    // The general checks come first, so the puller is not attached to a pin that they reject.
    HRESULT hr = BaseInputPin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES wishes{2, m_reader.m_config.chunk, 1, 0};
    // Asks for 2 buffers of one chunk each, with an alignment of 1 and no prefix.
    hr = m_reader.m_puller->connect(pin, nullptr, m_reader.m_config.mode, wishes);
    if (FAILED(hr)) return hr;
    LONGLONG length = 0;
    m_reader.m_puller->duration(&length);
    // The length is known only once the puller is attached, so the seek range is set here and not
    // at construction.
    m_reader.m_output->seeking().setLength(length);
    return S_OK;
}

HRESULT PullReader::Input::BreakConnect() {
    // Undoes the attachment made in CheckConnect.
    m_reader.m_puller->disconnect();
    return BaseInputPin::BreakConnect();
}

HRESULT PullReader::Seeking::ChangeStart() {
    const REFERENCE_TIME begin = start();
    // The inverse of the length calculation: 3 * kUnits at 100 bytes per second is byte 300.
    // Fractions round down to a whole byte.
    const LONGLONG byte = begin * m_reader.m_config.bytesPerSecond / kUnits;
    Output& out = *m_reader.m_output;
    Puller& puller = *m_reader.m_puller;
    // Decided once, so that the pause and the resume below stay paired.
    const bool running = m_reader.isActive() && out.isConnected();
    if (running) {
        // The order matters: beginning the flush frees a pull blocked downstream, so that pausing
        // can finish, and the flush ends only when no old data can follow.
        out.DeliverBeginFlush();
        puller.pausePulling();
        out.DeliverEndFlush();
    }
    puller.seek(byte, -1);
    // Uses the same byte as the seek, so the first sample of the new segment starts at time 0.
    puller.setSegment(byte);
    if (running) {
        // Sent before pulling resumes, so the segment arrives ahead of its samples.
        out.DeliverNewSegment(begin, stop(), rate());
        return puller.resumePulling();
    }
    return S_OK;
}

PullReader* PullReader::create(const PullConfig& config) {
    auto* reader = new PullReader(config);
    reader->NonDelegatingAddRef();
    return reader;
}

PullReader::PullReader(const PullConfig& config, const CLSID& clsid)
    : BaseFilter(clsid, u"Pull Reader"), m_config(config) {
    // Later calculations divide by the rate, so zero and negative values become 1.
    if (m_config.bytesPerSecond <= 0) m_config.bytesPerSecond = 1;
    m_input = std::make_unique<Input>(*this);
    m_output = std::make_unique<Output>(*this);
    m_puller = std::make_unique<Puller>(*this);
}

PullReader::~PullReader() {
    // Pulling must end while the pins still exist, because the puller delivers through m_output.
    m_puller->inactive();
}

BasePin* PullReader::GetPin(int index) {
    if (index == 0) return m_input.get();
    if (index == 1) return m_output.get();
    return nullptr;
}

IPin* PullReader::input() {
    return m_input.get();
}

IPin* PullReader::output() {
    return m_output.get();
}

HRESULT PullReader::Pause() {
    ScopedLock lock(m_filterLock);
    // Noted before the base call changes the state. Pausing from the running state must not start
    // the pull a second time.
    const bool starting = m_state == State_Stopped;
    HRESULT hr = BaseFilter::Pause();
    // The output's allocator is committed now: the pull can start.
    if (SUCCEEDED(hr) && starting && m_input->isConnected() && m_output->isConnected())
        hr = m_puller->active();
    return hr;
}

HRESULT PullReader::Stop() {
    ScopedLock lock(m_filterLock);
    // The pull ends before the base stops the pins, so nothing is delivered through an output that
    // has already stopped.
    m_puller->inactive();
    return BaseFilter::Stop();
}

}  // namespace kel::graph::testkit
