/*
 * Turns a byte stream pulled through IAsyncReader into timed samples, one for each parsed unit.
 * Connecting the input runs parse and hands the type, rate, unit count and total to the output,
 * whose duration then resets the seeking object; disconnecting undoes the layout. While streaming,
 * FillBuffer picks the next unit under the output's mutex and reads its bytes after letting go of
 * it. A change of start during streaming stops the thread, moves the position and starts the
 * thread again.
 */
#include "graph/filters/ParserFilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/CriticalSection.h"
#include "graph/BasePin.h"
#include "graph/SourceSeeking.h"
#include "graph/SourceStream.h"

namespace kel::graph::filters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

// Units up to this size come out of one read of this many bytes ahead, not a read each.
constexpr LONG kReadAhead = 256 * 1024;

// Sample count to media time, rounded down, in 128 bits' worth of care.
REFERENCE_TIME sampleTime(LONGLONG sample, LONGLONG rate) {
    // Before the first setLayout the rate is 0, and the answer is 0 instead of a division by zero.
    if (rate <= 0) return 0;
    const __int128 t = static_cast<__int128>(sample) * kUnits / rate;
    return static_cast<REFERENCE_TIME>(t);
}

// Rounds down as well, so a round trip can land one sample early: with kUnits at 10,000,000 and a
// rate of 44100, sample 1 becomes time 226, and time 226 becomes sample 0.
LONGLONG sampleAt(REFERENCE_TIME time, LONGLONG rate) {
    if (time <= 0) return 0;
    const __int128 s = static_cast<__int128>(time) * rate / kUnits;
    return static_cast<LONGLONG>(s);
}

}  // namespace

// The pulling pin. It holds m_reader only from a successful parse until BreakConnect, and reader()
// hands it out without adding a reference.
class ParserFilter::Input : public BasePin {
public:
    explicit Input(ParserFilter& parser) : BasePin(parser, u"Input", PINDIR_INPUT), m_parser(parser) {}

    HRESULT CheckMediaType(const MediaType& type) override { return m_parser.checkInputType(type); }
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    // Nothing is pushed into a pulling pin.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    IAsyncReader* reader() const { return m_reader.get(); }

private:
    ParserFilter& m_parser;
    ComPtr<IAsyncReader> m_reader;
};

// Sends the units from its streaming thread. m_mutex guards the layout, the position and the
// segment and stop times, which connecting, seeking and streaming calls share.
class ParserFilter::Output : public SourceStream {
public:
    explicit Output(ParserFilter& parser) : SourceStream(parser, u"Output"), m_parser(parser) {}

    HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override;

    HRESULT CheckMediaType(const MediaType& type) override {
        std::lock_guard lock(m_mutex);
        if (!m_typed) return VFW_E_NOT_CONNECTED;
        return type == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position < 0) return E_INVALIDARG;
        std::lock_guard lock(m_mutex);
        if (!m_typed) return E_UNEXPECTED;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *type = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        // Asks for room for the largest unit, because FillBuffer refuses a unit that is longer
        // than its sample; the size stays at least 1 even when maxUnitBytes is 0.
        return RequestBuffers(allocator, *request, 4, std::max<LONG>(m_parser.maxUnitBytes(), 1));
    }
    HRESULT Inactive() override {
        const HRESULT hr = SourceStream::Inactive();
        std::lock_guard lock(m_mutex);
        // Goes back to the unit of the segment start, so the next run begins there and not where
        // this one stopped.
        m_next = m_parser.unitOfSample(sampleAt(m_segmentStart, m_rate));
        m_discontinuity = true;
        return hr;
    }

    void setLayout(const MediaType& type, LONGLONG rate, LONGLONG units, LONGLONG total) {
        std::lock_guard lock(m_mutex);
        m_type = type;
        m_typed = true;
        m_rate = rate;
        m_units = units;
        m_total = total;
        // Position, segment and stop time of an earlier stream mean nothing in the new one, so it
        // starts at its first unit with no stop set.
        m_next = 0;
        m_segmentStart = 0;
        m_stopTime = kMaxTime;
        incrementTypeVersion();
    }
    void clearLayout() {
        std::lock_guard lock(m_mutex);
        m_typed = false;
        m_type = MediaType();
        m_units = m_total = 0;
        incrementTypeVersion();
    }
    REFERENCE_TIME duration() const {
        std::lock_guard lock(m_mutex);
        return sampleTime(m_total, m_rate);
    }
    void seekTo(REFERENCE_TIME start) {
        std::lock_guard lock(m_mutex);
        m_segmentStart = start;
        m_next = m_parser.unitOfSample(sampleAt(start, m_rate));
        m_discontinuity = true;
    }
    void setStop(REFERENCE_TIME stop) {
        std::lock_guard lock(m_mutex);
        m_stopTime = stop;
    }

