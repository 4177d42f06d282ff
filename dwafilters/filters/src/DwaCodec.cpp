/*
 * Runs an audio stream through a packet codec in one of two directions. CheckInputType picks the
 * direction: PCM input sets up an encoder from the configured codec and mode, other input a
 * decoder from the media type itself. The resulting m_codec and m_format then determine output
 * type, buffer sizes and times. Receive passes samples to encodeSample or decodeSample, which send
 * their output through deliver and keep an incomplete frame or packet in m_carry. restart clears
 * that state for a new run, a new segment or a packet gap, and processingError halts the work
 * until then.
 */
#include "DwaCodec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "AnsiText.h"
#include "DispatchUlong.h"
#include "DwaCodecEnumerators.h"
#include "DwaFiltersModule.h"
#include "OnePage.h"
#include "StreamError.h"
#include "base/CriticalSection.h"
#include "com/Bstr.h"
#include "com/DispatchBinding.h"
#include "com/TaskMemory.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "graph/MediaSample.h"

namespace kel::dwafilters {

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace {

constexpr int kFramesPerSample = 50;  // output buffers hold one frame more, in reserve

// Little-endian read, so the bytes 01 02 00 00 give 513. The caller must have checked that four
// bytes are there. The top byte is cast first because shifting it as an int could reach the sign
// bit.
uint32_t get32(std::span<const uint8_t> b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t get16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

DwaCodec::DwaCodec(kel::com::IUnknown* outer) : Implements(CLSID_DwaCodec, u"DWA Codec", outer) {
    m_format.codec = kel::dwaformat::kCodecVocxVexlon;
    m_format.mode = kel::dwaformat::kModeVariable;
    m_format.modeNumber = 0;
}

DwaCodec::~DwaCodec() {
    releaseCodec();
}

const FilterSetup* DwaCodec::GetSetupData() {
    // The index ties this filter to the second entry of the module's template list, so reordering
    // that list has to change it too.
    return filterTemplates()[1].setup;
}

void DwaCodec::releaseCodec() {
    if (m_codec != nullptr) m_codec->release();
    m_codec = nullptr;
}

REFERENCE_TIME DwaCodec::frameDuration() const {
    if (m_format.sampleRate == 0) return 0;
    // In units of 100 ns, rounded down: 160 samples at 8000 Hz give 200000, which is 20 ms. A zero
    // rate answers 0, which CheckInputType turns into a refusal.
    return static_cast<REFERENCE_TIME>(10'000'000) * m_format.samplesPerBlock / m_format.sampleRate;
}

bool DwaCodec::locked() {
    return m_input->isConnected() || m_output->isConnected();
}

HRESULT DwaCodec::CheckInputType(const MediaType& type) {
    ScopedLock lock(filterLock());
    // A connected input keeps its codec, which a stream may be using: only its own type passes.
    if (m_input->isConnected()) return type == m_input->connectionType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (type.majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
    kel::dwaformat::CodecFormat scratch;
    if (type.subtype == MEDIASUBTYPE_PCM) {
        if (type.formattype != FORMAT_WaveFormatEx || type.formatSize() < kWaveFormatExSize)
            return VFW_E_TYPE_NOT_ACCEPTED;
        const std::optional<WaveFormatEx> wave = readWaveFormatEx(type.format());
        if (!wave || wave->wFormatTag != WAVE_FORMAT_PCM || wave->nChannels != 1)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // The check also configures the filter: from here on the codec of an earlier check is
        // gone, and m_codec and m_format describe the type being tested. This is why a connected
        // input returns early above.
        releaseCodec();
        m_codec = kel::dwaformat::createCodec<kel::dwaformat::IPacketCodec>(m_format.codec);
        if (m_codec == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
        if (!m_codec->setMode(m_format.mode, m_format.modeNumber)) return VFW_E_TYPE_NOT_ACCEPTED;
        // getFormats writes into m_format, so the configured mode number is saved around the call
        // and put back.
        const uint32_t modeNumber = m_format.modeNumber;
        m_codec->getFormats(&scratch, &m_format);
        m_format.modeNumber = modeNumber;
        // The PCM must match what the codec takes, because nothing here resamples or changes the
        // sample width.
        if (wave->nSamplesPerSec != m_format.sampleRate || wave->wBitsPerSample != m_format.bitsPerSample)
            return VFW_E_TYPE_NOT_ACCEPTED;
        m_encode = true;
    } else {
        if (type.formatSize() < 8) return VFW_E_TYPE_NOT_ACCEPTED;
        releaseCodec();
        m_codec = kel::dwaformat::createCodec<kel::dwaformat::IPacketCodec>(type.subtype);
        if (m_codec == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
        // The format block starts with the mode number; GetMediaType writes the same layout when
        // encoding. The rate set is carried in the format type GUID and the codec in the subtype.
        const uint32_t modeNumber = get32(type.format(), 0);
        if (!m_codec->setMode(type.formattype, modeNumber)) return VFW_E_TYPE_NOT_ACCEPTED;
        m_codec->getFormats(&scratch, &m_format);
        m_format.modeNumber = modeNumber;
        m_encode = false;
    }
    // Frames of neither side may be empty: times and buffer sizes come from them.
    if (frameBytes() == 0 || m_format.bytesPerBlock == 0 || frameDuration() == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The type offered on the output depends on the codec just chosen, so enumerators handed out
    // earlier have to be marked stale.
    m_output->incrementTypeVersion();
    return S_OK;
}

HRESULT DwaCodec::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    ScopedLock lock(filterLock());
    // Before an input type has been accepted there is no direction and therefore nothing to offer.
    if (m_codec == nullptr) return E_UNEXPECTED;
    return kel::com::guarded([&]() -> HRESULT {
        if (m_encode) {
            // Mode number in bytes 0 to 3, codec version in bytes 4 and 5, the last two zero. Mode
            // 1 with version 2 gives 01 00 00 00 02 00 00 00. CheckTransform compares these same
            // fields.
            uint8_t block[8] = {};
            const uint32_t mode = m_format.modeNumber;
            const auto version = static_cast<uint16_t>(m_codec->getVersion());
            std::memcpy(block, &mode, 4);
            std::memcpy(block + 4, &version, 2);
            *type = MediaType(MEDIATYPE_Audio, m_format.codec, m_format.mode, block);
        } else {
            const WaveFormatEx wave =
                pcmFormat(m_format.sampleRate, 1, static_cast<uint16_t>(m_format.bitsPerSample));
            *type =
                MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, writeWaveFormatEx(wave));
        }
        // The bytes per output sample vary with the number of frames in it, so no fixed sample
        // size is promised.
        type->bFixedSizeSamples = false;
        type->bTemporalCompression = false;
        type->lSampleSize = 0;
        return S_OK;
    });
}

HRESULT DwaCodec::CheckTransform(const MediaType&, const MediaType& output) {
    ScopedLock lock(filterLock());
    if (output.majortype != MEDIATYPE_Audio || m_codec == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    if (m_encode) {
        if (output.subtype != m_format.codec || output.formattype != m_format.mode || output.formatSize() < 8)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // The receiver's decoder is set up from these fields, so a differing mode number or
        // version is refused.
        if (get32(output.format(), 0) != m_format.modeNumber ||
            get16(output.format(), 4) != static_cast<uint16_t>(m_codec->getVersion()))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    if (output.subtype != MEDIASUBTYPE_PCM || output.formattype != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const std::optional<WaveFormatEx> wave = readWaveFormatEx(output.format());
    if (!wave || wave->wFormatTag != WAVE_FORMAT_PCM || wave->nChannels != 1 ||
        wave->nSamplesPerSec != m_format.sampleRate || wave->wBitsPerSample != m_format.bitsPerSample)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT DwaCodec::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    ScopedLock lock(filterLock());
    const uint64_t frame = m_encode ? m_format.bytesPerBlock : frameBytes();
    // With 24-byte packets this is 24 * 51 = 1224 bytes. The coding loops fill at most capacity -
    // 1 = 50 frames and leave the last one free. The product is 64-bit so that the limit check
    // below sees the true size before the cast to LONG.
    const uint64_t bytes = frame * (kFramesPerSample + 1);
    if (bytes == 0 || bytes > 0x7FFFFFFF) return E_FAIL;
    return BaseOutputPin::RequestBuffers(allocator, *request, 1, static_cast<LONG>(bytes));
}

HRESULT DwaCodec::restart() {
    m_frames = 0;
    m_lastStop = 0;
    m_stopped = false;
    m_markDiscontinuity = false;
    m_carry.clear();
    // Setting the mode again is what puts the coder back to its starting state; the counters alone
    // would not.
    if (m_codec == nullptr || !m_codec->setMode(m_format.mode, m_format.modeNumber)) return E_FAIL;
    return S_OK;
}

HRESULT DwaCodec::StartStreaming() {
    return restart();
}

HRESULT DwaCodec::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    const HRESULT hr = TransformFilter::NewSegment(start, stop, rate);
    // restart rewrites the counters and the carry that Receive works with, hence the receive lock.
    ScopedLock lock(m_receiveLock);
    restart();
    return hr;
}

std::string DwaCodec::codecError(const char* fallback) const {
    if (m_codec != nullptr) {
        // The error interface is a separate reference and is released before the text is used. A
        // codec without that interface, without an error or with an empty text yields the
        // fallback.
        if (auto* error = kel::dwaformat::queryInterface<kel::dwaformat::ICodecError>(m_codec)) {
            std::string text = error->hasError() ? error->getErrorText() : std::string();
            error->release();
            if (!text.empty()) return text;
        }
    }
    return fallback;
}

HRESULT DwaCodec::processingError(const std::string* text, HRESULT result) {
    // Set before reporting, so that later samples are turned away by Receive and EndOfStream does
    // not try to encode the remaining PCM.
    m_stopped = true;
    reportStreamError(*this, m_errorEvents.load(), text, m_frames, "codec", result);
    return result;
}

HRESULT DwaCodec::Receive(IMediaSample* sample) {
    // S_FALSE tells the upstream filter to send no more; restart lifts this.
    if (m_stopped) return S_FALSE;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    const LONG length = sample->GetActualDataLength();
    if (length < 0) return E_INVALIDARG;
    REFERENCE_TIME t = 0, stop = 0;
    const HRESULT timed = sample->GetTime(&t, &stop);
    // A sample without a time is placed by the frames handled so far: after 10 frames of 200000
    // units it starts at 2000000.
    if (FAILED(timed)) t = static_cast<REFERENCE_TIME>(m_frames) * frameDuration();
    return guardStream(
        [&]() -> HRESULT {
            // A discontinuity goes on with the first output of this sample: the mixer places a
            // wave that starts later (its first packet) after silence only when it is marked.
            if (sample->IsDiscontinuity() == S_OK) m_markDiscontinuity = true;
            if (m_encode) return encodeSample(data, static_cast<size_t>(length), t);
            // A gap in the packet stream restarts the decoder, which starts afresh.
            if (m_frames != 0 && t != m_lastStop) {
                // restart also clears m_markDiscontinuity and m_carry. The mark must therefore be
                // set after it, and half a packet from before the gap is never joined to data from
                // after it.
                if (FAILED(restart())) throw std::runtime_error(codecError("decoder restart failed"));
                m_markDiscontinuity = true;
            }
            const HRESULT hr = decodeSample(data, static_cast<size_t>(length), t);
            // The next sample follows on where this one ends, also when it ended inside a packet.
            if (timed == S_OK) m_lastStop = stop;
            return hr;
        },
        [this](const std::string* text, HRESULT result) { return processingError(text, result); });
}

HRESULT DwaCodec::deliver(IMediaSample* out, size_t length, REFERENCE_TIME t, REFERENCE_TIME stop) {
    out->SetActualDataLength(static_cast<LONG>(length));
    out->SetTime(&t, &stop);
    out->SetSyncPoint(1);
    out->SetDiscontinuity(m_markDiscontinuity);
    // The mark is used up by one output, so further outputs of the same input sample count as
    // continuous.
    m_markDiscontinuity = false;
    m_lastStop = stop;
    // Everything but S_OK, failures included, becomes S_FALSE, which ends the coding loop and
    // reaches the upstream filter as a request to stop.
    return m_output->Deliver(out) == S_OK ? S_OK : S_FALSE;
}

HRESULT DwaCodec::encodeSample(const uint8_t* data, size_t length, REFERENCE_TIME t) {
    const size_t pcmFrame = frameBytes();
    const size_t sampleBytes = m_format.bitsPerSample / 8;
    // If the sample is too short for a frame and nothing is delivered, EndOfStream still finds
    // here the time for the padded frame.
    m_lastStop = t;
    while (!m_stopped) {
        ComPtr<IMediaSample> out;
        if (FAILED(m_output->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0))) return S_FALSE;
        BYTE* buffer = nullptr;
        out->GetPointer(&buffer);
        const size_t room = static_cast<size_t>(std::max<LONG>(out->GetSize(), 0));
        const size_t capacity = room / m_format.bytesPerBlock;
        // One frame is held in reserve, so with room for a single packet the count below would be
        // 0 every time and the PCM would only pile up in m_carry.
        if (capacity < 2) throw std::runtime_error("output buffer too small for a packet");
        // Whole frames from carry and new data together. With 480-byte frames, 100 bytes carried
        // and 1000 new, 1100 / 480 gives 2 frames; 960 - 100 = 860 bytes are taken, and the
        // remaining 140 go into m_carry on the next round.
        const size_t frames = std::min(capacity - 1, (m_carry.size() + length) / pcmFrame);
        if (frames == 0) {
            m_carry.insert(m_carry.end(), data, data + length);
            break;
        }
        // Cannot go below zero: the carry is shorter than one frame and at least one frame is
        // being taken.
        const size_t take = frames * pcmFrame - m_carry.size();
        m_carry.insert(m_carry.end(), data, data + take);
        data += take;
        length -= take;
        size_t written = 0;
        const int encoded = m_codec->convert(buffer, room, m_carry.data(), m_carry.size(),
                                             static_cast<int>(m_carry.size() / sampleBytes), true, &written);
        m_carry.clear();
        if (encoded <= 0 || written > room) throw std::runtime_error(codecError("encoding failed"));
        m_frames += static_cast<uint32_t>(encoded);
        // Times advance by the frames the codec reports, not by the input length: 2 frames of
        // 200000 units end at t + 400000.
        const REFERENCE_TIME stop = t + encoded * frameDuration();
        if (deliver(out.get(), written, t, stop) != S_OK) return S_FALSE;
        t = stop;
    }
    return S_OK;
}

HRESULT DwaCodec::decodeSample(const uint8_t* data, size_t length, REFERENCE_TIME t) {
    // The start of a packet left from the sample before goes in front of this one.
    if (!m_carry.empty()) {
        // The joined bytes need their own buffer: data points into it during the loop, while the
        // loop may assign a new remainder to m_carry.
        m_joined.assign(m_carry.begin(), m_carry.end());
        m_joined.insert(m_joined.end(), data, data + length);
        m_carry.clear();
        data = m_joined.data();
        length = m_joined.size();
    }
    m_lastStop = t;
    const size_t pcmFrame = frameBytes();
    while (!m_stopped && length > 0) {
        ComPtr<IMediaSample> out;
        if (FAILED(m_output->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0))) return S_FALSE;
        BYTE* buffer = nullptr;
        out->GetPointer(&buffer);
        const size_t room = static_cast<size_t>(std::max<LONG>(out->GetSize(), 0));
        const size_t capacity = room / pcmFrame;
        if (capacity < 2) throw std::runtime_error("output buffer too small for a frame");
        size_t leftover = 0;
        // The limit of capacity - 1 keeps the decoded PCM within the buffer with a frame to spare:
        // room for 51 frames allows 50 packets.
        const int packets = m_codec->countPackets(data, length, &leftover, static_cast<int>(capacity - 1));
        if (packets <= 0) {
            // A packet cut by the sample's end waits for the rest.
            leftover = std::min(leftover, length);
            m_carry.assign(data + length - leftover, data + length);
            break;
        }
        size_t consumed = 0;
        const int samples = m_codec->convert(buffer, room, data, length, packets, false, &consumed);
        // A call that consumes nothing must count as an error, since the loop would otherwise
        // repeat on the same bytes forever.
        if (samples <= 0 || consumed == 0 || consumed > length)
            throw std::runtime_error(codecError("decoding failed"));
        const size_t bytes = static_cast<size_t>(samples) * (m_format.bitsPerSample / 8);
        if (bytes > room) throw std::runtime_error("decoder overran its buffer");
        data += consumed;
        length -= consumed;
        m_frames += static_cast<uint32_t>(packets);
        const REFERENCE_TIME stop = t + packets * frameDuration();
        if (deliver(out.get(), bytes, t, stop) != S_OK) return S_FALSE;
        t = stop;
    }
    return S_OK;
}

HRESULT DwaCodec::EndOfStream() {
    // The last PCM, short of a frame, is padded with silence and sent before the end.
    if (m_encode && !m_stopped && !m_carry.empty()) {
        guardStream(
            [&]() -> HRESULT {
                // The carry is shorter than a frame, so this is at least 1. With 140 of 480 bytes
                // carried, 340 zero bytes complete exactly one frame, which encodeSample then
                // takes whole.
                const size_t missing = frameBytes() - m_carry.size();
                const std::vector<uint8_t> silence(missing, 0);
                return encodeSample(silence.data(), silence.size(), m_lastStop);
            },
            [this](const std::string* text, HRESULT result) { return processingError(text, result); });
    }
    // A packet still incomplete when decoding ends is dropped here.
    m_carry.clear();
    return TransformFilter::EndOfStream();
}

HRESULT DwaCodec::get_Codec(BSTR* codec) {
    ScopedLock lock(filterLock());
    return guidString(m_format.codec, codec);
}

HRESULT DwaCodec::put_Codec(BSTR codec) {
    ScopedLock lock(filterLock());
    // Tested under the same lock as the write. A connected pin has agreed on a type built from
    // m_format, so the codec must not change beneath it.
    if (locked()) return E_ACCESSDENIED;
    const std::optional<GUID> guid = parseGuid(narrowAnsi(kel::com::bstrView(codec)));
    if (!guid) return CO_E_CLASSSTRING;
    // Any well-formed GUID is stored. Whether such a codec exists, and whether it knows the rate
    // set and mode number, is settled when a PCM input type is checked, so the three properties
    // can be set in any order.
    m_format.codec = *guid;
    return S_OK;
}

HRESULT DwaCodec::get_RateSet(BSTR* mode) {
    ScopedLock lock(filterLock());
    return guidString(m_format.mode, mode);
}

HRESULT DwaCodec::put_RateSet(BSTR mode) {
    ScopedLock lock(filterLock());
    if (locked()) return E_ACCESSDENIED;
    const std::optional<GUID> guid = parseGuid(narrowAnsi(kel::com::bstrView(mode)));
    if (!guid) return CO_E_CLASSSTRING;
    m_format.mode = *guid;
    return S_OK;
}

HRESULT DwaCodec::get_Mode(ULONG* mode) {
    if (mode == nullptr) return E_POINTER;
    ScopedLock lock(filterLock());
    *mode = m_format.modeNumber;
    return S_OK;
}

HRESULT DwaCodec::put_Mode(ULONG mode) {
    ScopedLock lock(filterLock());
    if (locked()) return E_ACCESSDENIED;
    m_format.modeNumber = mode;
    return S_OK;
}

HRESULT DwaCodec::EnumCodecs(IEnumDwaCodecs** codecs) {
    return createCodecEnumerator(codecs);
}

HRESULT DwaCodec::EnumCodecModes(GUID* codec, IEnumDwaCodecModes** modes) {
    if (codec == nullptr) return E_POINTER;
    return createCodecModeEnumerator(*codec, modes);
}

HRESULT DwaCodec::get_Locked(VARIANT_BOOL* on) {
    if (on == nullptr) return E_POINTER;
    ScopedLock lock(filterLock());
    *on = locked() ? 1 : 0;
    return S_OK;
}

HRESULT DwaCodec::get_ErrorEvents(VARIANT_BOOL* on) {
    if (on == nullptr) return E_POINTER;
    *on = m_errorEvents.load() ? kel::com::VARIANT_TRUE : kel::com::VARIANT_FALSE;
    return S_OK;
}

HRESULT DwaCodec::put_ErrorEvents(VARIANT_BOOL on) {
    // Any nonzero value turns events on. The flag is atomic because the streaming thread reads it
    // in processingError without the filter lock.
    m_errorEvents.store(on != 0);
    return S_OK;
}

HRESULT DwaCodec::GetPages(CAUUID* pages) {
    return onePage(pages, CLSID_DwaCodecPropPage);
}

const kel::com::DispatchTable& DwaCodec::dispatchTable() const {
    using kel::com::DispatchArguments;
    using kel::com::IDispatch;
    using kel::com::VARIANT;
    // Interfaces do not pass through these VARIANTs: the enumerators are reached by vtable only.
    auto noInterfaces = [](IDispatch&, const DispatchArguments&, VARIANT*, kel::com::UINT& bad) -> HRESULT {
        bad = 0;
        return DISP_E_TYPEMISMATCH;
    };
    // Built once on first use and shared by all instances; the entries hold member pointers and no
    // object.
    static const kel::com::DispatchTable table({
        kel::com::dispatchProperty(1, "Codec", &IDwaCodec::get_Codec, &IDwaCodec::put_Codec),
        kel::com::dispatchProperty(2, "RateSet", &IDwaCodec::get_RateSet, &IDwaCodec::put_RateSet),
        ulongProperty(3, "Mode", &IDwaCodec::get_Mode, &IDwaCodec::put_Mode),
        kel::com::DispatchMember{4, "EnumCodecs", nullptr, nullptr, noInterfaces},
        kel::com::DispatchMember{5, "EnumCodecModes", nullptr, nullptr, noInterfaces},
        kel::com::dispatchProperty(6, "Locked", &IDwaCodec::get_Locked),
        kel::com::dispatchProperty(7, "ErrorEvents", &IDwaCodec::get_ErrorEvents,
                                   &IDwaCodec::put_ErrorEvents),
    });
    return table;
}

}  // namespace kel::dwafilters
