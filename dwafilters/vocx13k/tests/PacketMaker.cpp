/*
 * Draws random codec fields, packs them into packets, and decodes packet streams to 16-bit
 * samples. make() clears the shared frame record and sets its rate first, because drawLsp reads
 * the rate there to choose the checks; the record stays readable through lastFrame() until the
 * next make(). Drawing advances one generator, so the same seed and the same order of calls give
 * the same packets.
 */
#include "PacketMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Vocx13kBits.h"
#include "Vocx13kQuant.h"

using namespace kel::vocx13k;

// Works on the dequantised LSPs: at quarter rate |lsp[3] - lsp[0]| must reach 0.08, otherwise
// |lsp[4] - lsp[0]| must reach 0.0931, and so on up to lsp[9], which must also lie strictly inside
// its own limits.
bool lspPlausible(const int codes[5], int rate) {
    float lsp[10];
    dequantiseLspVq(codes, lsp);
    const int gap = rate == kRateQuarter ? 3 : 4;
    const float low = rate == kRateQuarter ? 0.7f : 0.66f;
    const float high = rate == kRateQuarter ? 0.97f : 0.985f;
    const float spacing = rate == kRateQuarter ? 0.08f : 0.0931f;
    if (lsp[9] <= low || lsp[9] >= high) return false;
    for (int i = gap; i < 10; ++i) {
        if (std::fabs(lsp[i] - lsp[i - gap]) < spacing) return false;
    }
    return true;
}

bool lspPlausibleOutside(const int codes[5]) {
    float lsp[10];
    dequantiseLspVq(codes, lsp);
    for (int i = 3; i < 10; ++i) {
        if (std::fabs(lsp[i] - lsp[i - 2]) < 0.08f) return false;
    }
    return true;
}

void PacketMaker::drawLsp(bool outsideSafe) {
    static const int sizes[5] = {64, 128, 128, 64, 64};
    for (;;) {
        for (int j = 0; j < 5; ++j) m_frame.lspCodes[j] = draw(sizes[j]);
        if (!lspPlausible(m_frame.lspCodes, m_frame.rate)) continue;
        if (outsideSafe && m_frame.rate == kRateQuarter && !lspPlausibleOutside(m_frame.lspCodes)) continue;
        return;
    }
}

Packet PacketMaker::make(int rate, bool outsideSafe) {
    Vocx13kFrame& f = m_frame;
    f = Vocx13kFrame{};
    f.rate = rate;
    switch (rate) {
        case kRateEighth:
            do {
                for (int i = 0; i < 10; ++i) f.lspCodes[i] = draw(2);
                f.cbGain[0] = draw(4);
                f.encoderRandom = static_cast<uint16_t>(draw(65536));
                // Packed inside the loop because the loop's condition looks at the packed bytes.
                packFrame(f);
            } while (outsideSafe && f.packet[1] == 0xFF && f.packet[2] == 0xFF);
            break;
        case kRateQuarter: {
            drawLsp(outsideSafe);
            bool ok = false;
            while (!ok) {
                f.cbGain[0] = draw(16);
                // Steps run from -5 to 5 and the result is clamped: 14 + 5 gives 15, not 19.
                for (int i = 1; i < 5; ++i) f.cbGain[i] = std::clamp(f.cbGain[i - 1] + draw(11) - 5, 0, 15);
                ok = true;
                for (int i = 1; i < 4; ++i) {
                    if (std::abs(f.cbGain[i + 1] - 2 * f.cbGain[i] + f.cbGain[i - 1]) > 12) ok = false;
                }
            }
            break;
        }
        case kRateHalf:
        case kRateFull: {
            drawLsp(outsideSafe);
            for (int p = 0; p < 4; ++p) {
                f.pitchLag[p] = draw(128);
                f.pitchGain[p] = f.pitchLag[p] == 0 ? 0 : draw(8);
                f.pitchFrac[p] = f.pitchLag[p] == 0 || (outsideSafe && f.pitchLag[p] >= 124) ? 0 : draw(2);
            }
            const int count = rate == kRateFull ? 16 : 4;
            for (int k = 0; k < count; ++k) {
                // At full rate gains 3, 7, 11 and 15 draw from 8 values, not 16.
                f.cbGain[k] = draw(rate == kRateFull && k % 4 == 3 ? 8 : 16);
                f.cbIndex[k] = draw(128);
                f.cbSign[k] = draw(2);
            }
            break;
        }
        default:
            break;
    }
    packFrame(f);
    return Packet(f.packet, f.packet + 1 + std::max(0, vocx13kPayloadSize(rate)));
}

int16_t toPcm(float sample) {
    // Clipping first keeps the product in the 16-bit range: 9000 becomes 8191 and then 32764.
    return static_cast<int16_t>(std::clamp(sample, -8191.0f, 8191.0f) * 4.0f);
}

std::vector<int16_t> decodePackets(const std::vector<Packet>& packets, Vocx13kDecoderState* state,
                                   const Vocx13kConfig& config) {
    Vocx13kDecoderState own;
    // A state passed in must already be initialised, and it carries on across calls.
    if (!state) {
        vocx13kInit(nullptr, &own, config);
        state = &own;
    }
    std::vector<int16_t> pcm;
    Vocx13kFrame frame;
    float out[kFrameSamples];
    for (const Packet& p : packets) {
        // The frame is reused, so a short packet would otherwise keep bytes of the one before.
        std::memset(frame.packet, 0, sizeof frame.packet);
        std::copy(p.begin(), p.begin() + std::min<size_t>(p.size(), kMaxPacketBytes), frame.packet);
        vocx13kDecodeFrame(out, frame, config, *state);
        for (float s : out) pcm.push_back(toPcm(s));
    }
    return pcm;
}
