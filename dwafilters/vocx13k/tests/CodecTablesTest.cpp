// Packet bit tables, quantisers, codebooks, generator and LSP conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Vocx13kBits.h"
#include "Vocx13kFilters.h"
#include "Vocx13kQuant.h"
#include "Vocx13kTables.h"

using namespace kel::vocx13k;

namespace {

// The parameter codes of one rate: where each lives in the frame record and how wide it is.
struct Field {
    // Points into the frame the list was made from, so that frame must outlive the list, and a
    // write through the pointer changes it.
    int* code;
    int width;
};

// The order depends on the rate alone, so entry i of a sent frame's list and entry i of a received
// frame's list are the same parameter.
std::vector<Field> fieldsOf(Vocx13kFrame& f, int rate) {
    std::vector<Field> fields;
    if (rate == kRateEighth) {
        for (int i = 0; i < 10; ++i) fields.push_back({&f.lspCodes[i], 1});
        fields.push_back({&f.cbGain[0], 2});
        return fields;
    }
    // The widths fit the tables: 64 pairs in kLspVq1, kLspVq4 and kLspVq5 need 6 bits, 128 pairs
    // in the other two need 7. Together they take 32 bits, and the five 4-bit gains of a
    // quarter-rate frame bring that to 52, which fits its 7-byte payload.
    const int lspWidths[5] = {6, 7, 7, 6, 6};
    for (int j = 0; j < 5; ++j) fields.push_back({&f.lspCodes[j], lspWidths[j]});
    if (rate == kRateQuarter) {
        for (int k = 0; k < 5; ++k) fields.push_back({&f.cbGain[k], 4});
        return fields;
    }
    for (int p = 0; p < 4; ++p) {
        fields.push_back({&f.pitchGain[p], 3});
        fields.push_back({&f.pitchLag[p], 7});
        fields.push_back({&f.pitchFrac[p], 1});
    }
    const int count = rate == kRateFull ? 16 : 4;
    for (int k = 0; k < count; ++k) {
        // At full rate sub-blocks 3, 7, 11 and 15 have a 3-bit gain, the others 4 bits. Full rate
        // thus adds up to 32 LSP, 44 pitch and 188 codebook bits, 264 in all, within its 34-byte
        // payload.
        fields.push_back({&f.cbGain[k], rate == kRateFull && k % 4 == 3 ? 3 : 4});
        fields.push_back({&f.cbIndex[k], 7});
        fields.push_back({&f.cbSign[k], 1});
    }
    return fields;
}

// Steps one field at a time through all its values while the others hold random codes, so two
// fields that share a packet bit show up as a changed neighbour. The fixed seed repeats the same
// codes on each run.
TEST(Vocx13kBits, EveryCodeOfEveryRateRoundTrips) {
    std::mt19937 rng(1);
    for (int rate : {kRateEighth, kRateQuarter, kRateHalf, kRateFull}) {
        // Only the field count and the widths are read through this frame; each packed frame gets
        // its own list of pointers.
        Vocx13kFrame probe;
        const size_t fieldCount = fieldsOf(probe, rate).size();
        for (size_t which = 0; which < fieldCount; ++which) {
            const int width = fieldsOf(probe, rate)[which].width;
            for (int value = 0; value < (1 << width); ++value) {
                Vocx13kFrame sent;
                sent.rate = rate;
                std::vector<Field> fields = fieldsOf(sent, rate);
                // The random fill comes first, so that the chosen value written after it is the
                // one that stays.
                for (Field& f : fields) *f.code = static_cast<int>(rng() % (1u << f.width));
                *fields[which].code = value;
                sent.encoderRandom = static_cast<uint16_t>(rng());
                packFrame(sent);

                Vocx13kFrame received;
                // Only the packet is copied, so the codes compared below must have come out of the
                // packed bytes.
                std::copy(sent.packet, sent.packet + kMaxPacketBytes, received.packet);
                unpackFrame(received);
                std::vector<Field> back = fieldsOf(received, rate);
                for (size_t i = 0; i < fields.size(); ++i) {
                    ASSERT_EQ(*back[i].code, *fields[i].code) << "rate " << rate << " field " << i;
                }
                // Byte 0 comes before the payload, so a 7-byte payload ends at index 7 and the
                // bytes from index 8 on must be zero.
                const int size = vocx13kPayloadSize(rate);
                for (int i = 1 + size; i < kMaxPacketBytes; ++i) ASSERT_EQ(sent.packet[i], 0);
            }
        }
    }
}

TEST(Vocx13kBits, CodesLandOnTheirPacketBits) {
    Vocx13kFrame f;
    f.rate = kRateFull;
    f.cbIndex[15] = 127;  // CI15.6..1 in the low bits of byte 32, CI15.0 first in byte 33
    f.cbSign[15] = 1;
    packFrame(f);
    // The rate number sits in packet[0], so payload byte b is packet[1 + b].
    EXPECT_EQ(f.packet[0], 4);
    EXPECT_EQ(f.packet[1 + 32], 0x3F);
    // The last index bit gives 0x80 and the sign bit after it 0x40.
    EXPECT_EQ(f.packet[1 + 33], 0xC0);

    Vocx13kFrame e;
    e.rate = kRateEighth;
    e.encoderRandom = 0x8888;  // S15, S11, S7, S3
    e.cbGain[0] = 3;
    packFrame(e);
    EXPECT_EQ(e.packet[1], 0x88);
    // The random bits S7 and S3 give 0x88, and gain code 3 fills the two lowest bits.
    EXPECT_EQ(e.packet[2], 0x8B);
    EXPECT_EQ(e.packet[3], 0x00);
    unpackFrame(e);
    // Here the seed is the first two payload bytes read as one number, high byte first: 0x88 and
    // 0x8B.
    EXPECT_EQ(e.seed, 0x888B);

    Vocx13kFrame q;
    q.rate = kRateQuarter;
    q.lspCodes[1] = 0x7F;  // L1: low five bits of byte 0, top two of byte 1
    q.cbGain[4] = 0xF;
    packFrame(q);
    EXPECT_EQ(q.packet[1], 0x1F);
    EXPECT_EQ(q.packet[2], 0xC0);
    // The four gain bits stand two places up from the bottom of the byte: 0xF << 2 is 0x3C.
    EXPECT_EQ(q.packet[7], 0x3C);
}

TEST(Vocx13kBits, PayloadSizes) {
    // Rates 0 and 14 are valid codes with no payload and give 0, while an unknown code gives -1,
    // so a caller has to tell the two results apart.
    const int expected[][2] = {{0, 0},  {1, 3},  {2, 7},   {3, 16},  {4, 34},
                               {14, 0}, {5, -1}, {13, -1}, {15, -1}, {255, -1}};
    for (const auto& e : expected) EXPECT_EQ(vocx13kPayloadSize(e[0]), e[1]) << e[0];
}

// Zero is a usable start, since the generator leaves it at once. A draw is signed: the state
// 0xFFFF gives -1, not 65535.
TEST(Vocx13kQuant, GeneratorGives259Then4126) {
    uint16_t state = 0;
    state = nextRandom(state);
    EXPECT_EQ(state, 259);
    state = nextRandom(state);
    EXPECT_EQ(state, 4126);
    EXPECT_EQ(drawOf(0xFFFF), -1);
}

TEST(Vocx13kQuant, CodeVectorsReadTheCodebookBackwardsFromD) {
    float v[160];
    codeVector(kFullRateCodebook, 0, 128, 1.0f, v);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(v[i], kFullRateCodebook[i]);
    // Sample i comes from entry (i - index) modulo 128, so index 1 starts at entry 127 and wraps
    // to entry 0 on the next sample.
    codeVector(kFullRateCodebook, 1, 40, 2.0f, v);
    EXPECT_EQ(v[0], 2.0f * kFullRateCodebook[127]);
    EXPECT_EQ(v[1], 2.0f * kFullRateCodebook[0]);
    // The entries checked from here on have known values, so a table that is shifted or swapped
    // with the other one fails.
    codeVector(kHalfRateCodebook, 0, 4, 1.0f, v);
    EXPECT_EQ(v[1], -2.0f);
    EXPECT_EQ(v[3], -1.5f);
    EXPECT_FLOAT_EQ(kFullRateCodebook[0], 0.1f);
    EXPECT_FLOAT_EQ(kFullRateCodebook[4], 1.1f);
}

TEST(Vocx13kQuant, PitchLagAndGainCodes) {
    struct Case {
        int gain, lag, half;
        float b;
        int expectLag, frac;
    };
    // Lag code c gives lag c + 16 and gain code g gives (g + 1) / 4, so lag code 5 is 21 and gain
    // code 7 is 2.0. Lag code 0 stands apart: it gives lag 143 and ignores the half flag, and
    // together with gain code 0 the gain is 0.
    const Case cases[] = {{0, 0, 0, 0.0f, 143, 0}, {0, 5, 0, 0.25f, 21, 0},   {7, 5, 0, 2.0f, 21, 0},
                          {1, 1, 1, 0.5f, 17, 2},  {3, 127, 1, 1.0f, 143, 2}, {7, 0, 1, 2.0f, 143, 0}};
    for (const Case& c : cases) {
        const PitchParams p = decodePitch(c.gain, c.lag, c.half);
        EXPECT_EQ(p.gain, c.b) << c.gain << "/" << c.lag;
        EXPECT_EQ(p.lag, c.expectLag);
        EXPECT_EQ(p.frac, c.frac);
    }
}

// The rounding of the long-term filter and the eighth-rate gain, which goes through int below
// 2^23, against floor and trunc: halves, both zeros, the edge of whole numbers, beyond int's range,
// infinities and NaN.
TEST(Vocx13kQuant, RoundingIsFloorOfHalfUpOrTrunc) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,        -0.0f,
                            0.3f,        -0.3f,
                            0.49999997f, 0.5f,
                            -0.5f,       1.5f,
                            2.5f,        -2.5f,
                            -1.0f,       1e-40f,
                            -1e-40f,     4194303.5f,
                            8388607.5f,  -8388607.0f,
                            8388608.0f,  -8388609.0f,
                            16777215.0f, 3e9f,
                            -3e9f,       std::numeric_limits<float>::max(),
                            inf,         -inf};
    for (float v : values) {
        // The sum is rounded to single precision before the floor: 0.49999997 + 0.5 becomes 1.0,
        // so the expected result is 1, not 0. Values that are not positive lose their fraction, so
        // -2.5 gives -2.
        const float expected = v > 0.0f ? std::floor(v + 0.5f) : std::trunc(v);
        const float got = roundPositiveHalfUp(v);
        // Comparing bytes tells -0.0 from 0.0, which == does not; -0.3 must give -0.0.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << v << " gave " << got;
    }
    EXPECT_TRUE(std::isnan(roundPositiveHalfUp(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Vocx13kQuant, NegativeGainsRotateTheIndex) {
    // 61 is 100 + 89 - 128, a rotation around the 128 entries. The loop then checks for each index
    // and both signs that receivedIndex undoes transmittedIndex, without which encoder and decoder
    // would use different code vectors.
    EXPECT_EQ(transmittedIndex(100, 1), 61);
    EXPECT_EQ(receivedIndex(61, 1), 100);
    for (int d = 0; d < 128; ++d) {
        EXPECT_EQ(receivedIndex(transmittedIndex(d, 1), 1), d);
        EXPECT_EQ(receivedIndex(transmittedIndex(d, 0), 0), d);
    }
}

TEST(Vocx13kQuant, GainTables) {
    EXPECT_EQ(gainFromDb(0), 1.0f);
    // 10^(4/20) is 1.585, and the nearest multiple of 1/8 is 1.625.
    EXPECT_EQ(gainFromDb(4), 1.625f);
    EXPECT_EQ(gainFromDb(20), 10.0f);
    EXPECT_EQ(gainFromDb(40), 100.0f);
    EXPECT_EQ(gainFromDb(60), 1000.0f);
    for (int db = 61; db <= 66; ++db) {
        const double exact = std::pow(10.0, db / 20.0);
        // Rounding to 1/8 can be off by 1/16 at most; the rest of the tolerance is slack. The next
        // line checks that the gain is a whole number of eighths.
        EXPECT_NEAR(gainFromDb(db), exact, 1.0 / 16 + 1e-3) << db;
        EXPECT_EQ(gainFromDb(db) * 8.0f, std::round(gainFromDb(db) * 8.0f));
    }
    // Predicted 3-bit gains: prediction clamped to 6..38.
    const float low[3] = {0, 0, 0}, mid[3] = {20, 24, 28}, high[3] = {60, 60, 60};
    // The result is the clamped mean of the three gains, minus 6, plus 4 times the code. The low
    // case gives 6 - 6 + 0 = 0 and the high one 38 - 6 + 28 = 60.
    EXPECT_EQ(predictedGainDb(low, 0), 0);
    EXPECT_EQ(predictedGainDb(mid, 1), 24 - 6 + 4);
    EXPECT_EQ(predictedGainDb(high, 7), 60);
    // Eighth rate: round(half the sum) - 1, clamped to 4..58, plus -4, -2, 0, +2.
    const int pairA[2] = {10, 13}, pairB[2] = {0, 0}, pairC[2] = {60, 60};
    EXPECT_EQ(eighthGainDb(pairA, 2), 11);  // 11.5 rounds up to 12
    // The -1 left after rounding is raised to 4, and code 0 takes 4 off. In the next case 59 is
    // lowered to 58 and code 3 adds 2.
    EXPECT_EQ(eighthGainDb(pairB, 0), 0);
    EXPECT_EQ(eighthGainDb(pairC, 3), 60);
}

TEST(Vocx13kQuant, NoiseShapingTapsAreSymmetric) {
    EXPECT_NEAR(kNoiseShapingHalf[10], 0.898514f, 1e-6);
    EXPECT_NEAR(kNoiseShapingHalf[9], 0.037495f, 1e-6);
    EXPECT_NEAR(kNoiseShapingHalf[8], -0.099188f, 1e-6);
    EXPECT_NEAR(kNoiseShapingHalf[0], -0.134452f, 1e-6);
}

TEST(Vocx13kLsp, InterpolationWeights) {
    EXPECT_FLOAT_EQ(lspInterpolationWeight(0, 4), 0.25f);
    EXPECT_FLOAT_EQ(lspInterpolationWeight(1, 4), 0.5f);
    EXPECT_FLOAT_EQ(lspInterpolationWeight(2, 4), 0.75f);
    EXPECT_FLOAT_EQ(lspInterpolationWeight(3, 4), 1.0f);
    // Four blocks step up in quarters and end on 1, but a single block gets 0.625 and not the 1
    // that the same rule would give.
    EXPECT_FLOAT_EQ(lspInterpolationWeight(0, 1), 0.625f);
}

TEST(Vocx13kLsp, VqDequantisationIsCumulative) {
    const int codes[5] = {0, 0, 0, 0, 0};
    float lsp[10];
    dequantiseLspVq(codes, lsp);
    // Each value is the sum of all the steps up to it, carried on from one table's pair to the
    // next, so an error in an early code shifts every later LSP.
    EXPECT_FLOAT_EQ(lsp[0], 0.0327f);
    EXPECT_FLOAT_EQ(lsp[1], 0.0327f + 0.0118f);
    EXPECT_FLOAT_EQ(lsp[2], 0.0327f + 0.0118f + 0.0255f);
}

// Independent reference in double precision: the LPC polynomial whose line spectral pairs are the
// given ones, with each cosine taken at trunc(256 x) / 256 as the codec's 512-entry table does.
void referenceLpc(const float* lsp, double* a) {
    std::vector<double> p{1.0}, q{1.0};
    // Multiplies poly by 1 - 2c z^-1 + z^-2, whose zeros lie on the unit circle at the angle with
    // cosine c. The length grows by two, so five calls take it from 1 to 11 coefficients.
    auto times = [](std::vector<double>& poly, double c) {
        std::vector<double> r(poly.size() + 2, 0.0);
        for (size_t k = 0; k < poly.size(); ++k) {
            r[k] += poly[k];
            r[k + 1] -= 2 * c * poly[k];
            r[k + 2] += poly[k];
        }
        poly = r;
    };
    // The LSPs alternate between the two polynomials: the first, third and so on go to p, the
    // others to q.
    for (int j = 0; j < 5; ++j) {
        times(p, std::cos(M_PI * std::trunc(256.0 * lsp[2 * j]) / 256.0));
        times(q, std::cos(M_PI * std::trunc(256.0 * lsp[2 * j + 1]) / 256.0));
    }
    // Adding the shifted copy multiplies p by 1 + z^-1, and subtracting it multiplies q by 1 -
    // z^-1. Half their sum is the prediction error filter, so the minus sign turns it into
    // predictor coefficients, and the power of 0.9883 widens the bandwidth.
    for (int k = 1; k <= 10; ++k)
        a[k - 1] = -((p[k] + p[k - 1]) + (q[k] - q[k - 1])) / 2 * std::pow(0.9883, k);
}

TEST(Vocx13kLsp, LpcFollowsTheLineSpectralPairs) {
    float lpc[10];
    lspToLpc(kLspBias, lpc);  // evenly spaced pairs: a flat spectrum
    // Exact cosines would give zeros, but cutting each frequency down to a 256th moves the pairs
    // slightly, hence the wide tolerance.
    for (float a : lpc) EXPECT_NEAR(a, 0.0f, 0.05f);

    std::mt19937 rng(2);
    for (int trial = 0; trial < 50; ++trial) {
        float lsp[10];
        float x = 0.0f;
        // Each step is at least 0.03 and below 0.09, so the ten values rise strictly and stay
        // below 0.9, inside the valid range of 0 to 1.
        for (float& l : lsp) l = x += 0.03f + 0.06f * (rng() % 1000) / 1000.0f;
        double ref[10];
        referenceLpc(lsp, ref);
        lspToLpc(lsp, lpc);
        for (int k = 0; k < 10; ++k)
            EXPECT_NEAR(lpc[k], ref[k], 1e-4 * (1.0 + std::fabs(ref[k]))) << trial << " " << k;
    }
}

// A plain all-pole recursion written apart from the codec's, as the reference its filters must
// match bit for bit: y[n] = x[n] + c_1 y[n-1] + ... + c_order y[n-order], summed in that order.
std::vector<float> referenceAllPole(const std::vector<float>& x, const float* c, int order,
                                    const float* memory) {
    std::vector<float> past(memory, memory + order);  // newest first
    std::vector<float> y;
    for (float in : x) {
        float v = in;
        // The order of the additions is part of the reference: in single precision another order
        // may round differently and break the exact comparison.
        for (int k = 0; k < order; ++k) v += c[k] * past[k];
        past.insert(past.begin(), v);
        past.pop_back();
        y.push_back(v);
    }
    return y;
}

// Each call moves the shared generator on, so adding or reordering calls changes the data of all
// later cases.
std::vector<float> randomBlock(std::mt19937& rng, int n, float scale) {
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> block(n);
    for (float& v : block) v = value(rng);
    return block;
}

// Every order (the codec's 2 and 10 run with the order fixed), blocks of every length the codec
// uses, stable and barely stable coefficients, the memory kept or moved on; then two blocks
// through the paired filter, apart and in place, against two single runs.
TEST(Vocx13kFilters, AllPoleFiltersMatchThePlainRecursionBitForBit) {
    std::mt19937 rng(733);
    for (int order = 1; order <= 20; ++order) {
        for (int n : {1, 10, 20, 40, 160}) {
            for (float reach : {0.3f, 0.95f}) {
                // Dividing by the order keeps the sum of the coefficient magnitudes within reach,
                // below 1, so the recursion cannot grow without bound.
                std::vector<float> c = randomBlock(rng, order, reach / order);
                std::vector<float> memory = randomBlock(rng, order, 1000.0f);
                const std::vector<float> x = randomBlock(rng, n, 3000.0f);
                const std::vector<float> expected = referenceAllPole(x, c.data(), order, memory.data());
                std::vector<float> y(n), kept = memory;
                allPoleFilter(x.data(), y.data(), n, c.data(), order, kept.data(), Memory::Keep);
                EXPECT_EQ(y, expected) << order << " " << n;
                EXPECT_EQ(kept, memory);
                std::vector<float> moved = memory, inPlace = x;
                allPoleFilter(inPlace.data(), inPlace.data(), n, c.data(), order, moved.data(),
                              Memory::Update);
                EXPECT_EQ(inPlace, expected) << order << " " << n;
                for (int k = 0; k < order; ++k) {
                    // The memory is newest first. A block shorter than the order leaves old values
                    // in it, moved back by n: with n = 1 and order 3 it becomes y[0], memory[0],
                    // memory[1].
                    const float newest = n - 1 - k >= 0 ? expected[n - 1 - k] : memory[k - n];
                    EXPECT_EQ(moved[k], newest) << order << " " << n << " " << k;
                }
            }
        }
    }
    for (int n : {1, 20, 40, 160}) {
        // Ten coefficients of at most 0.09 sum to no more than 0.9 in magnitude, so both filters
        // are stable.
        const std::vector<float> c1 = randomBlock(rng, 10, 0.09f), c2 = randomBlock(rng, 10, 0.09f);
        const std::vector<float> m1 = randomBlock(rng, 10, 500.0f), m2 = randomBlock(rng, 10, 500.0f);
        const std::vector<float> x1 = randomBlock(rng, n, 3000.0f), x2 = randomBlock(rng, n, 3000.0f);
        std::vector<float> e1(n), e2(n), em1 = m1, em2 = m2;
        allPoleFilter(x1.data(), e1.data(), n, c1.data(), 10, em1.data(), Memory::Update);
        allPoleFilter(x2.data(), e2.data(), n, c2.data(), 10, em2.data(), Memory::Update);

        std::vector<float> y1(n), y2(n), pm1 = m1, pm2 = m2;
        allPoleFilterPair(x1.data(), y1.data(), c1.data(), pm1.data(), x2.data(), y2.data(), c2.data(),
                          pm2.data(), n, Memory::Update);
        EXPECT_EQ(y1, e1) << n;
        EXPECT_EQ(y2, e2) << n;
        EXPECT_EQ(pm1, em1);
        EXPECT_EQ(pm2, em2);

        // One input through both, the first filtered in place, the memories kept.
        std::vector<float> shared = x1, other(n), k1 = m1, k2 = m2, s2(n), sm2 = m2;
        // The expected second output is computed from x1, because shared no longer holds the input
        // after the paired call.
        allPoleFilter(x1.data(), s2.data(), n, c2.data(), 10, sm2.data(), Memory::Keep);
        // The first output overwrites the input that the second filter also reads, so the pair has
        // to read each sample before writing over it.
        allPoleFilterPair(shared.data(), shared.data(), c1.data(), k1.data(), shared.data(), other.data(),
                          c2.data(), k2.data(), n, Memory::Keep);
        EXPECT_EQ(shared, e1) << n;
        EXPECT_EQ(other, s2) << n;
        EXPECT_EQ(k1, m1);
        EXPECT_EQ(k2, m2);
    }
}

TEST(Vocx13kFilters, LongTermFilterRoundsWholeSamplesAndInterpolatesHalves) {
    Vocx13kPitchMemory memory;
    // history[149] is the newest output, y[-1], so 19 places before it is y[-20], which a lag of
    // 20 reads for the first sample. The input is zero, so y holds nothing but the echo.
    memory.history[149 - 19] = 3.0f;  // y[-20]
    float x[40] = {}, y[40];
    longTermFilter(x, y, 40, 20, 0, 0.25f, memory);
    EXPECT_EQ(y[0], 1.0f);   // 0.75 rounds up
    // At sample 20 the filter reads back its own y[0], which is 1.0 after rounding, and takes a
    // quarter of it.
    EXPECT_EQ(y[20], 0.0f);  // 0.25 rounds to 0

    Vocx13kPitchMemory negative;
    negative.history[149 - 19] = -3.0f;
    longTermFilter(x, y, 40, 20, 0, 0.25f, negative);
    EXPECT_EQ(y[0], 0.0f);  // -0.75 truncates toward zero

    Vocx13kPitchMemory half;
    for (float& h : half.history) h = 1.0f;
    // frac 2 selects the half-sample interpolator. Over a history of ones it gives the sum of the
    // taps, about 0.9597, and as that is not rounded to 1, the whole-sample rounding does not
    // apply here.
    longTermFilter(x, y, 1, 20, 2, 1.0f, half);
    float sum = 0.0f;
    for (float t : kHalfSampleTaps) sum += t;
    EXPECT_FLOAT_EQ(y[0], sum);
}

}  // namespace
