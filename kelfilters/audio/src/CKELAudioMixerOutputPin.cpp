/*
 * Turns each input sample into 16-bit stereo with the mixer's gain applied and delivers it in
 * buffer-sized pieces, filling gaps before discontinuities with silence. The current media type,
 * guarded by m_typeLock, is set by rate and format changes and by types that downstream attaches
 * to a buffer; FillSilence sizes its output from it. A rate change while active is agreed with
 * downstream first, then announced on the next delivered sample through m_typeChanged. m_lastStop
 * remembers where the delivered audio ended, which is where silence begins.
 */
#include "CKELAudioMixerOutputPin.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "kelaudio/AudioMixerGain.h"
#include "kelaudio/CKELAudioMixer.h"

namespace kel::audio {

using kel::base::HRESULT;
using kel::com::LONG;
using kel::mixerinput::MixerInputSample;

using namespace kel::base;
using namespace kel::graph;
using kel::com::ComPtr;

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
constexpr std::uint32_t kRateChangeWaitMs = 1000;

// bytesPerSecond x duration / one second, without overflow for any gap.
std::uint64_t bytesFor(std::uint64_t bytesPerSecond, REFERENCE_TIME duration) {
    // Whole seconds and the remainder are multiplied apart to keep the products small. At 176,400
    // bytes per second, 25,000,000 units give 352,800 + 88,200 = 441,000 bytes. The duration must
    // not be negative, which FillSilence checks.
    const auto units = static_cast<std::uint64_t>(duration);
    return bytesPerSecond * (units / kUnitsPerSecond) +
           bytesPerSecond * (units % kUnitsPerSecond) / kUnitsPerSecond;
}

}  // namespace

CKELAudioMixerOutputPin::CKELAudioMixerOutputPin(CKELAudioMixer& mixer, const MediaType& type)
    : BaseOutputPin(mixer, u"KEL Audio Mixer Output Pin"), m_mixer(mixer), m_current(type) {}

// Returns a copy, so SetRate and Deliver can hand the type to other objects without holding
// m_typeLock.
MediaType CKELAudioMixerOutputPin::currentType() {
    std::lock_guard lock(m_typeLock);
    return m_current;
}

WaveFormatEx CKELAudioMixerOutputPin::currentFormat() {
    std::lock_guard lock(m_typeLock);
    return readWaveFormatEx(m_current.format()).value_or(WaveFormatEx{});
}

void CKELAudioMixerOutputPin::setCurrentFormat(const WaveFormatEx& format) {
    std::lock_guard lock(m_typeLock);
    m_current.setFormat(writeWaveFormatEx(format));
}

// Compares only the three type identifiers, so a type that differs just in its format block, such
// as in its rate, is accepted.
HRESULT CKELAudioMixerOutputPin::CheckMediaType(const MediaType& type) {
    std::lock_guard lock(m_typeLock);
    return type.majortype == m_current.majortype && type.subtype == m_current.subtype &&
                   type.formattype == m_current.formattype
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKELAudioMixerOutputPin::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    *type = currentType();
    return S_OK;
}

HRESULT CKELAudioMixerOutputPin::SetMediaType(const MediaType& type) {
    const HRESULT hr = BaseOutputPin::SetMediaType(type);
    if (SUCCEEDED(hr)) {
        std::lock_guard lock(m_typeLock);
        m_current = type;
    }
    return hr;
}

// With a single buffer, GetOutputBuffer waits until downstream has let go of the previous sample.
HRESULT CKELAudioMixerOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) {
    return RequestExactBuffers(allocator, 1, kBufferSize);
}

HRESULT CKELAudioMixerOutputPin::Deliver(IMediaSample* sample) {
    // The exchange clears the flag as it reads it, so one rate change marks exactly one sample.
    if (m_typeChanged.exchange(false)) {
        const MediaType type = currentType();
        sample->SetMediaType(&type);
        sample->SetDiscontinuity(1);
    }
    return BaseOutputPin::Deliver(sample);
}

