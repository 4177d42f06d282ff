/*
 * Wraps the 13K speech coder as a codec object that turns 160-sample PCM frames into packets and
 * back. setMode must succeed first: it picks the rates, resets both coders and sets m_ready,
 * without which convert refuses to run. The mode also fixes the packet layout, which encode,
 * decode and countPackets each follow. Encoder history, decoder state and the frame buffer persist
 * between calls, so a stream can be converted in pieces.
 */
#include "Vocx13kCodec.h"

#include <algorithm>
#include <cstring>

#include "dwaformat/CodecTable.h"

namespace kel::dwaformat {

using namespace vocx13k;

namespace {

bool isFullRateMode(const GUID& m) {
    return m == kModeVariable || m == kModeVariablePadded || m == kModeFixedFull || m == kModeFixedFullNoRate;
}

bool isHalfRateMode(const GUID& m) {
    return m == kModeHalfMax || m == kModeHalfMaxPadded || m == kModeFixedHalf || m == kModeFixedHalfNoRate;
}

}  // namespace

Vocx13kCodec::Layout Vocx13kCodec::layout() const {
    if (m_mode == kModeVariable || m_mode == kModeHalfMax) return Layout::Variable;
    // The modes without a rate byte must be tested before the general check below, which would
    // also accept them.
    if (m_mode == kModeFixedFullNoRate || m_mode == kModeFixedHalfNoRate) return Layout::FixedNoRate;
    if (isFullRateMode(m_mode) || isHalfRateMode(m_mode)) return Layout::FixedWithRate;
    return Layout::None;
}

int Vocx13kCodec::fixedRate() const {
    return isFullRateMode(m_mode) ? kRateFull : kRateHalf;
}

// A full rate packet has 34 payload bytes and a half rate one 16, plus one for the rate byte where
// the layout has it. With no supported mode the result is 1, which keeps the division in
// countPackets valid.
int Vocx13kCodec::packetBytes() const {
    if (m_mode == kModeFixedFullNoRate) return 34;
    if (m_mode == kModeFixedHalfNoRate) return 16;
    if (isFullRateMode(m_mode)) return 35;
    if (isHalfRateMode(m_mode)) return 17;
    return 1;
}

bool Vocx13kCodec::setMode(const GUID& mode, uint32_t) {
    setError("");
    // The mode is stored even if it is then refused, so getBitRate and getFormats report 0
    // afterwards instead of the previous mode's figures.
    m_mode = mode;
    m_ready = false;
    Vocx13kConfig config;
    if (mode == kModeVariable || mode == kModeVariablePadded) {
        config.minRate = 1, config.maxRate = 4, config.targetRate = 14.4f;
    } else if (mode == kModeFixedFull || mode == kModeFixedFullNoRate) {
        config.minRate = 4, config.maxRate = 4, config.targetRate = 14.4f;
    } else if (mode == kModeHalfMax || mode == kModeHalfMaxPadded) {
        config.minRate = 1, config.maxRate = 3, config.targetRate = 7.2f;
    } else if (mode == kModeFixedHalf || mode == kModeFixedHalfNoRate) {
        config.minRate = 3, config.maxRate = 3, config.targetRate = 7.2f;
    } else {
        setError("Unsupported rate set selected for VOCX codec");
        return false;
    }
    config.rateThreshold = 10.0f;
    config.weightingFactor = 0.78f;
    config.formantPostfilter = config.pitchPostfilter = config.fractionalPitch = 1;
    config.reducedRateMode = config.reducedRateHold = 0;
    // This replaces the target rate chosen above in every mode, while the minimum and maximum
    // rates stay.
    if (m_thriftmode) {
        config.reducedRateMode = 3;
        config.targetRate = 9.0f;
    }
    m_config = config;
    // Every successful call restarts both coders, even with an unchanged mode, so calling it in
    // the middle of a stream loses the history.
    vocx13kFree(&m_encoder, &m_decoder);
    vocx13kInit(&m_encoder, &m_decoder, m_config);
    m_frame = Vocx13kFrame{};
    m_frames = 0;
    std::fill(m_window, m_window + 60, 0.0f);
    m_ready = true;
    return true;
}

void Vocx13kCodec::getFormats(CodecFormat* pcm, CodecFormat* coded) {
    if (pcm) *pcm = CodecFormat{kCodecPcm16, kModeFixedFullNoRate, 2, 1, 8000, 16, pcm->modeNumber};
    if (coded) {
        // For the variable layout this is the largest packet, not a fixed block size.
        const uint32_t bytes = layout() == Layout::None ? 0u : static_cast<uint32_t>(packetBytes());
        *coded = CodecFormat{m_thriftmode ? kCodecVocxThrift : kCodecVocxVexlon,
                             m_mode,
                             bytes,
                             160,
                             8000,
                             16,
                             coded->modeNumber};
    }
}

int Vocx13kCodec::getPayloadSize(int rateByte) {
    return vocxPayloadSize(rateByte);
}

// Depends only on whether the mode is full or half rate; variable and fixed modes of a family give
// the same figure.
int Vocx13kCodec::getBitRate() {
    if (isFullRateMode(m_mode)) return 14399;
    if (isHalfRateMode(m_mode)) return 7199;
    return 0;
}

// The units differ by direction. Encoding takes count in samples and returns packets, with
// processed the bytes written; decoding takes count in packets and returns samples, with processed
// the bytes consumed.
int Vocx13kCodec::convert(void* output, size_t outputBytes, const void* input, size_t inputBytes, int count,
                          bool encode, size_t* processed) {
    if (processed) *processed = 0;
    if (!m_ready) {
        setError("No supported rate set selected for VOCX codec");
        return 0;
    }
    auto* out = static_cast<uint8_t*>(output);
    const auto* in = static_cast<const uint8_t*>(input);
    // The bool parameter hides the method of the same name, hence this->.
    return encode ? this->encode(out, outputBytes, in, inputBytes, count, processed)
                  : decode(out, outputBytes, in, inputBytes, count, processed);
}

int Vocx13kCodec::encode(uint8_t* out, size_t outBytes, const uint8_t* in, size_t inBytes, int count,
                         size_t* processed) {
    const Layout form = layout();
    const size_t room = static_cast<size_t>(packetBytes());
    size_t frames =
        std::min(static_cast<size_t>(std::max(count, 0)) / kFrameSamples, inBytes / (2 * kFrameSamples));
    // Room is reserved for the largest packet per frame, even if variable rate packets turn out
    // shorter. With 161 samples and 100 output bytes in a 35-byte mode the limits are 1 and 2, so
    // one frame is coded and the last sample is left to the caller.
    frames = std::min(frames, outBytes / room);
    size_t written = 0;
    float synthesis[kFrameSamples];
    for (size_t f = 0; f < frames; ++f) {
        for (int n = 0; n < kFrameSamples; ++n) {
            int16_t s;
            std::memcpy(&s, in + 2 * (f * kFrameSamples + n), 2);
            // The coder works on samples a quarter of the 16-bit size; decode multiplies by 4
            // again.
            m_window[60 + n] = static_cast<float>(s / 4);
        }
        vocx13kEncodeFrame(m_window, m_frame, m_config, m_encoder, synthesis);
        const int payload = vocx13kPayloadSize(m_frame.rate);
        if (form == Layout::FixedNoRate) {
            const int size = packetBytes();
            // packet[0] is the rate byte, which this layout drops. A full payload is there to copy
            // because these modes set the minimum and maximum rate equal.
            std::memcpy(out + written, m_frame.packet + 1, size);
            written += size;
        } else if (form == Layout::FixedWithRate) {
            const int size = packetBytes();
            // In the padded modes a frame may be coded at a lower rate; the zeros fill its packet
            // up to the fixed size.
            std::memset(out + written, 0, size);
            std::memcpy(out + written, m_frame.packet, 1 + payload);
            written += size;
        } else {
            std::memcpy(out + written, m_frame.packet, 1 + payload);
            written += 1 + payload;
        }
        // The last 60 samples become the history in front of the next frame.
        std::memmove(m_window, m_window + 160, 60 * sizeof(float));
        ++m_frames;
    }
    if (processed) *processed = written;
    return static_cast<int>(frames);
}

int Vocx13kCodec::decode(uint8_t* out, size_t outBytes, const uint8_t* in, size_t inBytes, int count,
                         size_t* processed) {
    const Layout form = layout();
    const size_t maxFrames =
        std::min(static_cast<size_t>(std::max(count, 0)), outBytes / (2 * kFrameSamples));
    size_t at = 0, frames = 0;
    while (frames < maxFrames && at < inBytes) {
        // Clears what a longer previous packet left behind the new payload.
        std::memset(m_frame.packet, 0, sizeof m_frame.packet);
        if (form == Layout::Variable) {
            const int payload = vocx13kPayloadSize(in[at]);
            if (payload < 0) {
                // A byte that is no known rate is skipped and counted as consumed, which lets
                // decoding find the next packet.
                ++at;
                continue;
            }
            // An incomplete packet stays unconsumed, so the caller can pass it again with the rest
            // of its bytes.
            if (at + 1 + payload > inBytes) break;
            std::memcpy(m_frame.packet, in + at, 1 + payload);
            at += 1 + payload;
        } else if (form == Layout::FixedWithRate) {
            const size_t size = packetBytes();
            if (at + size > inBytes) break;
            std::memcpy(m_frame.packet, in + at, size);
            at += size;
        } else {
            const size_t size = packetBytes();
            if (at + size > inBytes) break;
            // The packet carries no rate byte, so the mode supplies the one the decoder needs.
            m_frame.packet[0] = static_cast<uint8_t>(fixedRate());
            std::memcpy(m_frame.packet + 1, in + at, size);
            at += size;
        }
        vocx13kDecodeFrame(m_output, m_frame, m_config, m_decoder);
        for (int n = 0; n < kFrameSamples; ++n) {
            // The clamp bounds the result to 8191 * 4 = 32764, which fits in 16 bits.
            const int16_t s = static_cast<int16_t>(std::clamp(m_output[n], -8191.0f, 8191.0f) * 4.0f);
            std::memcpy(out + 2 * (frames * kFrameSamples + n), &s, 2);
        }
        ++frames;
    }
    if (processed) *processed = at;
    return static_cast<int>(frames * kFrameSamples);
}

int Vocx13kCodec::countPackets(const uint8_t* data, size_t length, size_t* leftover, int maxPackets) {
    size_t count = 0, at = 0;
    if (layout() == Layout::Variable) {
        // Follows the same steps as decode, so skipped bytes reduce leftover without raising the
        // count.
        while (at < length && (maxPackets <= 0 || count < static_cast<size_t>(maxPackets))) {
            const int payload = vocx13kPayloadSize(data[at]);
            if (payload < 0) {
                ++at;
                continue;
            }
            if (at + 1 + payload > length) break;
            at += 1 + payload;
            ++count;
        }
    } else {
        const size_t size = static_cast<size_t>(packetBytes());
        count = length / size;
        if (maxPackets > 0) count = std::min(count, static_cast<size_t>(maxPackets));
        at = count * size;
    }
    if (leftover) *leftover = length - at;
    return static_cast<int>(std::min<size_t>(count, INT32_MAX));
}

}  // namespace kel::dwaformat
