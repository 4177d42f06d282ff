#include "graph/filters/AacDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "com/ComPtr.h"
#include "graph/FormatBlocks.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;
using kel::com::ComPtr;

namespace {

// SBR gives at most 2048 samples per frame; two channels of 16 bits.
constexpr LONG kOutputBytes = 2048 * 2 * 2;

std::optional<WaveFormatEx> aacFormat(const MediaType& type) {
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_AAC ||
        type.formattype != FORMAT_WaveFormatEx)
        return std::nullopt;
    auto f = readWaveFormatEx(type.format());
    if (!f || f->wFormatTag != 0x00FF || f->extra.size() < 2) return std::nullopt;
    if (f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec < 1 || f->nSamplesPerSec > 96000)
        return std::nullopt;
    return f;
}

MediaType pcmType(std::uint32_t rate, std::uint16_t channels) {
    MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                   writeWaveFormatEx(pcmFormat(rate, channels, 16)));
    type.lSampleSize = channels * 2;
    return type;
}

std::int16_t toPcm16(float x) {
    // As the usual float to 16-bit conversion: round to nearest, clip.
    const long v = std::lrintf(x * 32768.0f);
    return static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767));
}

}  // namespace

struct AacDecoder::Codec {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Codec() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

AacDecoder* AacDecoder::create() {
    auto* decoder = new AacDecoder();
    decoder->NonDelegatingAddRef();
    return decoder;
}

AacDecoder::AacDecoder() : TransformFilter(CLSID_AacDecoder, u"AAC Decoder") {}

AacDecoder::~AacDecoder() = default;

HRESULT AacDecoder::CheckInputType(const MediaType& type) {
    return aacFormat(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AacDecoder::GetMediaType(int position, MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const auto in = aacFormat(input()->connectionType());
    if (!in) return E_UNEXPECTED;
    *type = pcmType(in->nSamplesPerSec, in->nChannels);
    return S_OK;
}

HRESULT AacDecoder::CheckTransform(const MediaType& input, const MediaType& output) {
    if (!aacFormat(input)) return VFW_E_TYPE_NOT_ACCEPTED;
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
    request->cBuffers = std::max<LONG>(request->cBuffers, 4);
    request->cbBuffer = std::max(request->cbBuffer, kOutputBytes);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual;
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < kOutputBytes ? E_FAIL : S_OK;
}

HRESULT AacDecoder::StartStreaming() {
    const auto in = aacFormat(input()->connectionType());
    if (!in) return E_UNEXPECTED;
    const auto out = readWaveFormatEx(output()->connectionType().format());
    if (!out) return E_UNEXPECTED;
    auto codec = std::make_unique<Codec>();
    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) return E_FAIL;
    codec->context = avcodec_alloc_context3(aac);
    codec->packet = av_packet_alloc();
    codec->frame = av_frame_alloc();
    if (!codec->context || !codec->packet || !codec->frame) return E_OUTOFMEMORY;
    codec->context->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (codec->context->extradata == nullptr) return E_OUTOFMEMORY;
    std::memcpy(codec->context->extradata, in->extra.data(), 2);
    codec->context->extradata_size = 2;
    codec->context->sample_rate = static_cast<int>(in->nSamplesPerSec);
    av_channel_layout_default(&codec->context->ch_layout, in->nChannels);
    if (avcodec_open2(codec->context, aac, nullptr) < 0) return VFW_E_UNSUPPORTED_AUDIO;
    m_codec = std::move(codec);
    m_rate = out->nSamplesPerSec;
    m_channels = out->nChannels;
    m_haveBase = false;
    m_decoded = 0;
    return S_OK;
}

HRESULT AacDecoder::StopStreaming() {
    m_codec.reset();
    return S_OK;
}

HRESULT AacDecoder::EndFlush() {
    {
        ScopedLock receive(m_receiveLock);
        if (m_codec) avcodec_flush_buffers(m_codec->context);
        m_haveBase = false;
    }
    return TransformFilter::EndFlush();
}

HRESULT AacDecoder::Receive(IMediaSample* sample) {
    if (!m_codec) return VFW_E_WRONG_STATE;
    const SampleProperties& props = input()->sampleProps();
    const bool gap = (props.flags & AM_SAMPLE_DATADISCONTINUITY) != 0;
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
    }
    if (props.actualLength <= 0 || props.buffer == nullptr) return S_OK;
    AVPacket* packet = m_codec->packet;
    if (av_new_packet(packet, props.actualLength) < 0) return E_OUTOFMEMORY;
    std::memcpy(packet->data, props.buffer, static_cast<std::size_t>(props.actualLength));
    int ret = avcodec_send_packet(m_codec->context, packet);
    av_packet_unref(packet);
    // A damaged frame is dropped: the stream goes on with the next one.
    if (ret < 0 && ret != AVERROR(EAGAIN)) return S_OK;
    for (;;) {
        ret = avcodec_receive_frame(m_codec->context, m_codec->frame);
        if (ret < 0) break;
        const HRESULT hr = deliverFrame();
        av_frame_unref(m_codec->frame);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT AacDecoder::deliverFrame() {
    AVFrame* frame = m_codec->frame;
    const int channels = frame->ch_layout.nb_channels;
    const int count = frame->nb_samples;
    if (channels < 1 || channels > 2 || count <= 0 || frame->sample_rate <= 0) return S_OK;
    if (static_cast<LONG>(count) * channels * 2 > kOutputBytes) return S_OK;
    ComPtr<IMediaSample> out;
    HRESULT hr = output()->GetDeliveryBuffer(out.put(), nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    const auto rate = static_cast<std::uint32_t>(frame->sample_rate);
    if (rate != m_rate || channels != m_channels) {
        // The stream is not what was announced: the new type rides on this sample.
        const MediaType type = pcmType(rate, static_cast<std::uint16_t>(channels));
        IPin* peer = output()->connected();
        if (peer == nullptr || peer->QueryAccept(&type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        out->SetMediaType(&type);
        output()->SetMediaType(type);
        // Times go on from where the old rate left them.
        m_base += static_cast<REFERENCE_TIME>(static_cast<__int128>(m_decoded) * kUnits / m_rate);
        m_decoded = 0;
        m_rate = rate;
        m_channels = static_cast<std::uint16_t>(channels);
    }
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    auto* pcm = reinterpret_cast<std::int16_t*>(buffer);
    if (frame->format == AV_SAMPLE_FMT_FLTP) {
        for (int c = 0; c < channels; ++c) {
            const auto* plane = reinterpret_cast<const float*>(frame->extended_data[c]);
            for (int i = 0; i < count; ++i) pcm[i * channels + c] = toPcm16(plane[i]);
        }
    } else if (frame->format == AV_SAMPLE_FMT_FLT) {
        const auto* data = reinterpret_cast<const float*>(frame->data[0]);
        for (int i = 0; i < count * channels; ++i) pcm[i] = toPcm16(data[i]);
    } else if (frame->format == AV_SAMPLE_FMT_S16P) {
        for (int c = 0; c < channels; ++c) {
            const auto* plane = reinterpret_cast<const std::int16_t*>(frame->extended_data[c]);
            for (int i = 0; i < count; ++i) pcm[i * channels + c] = plane[i];
        }
    } else if (frame->format == AV_SAMPLE_FMT_S16) {
        std::memcpy(pcm, frame->data[0], static_cast<std::size_t>(count) * channels * 2);
    } else {
        return VFW_E_UNSUPPORTED_AUDIO;
    }
    out->SetActualDataLength(count * channels * 2);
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
