/*
 * Moves packets from the file to the downstream pin. The input pin only hands connection and
 * activation steps to the parser; the output pin's worker starts in OnThreadStartPlay, which picks
 * the first packet, and then calls FillBuffer until the packets or the stop position run out. A
 * seek goes from Seeking to applySeek, which stops a running worker, stores the new range and
 * starts it again. m_lock guards the reader and the position shared by the worker and callers, and
 * is not held while the worker is being stopped.
 */
#include "DwaParserPins.h"

#include <algorithm>

#include "DwaParser.h"
#include "base/CriticalSection.h"
#include "graph/Guids.h"
#include "graph/MediaSample.h"
#include "graph/SourceSeeking.h"

namespace kel::dwafilters {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

DwaParserInputPin::DwaParserInputPin(DwaParser& parser)
    : BasePin(parser, u"DWA/AMR In", PINDIR_INPUT), m_parser(parser) {}

HRESULT DwaParserInputPin::CheckMediaType(const MediaType& type) {
    return type.majortype == MEDIATYPE_Stream && type.subtype == MEDIASUBTYPE_DwaFile
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DwaParserInputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_DwaFile);
    return S_OK;
}

HRESULT DwaParserInputPin::CompleteConnect(IPin* receivePin) {
    const HRESULT hr = BasePin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    ScopedLock lock(m_parser.filterLock());
    return m_parser.connectInput(receivePin);
}

HRESULT DwaParserInputPin::BreakConnect() {
    {
        ScopedLock lock(m_parser.filterLock());
        m_parser.disconnectInput();
    }
    return BasePin::BreakConnect();
}

HRESULT DwaParserInputPin::Active() {
    return m_parser.commitReader(true);
}

HRESULT DwaParserInputPin::Inactive() {
    return m_parser.commitReader(false);
}

// The seeking values live in the base; each change goes to the pin.
class DwaParserOutputPin::Seeking : public SourceSeeking {
public:
    Seeking(DwaParserOutputPin& pin, CriticalSection& lock)
        : SourceSeeking(static_cast<IPin*>(&pin), lock), m_pin(pin) {}

    void reset(REFERENCE_TIME duration) {
        ScopedLock lock(m_lock);
        m_duration = duration;
        m_start = 0;
        m_stop = duration;
        m_rate = 1.0;
    }

protected:
    HRESULT ChangeStart() override { return m_pin.applySeek(); }
    HRESULT ChangeStop() override { return m_pin.applySeek(); }
    HRESULT ChangeRate() override {
        {
            ScopedLock lock(m_lock);
            // Written as a negation so that NaN becomes 1.0 too, along with zero and negative
            // rates.
            if (!(m_rate > 0)) m_rate = 1.0;
        }
        return m_pin.applySeek();
    }

private:
    DwaParserOutputPin& m_pin;
};

// The base is built first, so it gets the pin name before layout is moved into m_layout.
DwaParserOutputPin::DwaParserOutputPin(DwaParser& parser, DwaStreamLayout layout, ComPtr<IAsyncReader> reader)
    : SourceStream(parser, layout.pinName),
      m_layout(std::move(layout)),
      m_seeking(std::make_unique<Seeking>(*this, parser.filterLock())),
      m_reader(std::move(reader)) {
    m_seeking->reset(m_layout.duration());
    m_stop = m_layout.duration();
}

DwaParserOutputPin::~DwaParserOutputPin() = default;

HRESULT DwaParserOutputPin::NonDelegatingQueryInterface(const kel::com::IID& iid, void** object) {
    if (iid == IMediaSeeking::kIid) return m_seeking->NonDelegatingQueryInterface(iid, object);
    return SourceStream::NonDelegatingQueryInterface(iid, object);
}

HRESULT DwaParserOutputPin::CheckMediaType(const MediaType& type) {
    return type == m_layout.outputType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DwaParserOutputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = m_layout.outputType;
    return S_OK;
}

LONG DwaParserOutputPin::sampleBytes() const {
    // Room for 50 packets of the longest the table holds, which a rate map may make longer
    // than the format's block.
    uint32_t longest = m_layout.bytesPerBlock;
    for (const kel::dwaformat::DwaPacket& p : m_layout.packets) longest = std::max(longest, p.length);
    // With a longest packet of 35 bytes this comes to 35 x 50 = 1,750 bytes; the clamp turns a
    // zero product into 1 and keeps the result within a LONG.
    const uint64_t bytes = uint64_t{longest} * kPacketsPerSample;
    return static_cast<LONG>(std::clamp<uint64_t>(bytes, 1, 0x7FFFFFFF));
}

HRESULT DwaParserOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return RequestBuffers(allocator, *request, 2, sampleBytes());
}

HRESULT DwaParserOutputPin::CompleteConnect(IPin* receivePin) {
    const HRESULT hr = SourceStream::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    m_seeking->setDuration(m_layout.duration());
    return S_OK;
}

