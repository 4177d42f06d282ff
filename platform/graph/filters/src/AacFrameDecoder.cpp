#include "AacFrameDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "graph/filters/Ids.h"

namespace kel::graph::filters {

namespace {

// SBR gives at most 2048 samples per frame per channel.
constexpr int kMaxFrame = 2048;

std::int16_t toPcm16(float x) {
    // As the usual float to 16-bit conversion: round to nearest, clip.
    const long v = std::lrintf(x * 32768.0f);
    return static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767));
}

}  // namespace

std::optional<WaveFormatEx> aacInputFormat(const MediaType& type) {
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_AAC ||
        type.formattype != FORMAT_WaveFormatEx)
        return std::nullopt;
    auto f = readWaveFormatEx(type.format());
    if (!f || f->wFormatTag != 0x00FF || f->extra.size() < 2) return std::nullopt;
    if (f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec < 1 || f->nSamplesPerSec > 96000)
        return std::nullopt;
    return f;
}

struct AacFrameDecoder::Codec {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    ~Codec() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
    }
};

AacFrameDecoder::AacFrameDecoder() : m_pcm(new std::int16_t[kMaxFrame * 2]) {}

AacFrameDecoder::~AacFrameDecoder() = default;

bool AacFrameDecoder::open(const WaveFormatEx& format) {
    // Damaged frames are dropped here: the library need not tell about them.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    m_codec.reset();
    if (format.extra.size() < 2) return false;
    auto codec = std::make_unique<Codec>();
    const AVCodec* aac = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) return false;
    codec->context = avcodec_alloc_context3(aac);
    codec->packet = av_packet_alloc();
    codec->frame = av_frame_alloc();
    if (!codec->context || !codec->packet || !codec->frame) return false;
    codec->context->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (codec->context->extradata == nullptr) return false;
    std::memcpy(codec->context->extradata, format.extra.data(), 2);
    codec->context->extradata_size = 2;
    codec->context->sample_rate = static_cast<int>(format.nSamplesPerSec);
    av_channel_layout_default(&codec->context->ch_layout, format.nChannels);
    if (avcodec_open2(codec->context, aac, nullptr) < 0) return false;
    m_codec = std::move(codec);
    return true;
}

void AacFrameDecoder::flush() {
    if (m_codec) avcodec_flush_buffers(m_codec->context);
}

bool AacFrameDecoder::decode(std::span<const std::uint8_t> data, const Sink& sink) {
    if (!m_codec || data.empty() || data.size() > (1u << 20)) return true;
    AVPacket* packet = m_codec->packet;
    if (av_new_packet(packet, static_cast<int>(data.size())) < 0) return true;
    std::memcpy(packet->data, data.data(), data.size());
    const int sent = avcodec_send_packet(m_codec->context, packet);
    av_packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return true;
    AVFrame* frame = m_codec->frame;
    for (;;) {
        if (avcodec_receive_frame(m_codec->context, frame) < 0) return true;
        const int channels = frame->ch_layout.nb_channels;
        const int count = frame->nb_samples;
        bool go = true;
        if (channels >= 1 && channels <= 2 && count > 0 && count <= kMaxFrame && frame->sample_rate > 0) {
            std::int16_t* pcm = m_pcm.get();
            bool known = true;
            if (frame->format == AV_SAMPLE_FMT_FLTP) {
                for (int c = 0; c < channels; ++c) {
                    const auto* plane = reinterpret_cast<const float*>(frame->extended_data[c]);
                    for (int i = 0; i < count; ++i) pcm[i * channels + c] = toPcm16(plane[i]);
                }
            } else if (frame->format == AV_SAMPLE_FMT_FLT) {
                const auto* in = reinterpret_cast<const float*>(frame->data[0]);
                for (int i = 0; i < count * channels; ++i) pcm[i] = toPcm16(in[i]);
            } else if (frame->format == AV_SAMPLE_FMT_S16P) {
                for (int c = 0; c < channels; ++c) {
                    const auto* plane = reinterpret_cast<const std::int16_t*>(frame->extended_data[c]);
                    for (int i = 0; i < count; ++i) pcm[i * channels + c] = plane[i];
                }
            } else if (frame->format == AV_SAMPLE_FMT_S16) {
                std::memcpy(pcm, frame->data[0], static_cast<std::size_t>(count) * channels * 2);
            } else {
                known = false;
            }
            if (known) go = sink(pcm, count, frame->sample_rate, channels);
        }
        av_frame_unref(frame);
        if (!go) return false;
    }
}

}  // namespace kel::graph::filters
