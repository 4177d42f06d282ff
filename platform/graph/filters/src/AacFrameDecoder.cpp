#include "AacFrameDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include "base/DynamicLibrary.h"
#include "graph/filters/Ids.h"

namespace kel::graph::filters {

namespace {

// SBR gives at most 2048 samples per frame per channel.
constexpr int kMaxFrame = 2048;

// As the usual float to 16-bit conversion: round to nearest (even on a tie), clip. Written
// without a library call so that the loops over a frame's samples stay in registers; it gives
// what std::lrintf and a clamp give for every float (NaN and values past the range of long
// became -32768 there, and still do).
std::int16_t toPcm16(float x) {
    float v = x * 32768.0f;
    if (!(v >= -32768.0f) || v >= 9223372036854775808.0f) v = -32768.0f;
    if (v > 32767.0f) v = 32767.0f;
    // Adding and taking away 1.5 x 2^23 leaves v rounded to a whole number in the current
    // (nearest) rounding mode, as lrintf rounds.
    v = (v + 12582912.0f) - 12582912.0f;
    return static_cast<std::int16_t>(static_cast<int>(v));
}

// The library calls the decoder makes. The libraries are loaded at the first decoder's
// opening, not with the graph: they bring a hundred more with them, whose loading would
// otherwise slow the start of every program that builds a graph.
struct Av {
    decltype(&::av_log_set_level) log_set_level;
    decltype(&::avcodec_find_decoder) find_decoder;
    decltype(&::avcodec_alloc_context3) alloc_context3;
    decltype(&::avcodec_open2) open2;
    decltype(&::avcodec_flush_buffers) flush_buffers;
    decltype(&::avcodec_send_packet) send_packet;
    decltype(&::avcodec_receive_frame) receive_frame;
    decltype(&::avcodec_free_context) free_context;
    decltype(&::av_packet_alloc) packet_alloc;
    decltype(&::av_new_packet) new_packet;
    decltype(&::av_packet_unref) packet_unref;
    decltype(&::av_packet_free) packet_free;
    decltype(&::av_frame_alloc) frame_alloc;
    decltype(&::av_frame_unref) frame_unref;
    decltype(&::av_frame_free) frame_free;
    decltype(&::av_mallocz) mallocz;
    decltype(&::av_channel_layout_default) channel_layout_default;
};

// Null when a library or a call is missing: no AAC format is taken then.
const Av* av() {
    static const Av* const loaded = []() -> const Av* {
        // The major versions the headers were written for, from the folder the build found;
        // kept loaded for the life of the process.
        const std::filesystem::path folder(KEL_AVCODEC_LIBDIR);
        static const kel::base::DynamicLibrary* const util =
            kel::base::DynamicLibrary::load(folder /
                                            ("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR)))
                .release();
        static const kel::base::DynamicLibrary* const codec =
            kel::base::DynamicLibrary::load(folder /
                                            ("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR)))
                .release();
        if (util == nullptr || codec == nullptr) return nullptr;
        static Av calls{};
        bool complete = true;
        auto find = [&](const kel::base::DynamicLibrary& library, auto& call, const char* name) {
            call = library.entry<std::remove_pointer_t<std::remove_reference_t<decltype(call)>>>(name);
            complete = complete && call != nullptr;
        };
        find(*util, calls.log_set_level, "av_log_set_level");
        find(*codec, calls.find_decoder, "avcodec_find_decoder");
        find(*codec, calls.alloc_context3, "avcodec_alloc_context3");
        find(*codec, calls.open2, "avcodec_open2");
        find(*codec, calls.flush_buffers, "avcodec_flush_buffers");
        find(*codec, calls.send_packet, "avcodec_send_packet");
        find(*codec, calls.receive_frame, "avcodec_receive_frame");
        find(*codec, calls.free_context, "avcodec_free_context");
        find(*codec, calls.packet_alloc, "av_packet_alloc");
        find(*codec, calls.new_packet, "av_new_packet");
        find(*codec, calls.packet_unref, "av_packet_unref");
        find(*codec, calls.packet_free, "av_packet_free");
        find(*util, calls.frame_alloc, "av_frame_alloc");
        find(*util, calls.frame_unref, "av_frame_unref");
        find(*util, calls.frame_free, "av_frame_free");
        find(*util, calls.mallocz, "av_mallocz");
        find(*util, calls.channel_layout_default, "av_channel_layout_default");
        if (!complete) return nullptr;
        // Damaged frames are dropped here: the library need not tell about them.
        calls.log_set_level(AV_LOG_QUIET);
        return &calls;
    }();
    return loaded;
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
    explicit Codec(const Av& calls) : av(calls) {}
    ~Codec() {
        av.frame_free(&frame);
        av.packet_free(&packet);
        av.free_context(&context);
    }
    const Av& av;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};

AacFrameDecoder::AacFrameDecoder() : m_pcm(new std::int16_t[kMaxFrame * 2]) {}

AacFrameDecoder::~AacFrameDecoder() = default;

bool AacFrameDecoder::open(const WaveFormatEx& format) {
    m_codec.reset();
    if (format.extra.size() < 2) return false;
    const Av* calls = av();
    if (calls == nullptr) return false;
    auto codec = std::make_unique<Codec>(*calls);
    const AVCodec* aac = calls->find_decoder(AV_CODEC_ID_AAC);
    if (aac == nullptr) return false;
    codec->context = calls->alloc_context3(aac);
    codec->packet = calls->packet_alloc();
    codec->frame = calls->frame_alloc();
    if (!codec->context || !codec->packet || !codec->frame) return false;
    codec->context->extradata = static_cast<uint8_t*>(calls->mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (codec->context->extradata == nullptr) return false;
    std::memcpy(codec->context->extradata, format.extra.data(), 2);
    codec->context->extradata_size = 2;
    codec->context->sample_rate = static_cast<int>(format.nSamplesPerSec);
    calls->channel_layout_default(&codec->context->ch_layout, format.nChannels);
    if (calls->open2(codec->context, aac, nullptr) < 0) return false;
    m_codec = std::move(codec);
    return true;
}

void AacFrameDecoder::flush() {
    if (m_codec) m_codec->av.flush_buffers(m_codec->context);
}

AacFrameDecoder::Decoded AacFrameDecoder::decode(std::span<const std::uint8_t> data, const Sink& sink) {
    if (!m_codec || data.empty() || data.size() > (1u << 20)) return Decoded::Dropped;
    const Av& av = m_codec->av;
    AVPacket* packet = m_codec->packet;
    if (av.new_packet(packet, static_cast<int>(data.size())) < 0) return Decoded::Dropped;
    std::memcpy(packet->data, data.data(), data.size());
    const int sent = av.send_packet(m_codec->context, packet);
    av.packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return Decoded::Dropped;
    AVFrame* frame = m_codec->frame;
    Decoded result = Decoded::Dropped;
    for (;;) {
        if (av.receive_frame(m_codec->context, frame) < 0) return result;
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
            if (known) {
                go = sink(pcm, count, frame->sample_rate, channels);
                result = Decoded::Pcm;
            }
        }
        av.frame_unref(frame);
        if (!go) return Decoded::Stopped;
    }
}

}  // namespace kel::graph::filters
