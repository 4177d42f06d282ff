#pragma once
// The 13K variable-rate CELP speech codec (IS-733 tables): 160 samples of 8000 Hz speech per packet.
// Plain functions over records the caller owns; no allocation, no errors, no process-wide state.
// Samples are floats on a 14-bit scale (16-bit PCM divided by 4).

#include <cstdint>

namespace kel::vocx13k {

inline constexpr int kFrameSamples = 160;
inline constexpr int kWindowSamples = 220;  // 60 samples of history, then the 160 new ones
inline constexpr int kMaxPacketBytes = 35;  // rate byte and the 34 data bytes of a full-rate frame

// Rate codes; each is also the rate byte that heads a packet.
enum Vocx13kRate : int {
    kRateBlank = 0,
    kRateEighth = 1,
    kRateQuarter = 2,
    kRateHalf = 3,
    kRateFull = 4,
    kRateErasure = 14,
};

// Data bytes after the rate byte, or -1 for a byte that is no rate code.
int vocx13kPayloadSize(int rateByte);

// One frame as exchanged with the caller; kept from frame to frame.
struct Vocx13kFrame {
    int rate = kRateBlank;
    uint8_t packet[kMaxPacketBytes] = {};  // rate byte, then the data bytes
    int lspCodes[10] = {};                 // five VQ indices, or ten one-bit codes at eighth rate
    int pitchGain[4] = {};
    int pitchLag[4] = {};
    int pitchFrac[4] = {};  // half-sample flags
    int cbGain[16] = {};
    int cbIndex[16] = {};  // as transmitted
    int cbSign[16] = {};
    uint16_t seed = 0;           // the decoder's eighth-rate seed (first 16 packet bits)
    uint16_t encoderRandom = 0;  // the encoder's eighth-rate random state
};

struct Vocx13kConfig {
    int minRate = 1;
    int maxRate = 4;
    float targetRate = 14.4f;  // kbit/s
    float rateThreshold = 10.0f;
    float weightingFactor = 0.78f;
    int formantPostfilter = 1;
    int pitchPostfilter = 1;
    int fractionalPitch = 1;
    int reducedRateMode = 0;
    int reducedRateHold = 0;
};

// A long-term (pitch) filter: its last 150 outputs and the parameters it ran with.
struct Vocx13kPitchMemory {
    float history[150] = {};
    int lag = 0;
    float gain = 0.0f;
    int frac = 0;
};

// What survives from one decoded frame to the next; the encoder holds one as its local decoder.
struct Vocx13kDecoderState {
    int decoding = 1;
    int prevRate = 0;
    float lspResidual[10] = {};
    float prevLsp[10] = {};
    float gainHistory[3] = {};  // dB, newest first
    int gainIndex[2] = {};      // integer dB, newest first
    float prevPitchGain = 0.0f;
    int prevPitchLag = 0;
    int prevPitchFrac = 0;
    float prevGainMagnitude = 0.0f;
    int eighthCount = 0;
    int erasureCount = 0;
    uint16_t erasureRandom = 0;

    float lpcMemory[10] = {};       // newest first
    float weightedMemory[10] = {};  // newest first
    Vocx13kPitchMemory pitch;
    Vocx13kPitchMemory pitchPost;
    float formantZeroMemory[10] = {};  // newest first
    float formantPoleMemory[10] = {};  // newest first
    float tiltMemory = 0.0f;
    float tiltCoefficient = -0.3f;
    float noiseMemory[20] = {};  // newest first
    float noiseTaps[21] = {};
    float postGain = 1.0f;
};

// The encoder: its filter memories, its local decoder (decoding flag 0) and the rate decision.
struct Vocx13kEncoderState {
    float preNumerator[2] = {};
    float preDenominator[2] = {};
    float preNumeratorMemory[2] = {};    // newest first
    float preDenominatorMemory[2] = {};  // newest first
    float residualMemory[10] = {};       // the inverse filter A(z) of the weighting step
    float weightingMemory[10] = {};      // its all-pole filter 1 / A(z / weightingFactor)
    float analysisTaps[17] = {};
    float analysisMemory[16] = {};
    float analysisHistory[60] = {};  // decimated residual of earlier frames, oldest first
    float bandAutocorrelation[2][17] = {};
    int frameCounter = 0;  // frames since initialisation; the first is coded at full rate
    Vocx13kDecoderState local;

    // Kept per encoder rather than once per process, so that encoders never disturb each other.
    float lastGoodLsp[10] = {};
    int rootFailures = 0;
    int eighthLevelFlag = 0;
    int voicingFlag = 0;

    // Rate decision.
    float noise[2] = {};
    float signal[2] = {};
    float bandEnergy[2] = {};  // smoothed
    float bandSnr[2] = {};
    int snrIndex[2] = {};
    int lowVoicingCount = 0;
    int highVoicingCount = 0;
    int speechSeen = 0;
    float pitchCorrelation = 0.0f;
    int pitchLag = 0;
    int zeroCrossings = 0;
    float predictionGain = 0.0f;
    float predictionGainSmoothed = 0.0f;
    float predictionGainDecrease = 0.0f;
    float spectralChange = 0.0f;  // smoothed
    float spectralChangeRaw = 0.0f;
    float prevUnquantisedLsp[10] = {};
    float lastR0 = 0.0f;
    float energyDb = 0.0f;
    float energyAverage = 0.0f;
    int prevRate = 1;
    int prevFirstPassRate = 1;

    // Average-rate control over windows of 400 counted frames.
    float threshold = 0.0f;  // dB
    float target = 0.0f;     // kbit/s
    float targetCopy = 0.0f;
    float fullRateSnr = 1.0f;
    int windowCounter = 400;
    int fullLow = 0;
    int fullHigh = 0;
    int halfHigh = 0;
    int halfLow = 0;
    int quarterCount = 0;
    int lowHistogram[4] = {};
    int highHistogram[4] = {};
};

// Sets the initial values of whichever states are given (either may be null).
void vocx13kInit(Vocx13kEncoderState* encoder, Vocx13kDecoderState* decoder, const Vocx13kConfig& config);
// Releases nothing (the states hold no allocations); kept for the calling order init, frames, free.
void vocx13kFree(Vocx13kEncoderState* encoder, Vocx13kDecoderState* decoder);

// Codes window samples 0..159 (the 60 history samples and the first 100 new ones; samples 60..219 are
// the 160 new samples, pre-filtered in place) into frame.rate and frame.packet, and writes the local
// decoder's 160 samples into `synthesis`. The caller then moves window samples 160..219 to 0..59.
void vocx13kEncodeFrame(float* window, Vocx13kFrame& frame, const Vocx13kConfig& config,
                        Vocx13kEncoderState& state, float* synthesis);

// Unpacks frame.packet, sets frame.rate (14 when the packet is rejected) and writes 160 samples.
// Output and state stay finite whatever the packet holds.
void vocx13kDecodeFrame(float* output, Vocx13kFrame& frame, const Vocx13kConfig& config,
                        Vocx13kDecoderState& state);

}  // namespace kel::vocx13k
