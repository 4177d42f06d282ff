/*
 * Decodes raw AAC frames from the input pin into 16-bit PCM samples on the output pin.
 * StartStreaming opens a frame decoder from the connected input type and notes the rate and
 * channels of the output type. Receive then feeds it one input sample at a time, and the decoder
 * calls back into deliver for each block of PCM, with m_result carrying the delivery's result back
 * to Receive. Output times are a base plus a count of decoded samples. StopStreaming drops the
 * decoder, after which Receive refuses samples.
 */
#include "graph/filters/AacDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AacFrameDecoder.h"
#include "com/ComPtr.h"
#include "graph/FormatBlocks.h"
#include "graph/filters/FilterInterfaces.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

// SBR gives at most 2048 samples per frame; two channels of 16 bits.
constexpr LONG kOutputBytes = 2048 * 2 * 2;

MediaType pcmType(std::uint32_t rate, std::uint16_t channels) {
    MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                   writeWaveFormatEx(pcmFormat(rate, channels, 16)));
    type.lSampleSize = channels * 2;
    return type;
}

}  // namespace

AacDecoder* AacDecoder::create() {
    auto* decoder = new AacDecoder();
    decoder->NonDelegatingAddRef();
    return decoder;
}

AacDecoder::AacDecoder() : TransformFilter(CLSID_AacDecoder, u"AAC Decoder") {}

AacDecoder::~AacDecoder() = default;

