#pragma once
// Test helper: encoding as the codec object does (input / 4 with truncation, a 220-sample window with
// 60 samples of history) and the codec object's mode settings.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "SpeechFile.h"
#include "SpokenSpeech.h"
#include "vocx13k/Vocx13k.h"

struct EncodedStream {
    std::vector<Packet> packets;
    std::vector<float> synthesis;  // the local decoder's output
    int rateCounts[5] = {};
};

// Encodes whole frames of 16-bit PCM at 8000 Hz.
EncodedStream encodePcm(const std::vector<int16_t>& pcm, const kel::vocx13k::Vocx13kConfig& config);

// One encoder state fed frame by frame, for tests that interleave encoders.
class FrameEncoder {
public:
    explicit FrameEncoder(const kel::vocx13k::Vocx13kConfig& config);
    Packet encode(const int16_t* samples, float* synthesis = nullptr);

private:
    kel::vocx13k::Vocx13kConfig m_config;
    kel::vocx13k::Vocx13kEncoderState m_state;
    kel::vocx13k::Vocx13kFrame m_frame;
    float m_window[kel::vocx13k::kWindowSamples] = {};
};

struct CodecMode {
    const char* name;
    kel::vocx13k::Vocx13kConfig config;
};
// "Variable rate", "Variable rate, half rate max", "Fixed full rate", "Fixed half rate" and the
// reduced-rate (9.0 kbit/s) variable mode.
std::vector<CodecMode> fileModes();
