/*
 * Encodes 16-bit speech frame by frame and lists the rate settings to encode with. One
 * FrameEncoder serves one signal, with its frames in order, because the codec state and the last
 * 60 samples carry over from call to call.
 */
#include "SpeechEncoding.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "RunTool.h"

using namespace kel::vocx13k;

FrameEncoder::FrameEncoder(const Vocx13kConfig& config) : m_config(config) {
    vocx13kInit(&m_state, nullptr, m_config);
}

Packet FrameEncoder::encode(const int16_t* samples, float* synthesis) {
    float scratch[kFrameSamples];
    // Integer division by 4 is the counterpart of the decoding side's times 4 and rounds toward
    // zero: -7 becomes -1.
    for (int n = 0; n < kFrameSamples; ++n) m_window[60 + n] = static_cast<float>(samples[n] / 4);
    vocx13kEncodeFrame(m_window, m_frame, m_config, m_state, synthesis ? synthesis : scratch);
    // Samples 160 to 219 become the 60 that precede the next frame.
    std::memmove(m_window, m_window + 160, 60 * sizeof(float));
    return Packet(m_frame.packet, m_frame.packet + 1 + vocx13kPayloadSize(m_frame.rate));
}

EncodedStream encodePcm(const std::vector<int16_t>& pcm, const Vocx13kConfig& config) {
    EncodedStream out;
    FrameEncoder encoder(config);
    float synthesis[kFrameSamples];
    // A last partial frame is dropped: at 160 samples a frame, 400 samples give two packets and 80
    // are left over.
    for (size_t start = 0; start + kFrameSamples <= pcm.size(); start += kFrameSamples) {
        out.packets.push_back(encoder.encode(pcm.data() + start, synthesis));
        out.rateCounts[out.packets.back()[0]]++;
        out.synthesis.insert(out.synthesis.end(), synthesis, synthesis + kFrameSamples);
    }
    return out;
}

std::vector<CodecMode> fileModes() {
    auto mode = [](int minRate, int maxRate, float target, int reduced) {
        Vocx13kConfig c;
        c.minRate = minRate;
        c.maxRate = maxRate;
        c.targetRate = target;
        c.reducedRateMode = reduced;
        return c;
    };
    return {{"variable", mode(1, 4, 14.4f, 0)},
            {"half-max", mode(1, 3, 7.2f, 0)},
            {"fixed-full", mode(4, 4, 14.4f, 0)},
            {"fixed-half", mode(3, 3, 7.2f, 0)},
            {"reduced", mode(1, 4, 9.0f, 3)}};
}