protected:
    HRESULT FillBuffer(IMediaSample* sample) override {
        ParsedUnit unit;
        REFERENCE_TIME segment;
        bool discontinuity;
        LONGLONG rate;
        {
            std::lock_guard lock(m_mutex);
            // S_FALSE ends the stream without an error, here after the last unit and below at the
            // first unit starting at or after the stop time. That time is measured from the start
            // of the stream, not of the segment, and a unit that only straddles it is still sent
            // whole.
            if (m_next >= m_units) return S_FALSE;
            unit = m_parser.unit(m_next);
            if (sampleTime(unit.firstSample, m_rate) >= m_stopTime) return S_FALSE;
            ++m_next;
            segment = m_segmentStart;
            // Copied and cleared under one hold of the lock, so a single sample carries the mark
            // and a later seekTo can set it again.
            discontinuity = m_discontinuity;
            m_discontinuity = false;
            rate = m_rate;
        }
        IAsyncReader* reader = m_parser.m_input->reader();
        if (reader == nullptr) return VFW_E_NOT_CONNECTED;
        // Both ways of reading below write unit.length bytes into the sample, so the length is
        // checked before either.
        if (unit.length < 0 || unit.length > sample->GetSize()) return E_UNEXPECTED;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (!readAhead(reader, unit, data)) {
            const HRESULT hr = reader->SyncRead(unit.offset, unit.length, data);
            if (FAILED(hr)) return hr;
            // The stream got shorter than its layout: it ends here.
            if (hr != S_OK) return S_FALSE;
        }
        sample->SetActualDataLength(unit.length);
        // Times count from the segment start, so the unit a seek lands in may begin below zero.
        // With a segment at 1000, a unit from 900 to 1100 gets -100 to 100 and is no preroll; one
        // from 700 to 900 gets -300 to -100 and is.
        REFERENCE_TIME start = sampleTime(unit.firstSample, rate) - segment;
        REFERENCE_TIME stop = sampleTime(unit.firstSample + unit.samples, rate) - segment;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(1);
        sample->SetDiscontinuity(discontinuity);
        sample->SetPreroll(stop <= 0 && start < 0);
        return S_OK;
    }
    HRESULT OnThreadCreate() override {
        m_ahead.clear();
        std::lock_guard lock(m_mutex);
        m_discontinuity = true;
        return S_OK;
    }
    HRESULT OnThreadDestroy() override {
        m_ahead = {};
        return SourceStream::OnThreadDestroy();
    }

private:
    // Copies a small unit from the block read ahead, reading the block that starts with it
    // when the unit is not in the one held. False when the unit is not taken this way
    // (large, or the block cannot be read whole): the caller reads it by itself.
    bool readAhead(IAsyncReader* reader, const ParsedUnit& unit, BYTE* data) {
        // A quarter of the block is 65536 bytes; a longer unit is read straight into its sample.
        if (unit.length > kReadAhead / 4) return false;
        const auto held = static_cast<LONGLONG>(m_ahead.size());
        // The unit must lie wholly in the block. A full block from 1000 ends at 263144; a unit
        // reaching past that starts a new block at its own offset.
        if (unit.offset < m_aheadStart || unit.offset + unit.length > m_aheadStart + held) {
            m_ahead.clear();
            LONGLONG total = 0, available = 0;
            if (FAILED(reader->Length(&total, &available)) || unit.offset < 0) return false;
            // Near the end of the stream the block shrinks to what is left. When even the unit
            // does not fit, FillBuffer reads it by itself and ends the stream on a short read.
            const LONGLONG length = std::min<LONGLONG>(kReadAhead, total - unit.offset);
            if (length < unit.length) return false;
            m_ahead.resize(static_cast<std::size_t>(length));
            if (reader->SyncRead(unit.offset, static_cast<LONG>(length), m_ahead.data()) != S_OK) {
                // m_aheadStart still belongs to the previous block here, so the bytes just read
                // must not stay to be served under it.
                m_ahead.clear();
                return false;
            }
            m_aheadStart = unit.offset;
        }
        std::memcpy(data, m_ahead.data() + (unit.offset - m_aheadStart),
                    static_cast<std::size_t>(unit.length));
        return true;
    }

    ParserFilter& m_parser;
    mutable std::mutex m_mutex;
    MediaType m_type;
    bool m_typed = false;
    LONGLONG m_rate = 0;
    LONGLONG m_units = 0;
    LONGLONG m_total = 0;
    LONGLONG m_next = 0;
    REFERENCE_TIME m_segmentStart = 0;
    REFERENCE_TIME m_stopTime = kMaxTime;
    bool m_discontinuity = true;
    // The streaming thread's own: the block read ahead and where it starts in the stream.
    std::vector<BYTE> m_ahead;
    LONGLONG m_aheadStart = 0;
};

