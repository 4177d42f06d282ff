#pragma once
// DLS articulation as region bytes of the 4.4 layout: the defaults of a DLS region, the
// connection blocks of "art1" and "art2" chunks, and the envelope shapes derived from them.
// The conversions take a connection's 32-bit scale (time cents, pitch cents, centibels and
// tenths of a percent, each times 65536).

#include <cstdint>

#include "synthengine/SampleRom.h"

namespace kel::synth::engine {

struct DlsConnection {
    std::uint16_t source = 0;
    std::uint16_t control = 0;
    std::uint16_t destination = 0;
    std::uint16_t transform = 0;
    std::int32_t scale = 0;
};

enum class DlsArticulationKind : std::uint8_t { Art1, Art2 };

// What the EG2-to-pitch connection left for the end of the instrument.
struct DlsPitchScratch {
    bool eg2ToPitch = false;
    std::int32_t amount = 0;  // cents * 65536
};

// Scale of an unset absolute time or frequency.
inline constexpr std::int32_t kDlsUnset = INT32_MIN;

int dlsTimeIndex(std::int32_t timeCents);
int dlsLfoRateIndex(std::int32_t pitchCents);
int dlsAmplitudeSustainIndex(std::int32_t permille);
int dlsPitchSustainLevel(std::int32_t permille);
// Gain index of a "wsmp" attenuation (relative gain in centibels * 65536).
int dlsGainIndex(std::int32_t gain);
int dlsLfoAttenuationDepth(std::int32_t centibels);
int dlsLfoPitchDepth(std::int32_t cents);
int dlsTimeScaling(std::int32_t timeCents);

void setDlsRegionDefaults(RegionA& region);
void applyDlsConnection(RegionA& region, DlsPitchScratch& scratch, const DlsConnection& connection,
                        DlsArticulationKind kind);
// The pitch envelope from EG2-to-pitch, then the start levels and first targets of the
// amplitude and pitch envelopes from their attack and decay times.
void finishDlsEnvelopes(RegionA& region, const DlsPitchScratch& scratch);

}  // namespace kel::synth::engine