// FillBuffer holds m_lock throughout, so this waits for a read in progress, and later calls find
// no reader to read from.
void DwaParserOutputPin::detach() {
    std::lock_guard lock(m_lock);
    m_reader.reset();
}

HRESULT DwaParserOutputPin::applySeek() {
    const REFERENCE_TIME duration = m_layout.duration();
    REFERENCE_TIME start = std::clamp<REFERENCE_TIME>(m_seeking->start(), 0, duration);
    // start is clamped first because it is the lower bound for stop: with a duration of
    // 10,000,000, a start of 12,000,000 and a stop of 4,000,000 both become 10,000,000.
    REFERENCE_TIME stop = std::clamp<REFERENCE_TIME>(m_seeking->stop(), start, duration);
    const double rate = m_seeking->rate();
    const bool running = isConnected() && threadExists();
    if (running) {
        // Flushing first releases a worker blocked downstream, which StopThread would otherwise
        // wait on; the flush ends only once no old sample can follow it.
        DeliverBeginFlush();
        StopThread();
        DeliverEndFlush();
    }
    {
        std::lock_guard lock(m_lock);
        m_start = start;
        m_stop = stop;
        m_rate = rate;
    }
    return running ? RunThread() : S_OK;
}

HRESULT DwaParserOutputPin::OnThreadStartPlay() {
    REFERENCE_TIME start, stop;
    double rate;
    {
        std::lock_guard lock(m_lock);
        const int64_t d = m_layout.frameDuration();
        // Rounds down to the packet that holds the start: with 200,000 units a packet, a start of
        // 500,000 gives packet 2. A zero frame time puts the position at the end, so nothing is
        // delivered.
        m_next = d > 0 ? static_cast<size_t>(m_start / d) : m_layout.packets.size();
        m_discontinuity = true;
        start = m_start;
        stop = m_stop;
        rate = m_rate;
    }
    DeliverNewSegment(start, stop, rate);
    return S_OK;
}

HRESULT DwaParserOutputPin::FillBuffer(IMediaSample* sample) {
    std::lock_guard lock(m_lock);
    const auto& packets = m_layout.packets;
    const int64_t d = m_layout.frameDuration();
    const size_t u = m_next;
    if (u >= packets.size()) return S_FALSE;
    // The stop position is a media time, as the packets' own times are.
    if (static_cast<int64_t>(u) * d >= m_stop) return S_FALSE;
    if (!m_reader) return VFW_E_NOT_CONNECTED;

    BYTE* buffer = nullptr;
    if (FAILED(sample->GetPointer(&buffer))) return E_UNEXPECTED;
    const uint64_t room = static_cast<uint64_t>(std::max<LONG>(sample->GetSize(), 0));
    size_t count = 0;
    uint64_t filled = 0;
    while (count < static_cast<size_t>(kPacketsPerSample) && u + count < packets.size() &&
           filled + packets[u + count].length <= room)
        filled += packets[u + count++].length;
    // The buffer cannot hold even one packet; going on would deliver empty samples without
    // advancing.
    if (count == 0) return E_UNEXPECTED;

    // Back-to-back packets are read at once.
    uint64_t at = 0;
    for (size_t i = 0; i < count;) {
        const uint32_t runStart = packets[u + i].position;
        uint64_t runBytes = packets[u + i].length;
        size_t j = i + 1;
        // Packets of 35 bytes at 100 and 135 join into one 70-byte read at 100, while one at 180
        // starts another. The 64-bit sum keeps positions near 4 GiB from wrapping.
        while (j < count &&
               packets[u + j].position == uint64_t{packets[u + j - 1].position} + packets[u + j - 1].length)
            runBytes += packets[u + j++].length;
        const HRESULT hr = m_reader->SyncRead(runStart, static_cast<LONG>(runBytes), buffer + at);
        // S_FALSE from SyncRead means fewer bytes than asked, which would leave a packet
        // incomplete, so it becomes a failure.
        if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
        at += runBytes;
        i = j;
    }
    // Times count from the seek start. After a start at 500,000, packet 2 begins at 400,000, so t0
    // is -100,000 and the sample is marked preroll.
    REFERENCE_TIME t0 = static_cast<REFERENCE_TIME>(u) * d - m_start;
    REFERENCE_TIME t1 = static_cast<REFERENCE_TIME>(u + count) * d - m_start;
    sample->SetActualDataLength(static_cast<LONG>(filled));
    sample->SetTime(&t0, &t1);
    sample->SetDiscontinuity(m_discontinuity);
    sample->SetSyncPoint(1);
    sample->SetPreroll(t0 < 0);
    // Reached only with a complete sample, so a failed read leaves the position and the
    // discontinuity mark as they were.
    m_discontinuity = false;
    m_next = u + count;
    return S_OK;
}

}  // namespace kel::dwafilters
