/*
 * Splices encoded packets of one input into the other's at a given packet count. receive() cuts
 * each sample into whole packets and passes them to deliver(), or to hold() when the other input
 * has to go first; deliverHeld() empties the hold at the insert point or at an end of stream.
 * m_delivered, the number of packets downstream took, drives both that choice and the time stamps.
 * Types and connections change under the filter lock, the splice state under the mixing lock;
 * Pause() takes both, the filter lock first.
 */
#include "DwaMixer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "DispatchUlong.h"
#include "DwaFiltersModule.h"
#include "OnePage.h"
#include "StreamError.h"
#include "com/DispatchBinding.h"
#include "graph/BaseInputPin.h"
#include "graph/BaseOutputPin.h"
#include "graph/Guids.h"
#include "graph/MediaSample.h"

namespace kel::dwafilters {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace {

constexpr LONG kPacketsPerSample = 50;

// Little-endian: bytes 01 02 00 00 give 0x0201 = 513. The cast keeps the top byte's shift out of
// the sign bit of int. The caller must supply at least four bytes.
uint32_t get32(std::span<const uint8_t> b) {
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

// What the three pins share: the filter decides types and counts connections.
template <class PinBase>
class MixerPin : public PinBase {
public:
    MixerPin(DwaMixer& mixer, std::u16string name) : PinBase(mixer, std::move(name)), m_mixer(mixer) {}
    HRESULT CheckMediaType(const MediaType& type) override { return m_mixer.checkType(type); }
    HRESULT GetMediaType(int position, MediaType* type) override {
        return m_mixer.proposeType(position, type);
    }
    HRESULT CheckConnect(IPin* pin) override {
        // Counted before any type check that follows, so the first pin is checked at a count of 1
        // and may still set the filter's type, while a second sees 2 and has to match it.
        m_mixer.connectionStarts();
        return PinBase::CheckConnect(pin);
    }
    HRESULT BreakConnect() override {
        const HRESULT hr = PinBase::BreakConnect();
        m_mixer.connectionEnds();
        return hr;
    }
    HRESULT CompleteConnect(IPin* receivePin) override {
        // Besides checking again, this makes the agreed type the filter's own while only one pin
        // is connected, replacing whatever type an earlier CheckMediaType() call left in m_type.
        const HRESULT hr = m_mixer.checkType(this->connectionType());
        return hr == S_OK ? PinBase::CompleteConnect(receivePin) : hr;
    }

protected:
    DwaMixer& m_mixer;
};

class DwaMixer::Input : public MixerPin<BaseInputPin> {
public:
    Input(DwaMixer& mixer, std::u16string name, int index)
        : MixerPin(mixer, std::move(name)), m_index(index) {}
    HRESULT Receive(IMediaSample* sample) override {
        // Any result but S_OK, even a success code such as S_FALSE, goes back to the caller
        // without the sample reaching the mixer.
        const HRESULT hr = BaseInputPin::Receive(sample);
        return hr == S_OK ? m_mixer.receive(sample, m_index) : hr;
    }
    HRESULT EndOfStream() override { return m_mixer.endOfStream(m_index); }
    HRESULT BeginFlush() override {
        BaseInputPin::BeginFlush();
        return m_mixer.beginFlush(m_index);
    }
    HRESULT EndFlush() override {
        BaseInputPin::EndFlush();
        return m_mixer.endFlush(m_index);
    }

private:
    int m_index;
};

class DwaMixer::Output : public MixerPin<BaseOutputPin> {
public:
    explicit Output(DwaMixer& mixer) : MixerPin(mixer, u"Out") {}
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        return m_mixer.decideBufferSize(allocator, request);
    }
};

DwaMixer::DwaMixer(kel::com::IUnknown* outer) : Implements(CLSID_DwaMixer, u"DWA Mixer", outer) {
    m_inputs[kOriginal] = std::make_unique<Input>(*this, u"Original", kOriginal);
    m_inputs[kInsert] = std::make_unique<Input>(*this, u"Insert", kInsert);
    m_output = std::make_unique<Output>(*this);
}

DwaMixer::~DwaMixer() {
    releaseCodec();
}

const FilterSetup* DwaMixer::GetSetupData() {
    // 5 is this filter's place in filterTemplates(); a change of order there has to be followed
    // here.
    return filterTemplates()[5].setup;
}

BasePin* DwaMixer::GetPin(int index) {
    if (index == kOriginal || index == kInsert) return m_inputs[index].get();
    return index == 2 ? m_output.get() : nullptr;
}

void DwaMixer::releaseCodec() {
    if (m_codec != nullptr) m_codec->release();
    m_codec = nullptr;
}

REFERENCE_TIME DwaMixer::frameDuration() const {
    // Length of one block in 100 ns units, rounded down: 160 samples at 8000 Hz give 200,000, or
    // 20 ms. Multiplying before dividing keeps the fraction of a second, and checkType() lets no
    // zero sample rate through to the division.
    return static_cast<REFERENCE_TIME>(10'000'000) * m_format.samplesPerBlock / m_format.sampleRate;
}

// Accepting a type also stores it: with at most one connection, a successful call replaces m_type,
// m_format and the codec. It is therefore not a mere query, and the last type accepted is the one
// proposeType() offers.
HRESULT DwaMixer::checkType(const MediaType& type) {
    ScopedLock lock(filterLock());
    // Once two pins take part, every one of them carries the first one's type.
    if (m_hasType && m_connections > 1) return type == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (type.formatSize() < 8) return VFW_E_TYPE_NOT_ACCEPTED;
    // A refused type leaves the codec of the type before it in place.
    auto* codec = kel::dwaformat::createCodec<kel::dwaformat::IPacketCodec>(type.subtype);
    if (codec == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    kel::dwaformat::CodecFormat pcm, coded;
    if (!codec->setMode(type.formattype, get32(type.format()))) {
        codec->release();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    codec->getFormats(&pcm, &coded);
    // Stamps and buffer sizes come from the frame figures: none may be empty.
    if (coded.bytesPerBlock == 0 || coded.samplesPerBlock == 0 || coded.sampleRate == 0 ||
        static_cast<uint64_t>(coded.bytesPerBlock) * kPacketsPerSample > 0x7FFFFFFF) {
        // The size limit keeps the product in decideBufferSize() within a LONG: at 50 blocks per
        // sample, a block may have at most 42,949,672 bytes.
        codec->release();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    releaseCodec();
    m_codec = codec;
    m_format = coded;
    m_type = type;
    m_hasType = true;
    // All three pins offer the same m_type, so a media type enumerator obtained earlier from any
    // of them is now out of date.
    for (int i = 0; i < 3; ++i) GetPin(i)->incrementTypeVersion();
    return S_OK;
}

HRESULT DwaMixer::proposeType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    ScopedLock lock(filterLock());
    // Nothing sets m_hasType back, so after the first accepted type there is one to propose even
    // with all pins disconnected.
    if (!m_hasType) return E_UNEXPECTED;
    *type = m_type;
    return S_OK;
}

void DwaMixer::connectionStarts() {
    ScopedLock lock(filterLock());
    ++m_connections;
}

void DwaMixer::connectionEnds() {
    ScopedLock lock(filterLock());
    // The test for a positive count keeps it from going below zero when a pin is broken without a
    // counted start. At zero the type is open to change again, hence the new type versions.
    if (m_connections > 0 && --m_connections == 0)
        for (int i = 0; i < 3; ++i) GetPin(i)->incrementTypeVersion();
}

HRESULT DwaMixer::decideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ScopedLock lock(filterLock());
    if (m_codec == nullptr) return E_UNEXPECTED;
    // Room for 50 blocks: 24-byte blocks ask for 1200 bytes. deliver() doesn't rely on getting
    // this size; it goes by what each sample really holds.
    return BaseOutputPin::RequestBuffers(allocator, *request, 1,
                                         static_cast<LONG>(m_format.bytesPerBlock) * kPacketsPerSample);
}

// Leaves both masks to the callers: Pause() clears them whole, endFlush() only the bits of the
// flushed input. m_heldInput may stay stale, because it counts only while m_held has packets.
void DwaMixer::resetRun() {
    m_delivered = 0;
    m_error = false;
    m_held.clear();
    m_carry[kOriginal].clear();
    m_carry[kInsert].clear();
}

HRESULT DwaMixer::Pause() {
    ScopedLock lock(filterLock());
    if (isStopped()) {
        // Each run is a splice of its own: stamped from 0, nothing of the run before held.
        ScopedLock mixing(m_mixLock);
        resetRun();
        m_flushMask = 0;
        m_endMask = 0;
    }
    return BaseFilter::Pause();
}

HRESULT DwaMixer::mixingError(const std::string* text, HRESULT result) {
    // Latched until resetRun(): from here receive() turns samples away with S_FALSE, and an end of
    // stream no longer releases held packets.
    m_error = true;
    reportStreamError(*this, m_errorEvents.load(), text, m_delivered, "mixer", result);
    return result;
}

// Ten 24-byte packets with 100-byte buffers go out as runs of 4, 4 and 2. With a frame duration of
// 200,000 and m_delivered at 0, the second run is stamped 800,000 to 1,600,000. A failure part way
// keeps the runs already taken in the count.
HRESULT DwaMixer::deliver(const Packets& packets, size_t first, size_t n) {
    const REFERENCE_TIME d = frameDuration();
    const std::vector<size_t>& at = packets.offsets;
    for (size_t i = first, end = first + n; i < end;) {
        ComPtr<IMediaSample> out;
        const HRESULT hr = m_output->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* buffer = nullptr;
        out->GetPointer(&buffer);
        const size_t room = static_cast<size_t>(std::max<LONG>(out->GetSize(), 0));
        // Whole packets only, as many as the buffer holds.
        size_t k = 0;
        while (i + k < end && at[i + k + 1] - at[i] <= room) ++k;
        // Without this, i would never advance and the loop would not end.
        if (k == 0) throw std::runtime_error("packet larger than the output buffer");
        const size_t bytes = at[i + k] - at[i];
        std::memcpy(buffer, packets.bytes.data() + at[i], bytes);
        out->SetActualDataLength(static_cast<LONG>(bytes));
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_delivered) * d;
        REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(m_delivered + k) * d;
        out->SetTime(&start, &stop);
        // A refused delivery goes back to the input that brought the packets; they are not
        // counted, so the stamps go on from what downstream took.
        const HRESULT delivered = m_output->Deliver(out.get());
        // S_FALSE from downstream stops the loop just as an error does.
        if (delivered != S_OK) return delivered;
        m_delivered += static_cast<uint32_t>(k);
        i += k;
    }
    return S_OK;
}

void DwaMixer::hold(const Packets& packets, size_t first, int input) {
    // The hold keeps one input's packets; another's waiting ones go first.
    if (m_held.count() > 0 && m_heldInput != input) deliverHeld();
    // The leading 0 makes the list one longer than the number of packets, as count() expects.
    if (m_held.offsets.empty()) m_held.offsets.push_back(0);
    m_heldInput = input;
    const size_t base = packets.offsets[first];
    const size_t shift = m_held.bytes.size();
    m_held.bytes.insert(m_held.bytes.end(), packets.bytes.begin() + static_cast<long>(base),
                        packets.bytes.begin() + static_cast<long>(packets.offsets.back()));
    // Moves the offsets from the source buffer to the hold. With source offsets 0, 10, 20, 30,
    // first = 1 and 40 bytes already held, base is 10 and shift 40, so 50 and 60 are added after
    // the existing 40.
    for (size_t k = first + 1; k < packets.offsets.size(); ++k)
        m_held.offsets.push_back(packets.offsets[k] - base + shift);
}

HRESULT DwaMixer::deliverHeld() {
    HRESULT hr = S_OK;
    if (m_held.count() > 0) hr = deliver(m_held, 0, m_held.count());
    // Cleared whatever the result: packets that downstream did not take are dropped, not tried
    // again.
    m_held.clear();
    return hr;
}

HRESULT DwaMixer::receive(IMediaSample* sample, int input) {
    ScopedLock lock(m_mixLock);
    // A flush on either input turns away samples of both, whereas an end of stream closes only its
    // own input.
    if (m_flushMask != 0 || m_error || (m_endMask & (1u << input)) != 0) return S_FALSE;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    if (length < 0) return E_INVALIDARG;
    return guardStream(
        [&]() -> HRESULT {
            // A packet cut by the previous sample's end goes in front of this sample's bytes.
            std::vector<uint8_t>& carry = m_carry[input];
            m_split.bytes.assign(carry.begin(), carry.end());
            m_split.bytes.insert(m_split.bytes.end(), data, data + length);
            m_split.offsets.clear();
            const size_t total = m_split.bytes.size();
            size_t p = 0, leftover = 0;
            // Each pass asks for one packet and takes its end from the bytes left over. For 50
            // bytes of 24-byte packets, left is 26, then 2, so p goes to 24 and 48; a last pass
            // that finds no packet and reports 2 left sends those two bytes to the carry.
            while (p < total) {
                size_t left = 0;
                const int n = m_codec->countPackets(m_split.bytes.data() + p, total - p, &left, 1);
                // This check and the one for an empty packet make sure p moves forward, since a
                // step back or a standstill would keep the loop from ending.
                if (left > total - p) throw std::runtime_error("packet measured past the sample");
                leftover = left;
                if (n <= 0) break;
                if (total - left <= p) throw std::runtime_error("empty packet");
                m_split.offsets.push_back(p);
                p = total - left;
            }
            // Closes the last packet. When no packet was whole, this is the only offset, count()
            // is 0 and the loop below does nothing.
            m_split.offsets.push_back(p);
            carry.assign(m_split.bytes.end() - static_cast<long>(leftover), m_split.bytes.end());

            // Read once, so a put_InsertPoint() during this sample takes effect with the next one.
            const uint32_t insertPoint = m_insertPoint.load();
            const size_t count = m_split.count();
            // With insert point 10, 8 packets delivered and an Original sample of 5, two go out, a
            // waiting Insert follows, and the other three are held until the Insert ends; if it
            // has ended already, they go straight out. Insert packets that come before the point
            // are held even when the Original has ended.
            for (size_t j = 0; j < count;) {
                if (input == kOriginal && m_delivered < insertPoint) {
                    const size_t n = std::min<size_t>(count - j, insertPoint - m_delivered);
                    if (const HRESULT hr = deliver(m_split, j, n); hr != S_OK) return hr;
                    j += n;
                    // The Insert packets that waited for the insert point follow it at once.
                    if (m_delivered >= insertPoint && m_heldInput == kInsert) {
                        if (const HRESULT hr = deliverHeld(); hr != S_OK) return hr;
                    }
                } else if (input == kOriginal && (m_endMask & (1u << kInsert)) == 0) {
                    hold(m_split, j, kOriginal);
                    break;
                } else if (input == kInsert && m_delivered < insertPoint) {
                    hold(m_split, j, kInsert);
                    break;
                } else {
                    return deliver(m_split, j, count - j);
                }
            }
            return S_OK;
        },
        [this](const std::string* text, HRESULT result) { return mixingError(text, result); });
}

HRESULT DwaMixer::endOfStreamLocked(int input) {
    // Set before the release test, which looks at both bits. An Original that ends short of the
    // insert point releases a held Insert only if the Insert has ended too; otherwise the Insert's
    // own end does it.
    m_endMask |= 1u << input;
    // The rest of a cut packet can't arrive any more.
    m_carry[input].clear();
    // The Original's rest waits for the Insert's end; the Insert waits for the insert point or
    // for the Original's end, whichever comes first.
    const bool release = input == kInsert ? m_heldInput == kOriginal || (m_endMask & (1u << kOriginal)) != 0
                                          : m_heldInput == kInsert && (m_endMask & (1u << kInsert)) != 0;
    if (release && !m_error && m_held.count() > 0) {
        guardStream([this]() { return deliverHeld(); },
                    [this](const std::string* text, HRESULT result) { return mixingError(text, result); });
    }
    // 3 is both inputs' bits. Downstream gets its end of stream only then, also after a mixing
    // error.
    if (m_endMask == 3) return m_output->DeliverEndOfStream();
    return S_OK;
}

HRESULT DwaMixer::endOfStream(int input) {
    ScopedLock lock(m_mixLock);
    return endOfStreamLocked(input);
}

// Overlapping flushes become one downstream: the first begin takes the mask from 0 to 1 and is
// passed on, the second makes it 3 and is not. endFlush() mirrors this, passing on only the end
// that brings the mask back to 0.
HRESULT DwaMixer::beginFlush(int input) {
    ScopedLock lock(m_mixLock);
    const unsigned before = m_flushMask;
    m_flushMask |= 1u << input;
    return before == 0 ? m_output->DeliverBeginFlush() : S_OK;
}

HRESULT DwaMixer::endFlush(int input) {
    ScopedLock lock(m_mixLock);
    const unsigned bit = 1u << input;
    // An end without a begin is ignored.
    if ((m_flushMask & bit) == 0) return S_OK;
    m_flushMask &= ~bit;
    // Lets the flushed input deliver again; the other input keeps its end mark.
    m_endMask &= ~bit;
    if (m_flushMask != 0) return S_OK;
    // Drops the held packets of both inputs and counts from 0 again, so the insert point applies
    // afresh after the flush.
    resetRun();
    return m_output->DeliverEndFlush();
}

HRESULT DwaMixer::get_InsertPoint(ULONG* packets) {
    if (packets == nullptr) return E_POINTER;
    *packets = m_insertPoint.load();
    return S_OK;
}

HRESULT DwaMixer::put_InsertPoint(ULONG packets) {
    m_insertPoint.store(packets);
    return S_OK;
}

HRESULT DwaMixer::get_ErrorEvents(VARIANT_BOOL* on) {
    if (on == nullptr) return E_POINTER;
    *on = m_errorEvents.load() ? kel::com::VARIANT_TRUE : kel::com::VARIANT_FALSE;
    return S_OK;
}

HRESULT DwaMixer::put_ErrorEvents(VARIANT_BOOL on) {
    m_errorEvents.store(on != 0);
    return S_OK;
}

// Ends an input by hand, 0 for the Original and 1 for the Insert, by the same path as its pin's
// EndOfStream(). Stopping the Insert thus releases Original packets that wait for it. The result
// of that path is not passed on.
HRESULT DwaMixer::StopStream(ULONG streamNum) {
    if (streamNum > 1) return E_INVALIDARG;
    endOfStream(static_cast<int>(streamNum));
    return S_OK;
}

HRESULT DwaMixer::GetPages(CAUUID* pages) {
    return onePage(pages, CLSID_DwaMixerPropPage);
}

// Built at the first call and shared by all instances.
const kel::com::DispatchTable& DwaMixer::dispatchTable() const {
    static const kel::com::DispatchTable table({
        ulongProperty(1, "InsertPoint", &IDwaMixer::get_InsertPoint, &IDwaMixer::put_InsertPoint),
        kel::com::dispatchProperty(2, "ErrorEvents", &IDwaMixer::get_ErrorEvents,
                                   &IDwaMixer::put_ErrorEvents),
        ulongMethod(3, "StopStream", &IDwaMixer::StopStream),
    });
    return table;
}

}  // namespace kel::dwafilters
