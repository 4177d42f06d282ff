#pragma once
// Test helper: random packets of a given rate whose codes pass the decoder's checks, and the
// caller's decoding loop (clip to +-8191, times 4).

#include <cstdint>
#include <random>
#include <vector>

#include "SpeechFile.h"
#include "vocx13k/Vocx13k.h"

class PacketMaker {
public:
    explicit PacketMaker(uint32_t seed) : m_rng(seed) {}

    // Codes are redrawn until the packet is valid. With `outsideSafe`, also avoids what ffmpeg's decoder
    // conceals although it is valid here: an eighth-rate packet starting FF FF, a half sample on a lag
    // code of 124 or more, and quarter-rate LSPs two apart that are closer than 0.08.
    Packet make(int rate, bool outsideSafe = true);
    // The frame record of the last packet made.
    const kel::vocx13k::Vocx13kFrame& lastFrame() const { return m_frame; }

    int draw(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(m_rng); }

private:
    void drawLsp(bool outsideSafe);
    std::mt19937 m_rng;
    kel::vocx13k::Vocx13kFrame m_frame;
};

// Whether the five VQ codes give LSPs that pass the plausibility check of `rate` (2, 3 or 4).
bool lspPlausible(const int codes[5], int rate);
// ffmpeg's further quarter-rate check: |LSP_i - LSP_(i-2)| >= 0.08 for i = 3..9.
bool lspPlausibleOutside(const int codes[5]);

// Decodes a packet stream with one decoder state into 16-bit samples, scaled as the codec object does.
std::vector<int16_t> decodePackets(const std::vector<Packet>& packets,
                                   kel::vocx13k::Vocx13kDecoderState* state = nullptr,
                                   const kel::vocx13k::Vocx13kConfig& config = {});
int16_t toPcm(float sample);