class ParserFilter::Seeking : public SourceSeeking {
public:
    explicit Seeking(ParserFilter& parser)
        : SourceSeeking(static_cast<IPin*>(parser.m_output.get()), parser.filterLock()), m_parser(parser) {}

    // Selects the whole stream at normal speed. The fields are set directly, without ChangeStart
    // or ChangeStop, because setLayout has already put the output at its beginning.
    void reset(REFERENCE_TIME duration) {
        ScopedLock lock(m_lock);
        m_duration = duration;
        m_start = 0;
        m_stop = duration;
        m_rate = 1.0;
    }

protected:
    HRESULT ChangeStart() override {
        Output& stream = *m_parser.m_output;
        const REFERENCE_TIME begin = start();
        if (stream.threadExists()) {
            // The order matters: the flush frees a thread blocked in delivery so that StopThread
            // can return, the position moves while no thread reads it, and the new segment is
            // announced after the flush has ended and before the first sample of the new thread.
            stream.DeliverBeginFlush();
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
        // No flush is needed: FillBuffer compares the stop time afresh for each unit it picks.
        m_parser.m_output->setStop(stop());
        return S_OK;
    }
    // FillBuffer does not scale its sample times, so only normal speed is accepted.
    HRESULT ChangeRate() override { return rate() == 1.0 ? S_OK : E_INVALIDARG; }

private:
    ParserFilter& m_parser;
};

HRESULT ParserFilter::Input::CompleteConnect(IPin* receivePin) {
    HRESULT hr = BasePin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    ComPtr<IAsyncReader> reader;
    if (FAILED(ComPtr<IPin>(receivePin).queryInterface(reader)) || !reader) return VFW_E_NO_TRANSPORT;
    MediaType type;
    LONGLONG rate = 0, units = 0, total = 0;
    hr = m_parser.parse(reader.get(), &type, &rate, &units, &total);
    if (FAILED(hr)) {
        // Drops whatever parse had stored before it failed; m_reader and the output's layout have
        // not been touched yet.
        m_parser.clear();
        return hr;
    }
    m_reader = std::move(reader);
    m_parser.m_output->setLayout(type, rate, units, total);
    // Must follow setLayout, since duration() is worked out from the total and rate stored there.
    m_parser.m_seeking->reset(m_parser.m_output->duration());
    return S_OK;
}

HRESULT ParserFilter::Input::BreakConnect() {
    // The output cannot stay connected without its stream.
    if (m_parser.m_output->isConnected()) {
        IPin* peer = m_parser.m_output->connected();
        if (peer != nullptr) peer->Disconnect();
        m_parser.m_output->Disconnect();
    }
    m_reader.reset();
    m_parser.m_output->clearLayout();
    m_parser.clear();
    return BasePin::BreakConnect();
}

HRESULT ParserFilter::Output::NonDelegatingQueryInterface(const IID& iid, void** object) {
    // Seeking is asked for on the output pin but answered by the filter's one Seeking object,
    // which moves this stream.
    if (iid == IMediaSeeking::kIid) return m_parser.m_seeking->NonDelegatingQueryInterface(iid, object);
    return SourceStream::NonDelegatingQueryInterface(iid, object);
}

ParserFilter::ParserFilter(const CLSID& clsid, std::u16string name) : BaseFilter(clsid, std::move(name)) {
    m_input = std::make_unique<Input>(*this);
    m_output = std::make_unique<Output>(*this);
    // Made last, because its constructor takes the output pin's pointer.
    m_seeking = std::make_unique<Seeking>(*this);
}

ParserFilter::~ParserFilter() = default;

BasePin* ParserFilter::GetPin(int index) {
    if (index == 0) return m_input.get();
    if (index == 1) return m_output.get();
    return nullptr;
}

IPin* ParserFilter::input() {
    return m_input.get();
}

IPin* ParserFilter::output() {
    return m_output.get();
}

}  // namespace kel::graph::filters