// Downstream can ask for another format by attaching a type to the buffer it hands out. An
// acceptable one becomes the current type; with any other the buffer goes back and the caller gets
// null and the failure.
HRESULT CKELAudioMixerOutputPin::GetOutputBuffer(IMediaSample** sample) {
    HRESULT hr = GetDeliveryBuffer(sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    (*sample)->SetSyncPoint(1);
    MediaType* attached = nullptr;
    if ((*sample)->GetMediaType(&attached) == S_OK && attached != nullptr) {
        // GetMediaType hands over a copy that the caller must free.
        std::unique_ptr<MediaType> owned(attached);
        hr = CheckMediaType(*owned);
        if (hr != S_OK) {
            (*sample)->Release();
            *sample = nullptr;
            return hr;
        }
        // Locked only now because CheckMediaType takes the same non-recursive mutex.
        std::lock_guard lock(m_typeLock);
        m_current = *owned;
    }
    return S_OK;
}

HRESULT CKELAudioMixerOutputPin::AdaptFormat(const WaveFormatEx& input) {
    WaveFormatEx format = currentFormat();
    format.cbSize = 0;
    format.extra.clear();
    format.wBitsPerSample = input.wBitsPerSample;
    format.nSamplesPerSec = input.nSamplesPerSec;
    // The input's channel count only chooses whether mono is doubled. The output stays stereo, so
    // 16 bits give a block of 2 * 16 / 8 = 4 bytes.
    FollowChannels(input.nChannels);
    format.nChannels = 2;
    format.nBlockAlign = static_cast<std::uint16_t>(2 * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    setCurrentFormat(format);
    return SetRate(format.nSamplesPerSec);
}

HRESULT CKELAudioMixerOutputPin::SetRate(std::uint32_t rate) {
    WaveFormatEx format = currentFormat();
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = format.nBlockAlign * rate;
    setCurrentFormat(format);
    const MediaType type = currentType();

    // While streaming, the pin cannot be reconnected: it waits on the clock, asks downstream
    // whether it accepts the type, and leaves the announcement to Deliver. A stopped filter goes
    // through the graph's reconnect below instead.
    if (m_mixer.isActive()) {
        m_mixer.WaitOnClock(kRateChangeWaitMs);
        if (!isConnected()) return VFW_E_NOT_CONNECTED;
        const HRESULT hr = connected()->QueryAccept(&type);
        if (hr != S_OK) return hr;
        // Set only after acceptance, so that no sample carries a type downstream has refused.
        m_typeChanged = true;
        return S_OK;
    }
    if (!isConnected()) return S_OK;
    const HRESULT hr = connected()->QueryAccept(&type);
    if (hr != S_OK) return hr;
    IFilterGraph* graph = m_mixer.graph();
    if (graph == nullptr) return VFW_E_NOT_IN_GRAPH;
    ComPtr<IFilterGraph2> builder;
    if (FAILED(graph->QueryInterface(IFilterGraph2::kIid, reinterpret_cast<void**>(builder.put()))))
        return E_NOINTERFACE;
    return builder->ReconnectEx(this, &type);
}

HRESULT CKELAudioMixerOutputPin::ProcessSample(const MixerInputSample& input) {
    // Gaps are filled only when the sample is flagged as discontinuous. With m_lastStop still 0, a
    // flagged first sample at 10,000,000 is preceded by one second of silence.
    if ((input.flags & AM_SAMPLE_DATADISCONTINUITY) != 0 && input.start > m_lastStop) {
        const HRESULT hr = FillSilence(m_lastStop, input.start);
        if (hr != S_OK) return hr;
    }

    // Whole 16-bit values; mono becomes left/right pairs.
    const std::size_t values = input.bytes.size() / 2;
    // Read once, so the buffer size and the loop agree even if FollowChannels runs on another
    // thread meanwhile.
    const bool mono = m_mono;
    const std::size_t outValues = mono ? 2 * values : values;
    // The spare zero completes an odd count for ApplyGain, which is given pairs: 5 values become 3
    // pairs, while 4 values stay 2. The spare is never delivered.
    m_work.assign(outValues + 1, 0);
    for (std::size_t i = 0; i < values; ++i) {
        std::int16_t v;
        std::memcpy(&v, input.bytes.data() + 2 * i, 2);
        if (mono) {
            m_work[2 * i] = m_work[2 * i + 1] = v;
        } else {
            m_work[i] = v;
        }
    }
    ApplyGain(m_work.data(), (outValues + 1) / 2, kMixerMasterLevel, m_mixer.volume(), m_mixer.pan());

    // Pieces no larger than a buffer, timed in proportion to their share of the sample.
    const std::size_t totalBytes = outValues * 2;
    const REFERENCE_TIME span = input.stop - input.start;
    std::size_t offset = 0;
    // The loop body runs at least once, so an empty sample still goes out as a zero-length piece
    // with its times. A sample of 917,504 bytes lasting 20,000,000 units makes two pieces of
    // 458,752 bytes and 10,000,000 units each. As the buffer size is a multiple of 4, no stereo
    // pair is split.
    do {
        const std::size_t n = std::min<std::size_t>(totalBytes - offset, kBufferSize);
        const REFERENCE_TIME start =
            totalBytes == 0 ? input.start
                            : input.start + static_cast<REFERENCE_TIME>(static_cast<long double>(span) *
                                                                        offset / totalBytes);
        const REFERENCE_TIME stop =
            totalBytes == 0 ? input.stop
                            : input.start + static_cast<REFERENCE_TIME>(static_cast<long double>(span) *
                                                                        (offset + n) / totalBytes);
        const HRESULT hr = DeliverPiece(m_work.data() + offset / 2, n, start, stop);
        if (hr != S_OK) return hr;
        offset += n;
    } while (offset < totalBytes);
    // Moves on only when every piece was accepted, so the next silence starts from audio that was
    // delivered in full.
    m_lastStop = input.stop;
    return S_OK;
}

HRESULT CKELAudioMixerOutputPin::DeliverPiece(const std::int16_t* values, std::size_t byteCount,
                                              REFERENCE_TIME start, REFERENCE_TIME stop) {
    IMediaSample* sample = nullptr;
    // Returns 1, a success code, so Produce treats the piece as dropped and goes on instead of
    // ending the stream.
    if (FAILED(GetOutputBuffer(&sample))) return 1;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    std::memcpy(buffer, values, byteCount);
    sample->SetActualDataLength(static_cast<LONG>(byteCount));
    sample->SetTime(&start, &stop);
    // A negative start lies before the segment's beginning, so the data is marked as not to be
    // rendered.
    sample->SetPreroll(start < 0 ? 1 : 0);
    const HRESULT hr = Deliver(sample);
    sample->Release();
    return hr;
}

HRESULT CKELAudioMixerOutputPin::FillSilence(REFERENCE_TIME start, REFERENCE_TIME stop) {
    const WaveFormatEx format = currentFormat();
    const std::uint64_t frame = static_cast<std::uint64_t>(format.nChannels) * (format.wBitsPerSample / 8);
    const std::uint64_t bytesPerSecond = frame * format.nSamplesPerSec;
    // Also keeps the divisions below from dividing by zero.
    if (frame == 0 || bytesPerSecond == 0 || stop <= start) return S_OK;
    std::uint64_t total = bytesFor(bytesPerSecond, stop - start) / frame * frame;
    // Each buffer holds at most half a second, in whole frames. At 44100 Hz stereo the cap is
    // 88,200 bytes, so a gap of 1.2 seconds, 211,680 bytes, goes out as 88,200, 88,200 and 35,280.
    const std::uint64_t cap =
        std::min<std::uint64_t>(bytesPerSecond / 2 / frame * frame, kBufferSize / frame * frame);
    // At 1 Hz, half a second is less than one frame; a cap of 0 would never reduce total and the
    // loop would not end.
    if (cap == 0) return S_OK;
    while (total > 0) {
        IMediaSample* sample = nullptr;
        HRESULT hr = GetOutputBuffer(&sample);
        if (FAILED(hr)) return hr;
        const std::uint64_t n = std::min(total, cap);
        REFERENCE_TIME duration = static_cast<REFERENCE_TIME>(n * kUnitsPerSecond / bytesPerSecond);
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        std::memset(buffer, 0, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        REFERENCE_TIME end = start + duration;
        hr = sample->SetTime(&start, &end);
        if (SUCCEEDED(hr)) {
            sample->SetPreroll(start < 0 ? 1 : 0);
            hr = Deliver(sample);
        }
        // Must happen on failure too: a reference kept here would hold the only buffer.
        sample->Release();
        // S_FALSE: downstream wants no more now (flushing).
        if (hr != S_OK) return hr;
        // Each piece starts exactly where the last one ended, so rounding leaves no holes between
        // them.
        start = end;
        total -= n;
    }
    return S_OK;
}

}  // namespace kel::audio