HRESULT AacDecoder::CheckInputType(const MediaType& type) {
    // The type needs at least two extra format bytes, which the frame decoder's open copies as its
    // configuration.
    return aacInputFormat(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AacDecoder::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const auto in = aacInputFormat(input()->connectionType());
    if (!in) return E_UNEXPECTED;
    *type = pcmType(in->nSamplesPerSec, in->nChannels);
    return S_OK;
}

HRESULT AacDecoder::CheckTransform(const MediaType& input, const MediaType& output) {
    if (!aacInputFormat(input)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (output.majortype != MEDIATYPE_Audio || output.subtype != MEDIASUBTYPE_PCM ||
        output.formattype != FORMAT_WaveFormatEx)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto out = readWaveFormatEx(output.format());
    if (!out || out->wFormatTag != WAVE_FORMAT_PCM || out->wBitsPerSample != 16 || out->nChannels < 1 ||
        out->nChannels > 2 || out->nSamplesPerSec == 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The rate and channels the decoder finds may differ from the announced ones.
    return S_OK;
}

HRESULT AacDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    // Four buffers of 8192 bytes (2048 samples x 2 channels x 2 bytes); deliver copies without
    // asking a buffer's size, so it relies on this.
    return BaseOutputPin::RequestBuffers(allocator, *request, 4, kOutputBytes);
}

HRESULT AacDecoder::StartStreaming() {
    const auto in = aacInputFormat(input()->connectionType());
    if (!in) return E_UNEXPECTED;
    const auto out = readWaveFormatEx(output()->connectionType().format());
    if (!out) return E_UNEXPECTED;
    // Opened in a local first, so that a failure leaves the members as they were.
    auto codec = std::make_unique<AacFrameDecoder>();
    if (!codec->open(*in)) return VFW_E_UNSUPPORTED_AUDIO;
    m_codec = std::move(codec);
    m_rate = out->nSamplesPerSec;
    m_channels = out->nChannels;
    m_haveBase = false;
    m_decoded = 0;
    m_dropped = 0;
    m_anyPcm = false;
    return S_OK;
}

HRESULT AacDecoder::StopStreaming() {
    m_codec.reset();
    return S_OK;
}

HRESULT AacDecoder::EndFlush() {
    {
        ScopedLock receive(m_receiveLock);
        if (m_codec) m_codec->flush();
        // m_decoded can stay as it is: with no base held, the next Receive sets both base and
        // count.
        m_haveBase = false;
        m_dropped = 0;
        m_anyPcm = false;
    }
    return TransformFilter::EndFlush();
}

HRESULT AacDecoder::EndOfStream() {
    if (m_dropped > 0) NotifyEvent(EC_AUDIO_FRAMES_DROPPED, m_dropped, 0);
    // Frames were dropped and none gave PCM: the run is aborted, and the end of stream is not
    // passed to the base class.
    if (m_dropped > 0 && !m_anyPcm) {
        NotifyEvent(EC_ERRORABORT, E_INVALID_DATA, 0);
        return S_OK;
    }
    return TransformFilter::EndOfStream();
}

HRESULT AacDecoder::Receive(IMediaSample* sample) {
    if (!m_codec) return VFW_E_WRONG_STATE;
    const SampleProperties& props = input()->sampleProps();
    const bool gap = (props.flags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    // A valid time starts a new base. A gap without one keeps the old base and count, so times run
    // on; a first sample without one starts at 0.
    if (gap || !m_haveBase) {
        if (props.flags & AM_SAMPLE_TIMEVALID) {
            m_base = props.start;
            m_decoded = 0;
        } else if (!m_haveBase) {
            m_base = 0;
            m_decoded = 0;
        }
        m_haveBase = true;
        m_gap = true;
        // The frames after a gap do not continue those before it: what the decoder kept of
        // the earlier ones would otherwise sound in the first frame after it.
        if (gap) m_codec->flush();
    }
    // Tested after the gap handling, so an empty sample can still set the base and mark the next
    // output as discontinuous.
    if (props.actualLength <= 0 || props.buffer == nullptr) return S_OK;
    m_result = S_OK;
    const auto decoded =
        m_codec->decode(std::span(props.buffer, static_cast<std::size_t>(props.actualLength)),
                        [this](const std::int16_t* pcm, int count, int rate, int channels) {
                            m_result = deliver(pcm, count, rate, channels);
                            // False stops the decoder at the first failed delivery; that counts
                            // neither as dropped nor as PCM.
                            return m_result == S_OK;
                        });
    if (decoded == AacFrameDecoder::Decoded::Dropped) ++m_dropped;
    if (decoded == AacFrameDecoder::Decoded::Pcm) m_anyPcm = true;
    return m_result;
}

HRESULT AacDecoder::deliver(const std::int16_t* pcm, int count, int rate, int channels) {
    if (static_cast<LONG>(count) * channels * 2 > kOutputBytes) return S_OK;
    ComPtr<IMediaSample> out;
    HRESULT hr = output()->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    if (static_cast<std::uint32_t>(rate) != m_rate || channels != m_channels) {
        // The stream is not what was announced: the new type rides on this sample.
        const MediaType type =
            pcmType(static_cast<std::uint32_t>(rate), static_cast<std::uint16_t>(channels));
        IPin* peer = output()->connected();
        if (peer == nullptr || peer->QueryAccept(&type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        out->SetMediaType(&type);
        // Reached only once the peer has accepted the type; a refusal returns earlier with rate,
        // channels and base unchanged.
        output()->SetMediaType(type);
        // Times go on from where the old rate left them.
        m_base += static_cast<REFERENCE_TIME>(static_cast<__int128>(m_decoded) * kUnits / m_rate);
        // The count restarts only after the base has moved on at the old rate: 88200 samples at
        // 44100 move it by two seconds.
        m_decoded = 0;
        m_rate = static_cast<std::uint32_t>(rate);
        m_channels = static_cast<std::uint16_t>(channels);
    }
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    std::memcpy(buffer, pcm, static_cast<std::size_t>(count) * channels * 2);
    out->SetActualDataLength(count * channels * 2);
    // Both times come from the running total, not from added durations, so rounding does not build
    // up and each stop equals the next start. At 44100, frames of 1024 samples end at 232199 and
    // 464399 (100 ns units), where adding would give 464398.
    REFERENCE_TIME start =
        m_base + static_cast<REFERENCE_TIME>(static_cast<__int128>(m_decoded) * kUnits / m_rate);
    m_decoded += count;
    REFERENCE_TIME stop =
        m_base + static_cast<REFERENCE_TIME>(static_cast<__int128>(m_decoded) * kUnits / m_rate);
    out->SetTime(&start, &stop);
    out->SetSyncPoint(1);
    out->SetDiscontinuity(m_gap);
    m_gap = false;
    return output()->Deliver(out.get());
}

}  // namespace kel::graph::filters
