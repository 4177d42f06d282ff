/*
 * Pins the mixer's fixed-point gain arithmetic to exact integers, from the two curves through the
 * combined left and right gains to the scaling of PCM pairs. Gains are fractions of 32768, and
 * each product is shifted right by 15, so a change in rounding or in the order of the shifts shows
 * up as a difference of one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kelaudio/AudioMixerGain.h"

namespace kel::audio {
namespace {

TEST(AudioMixerGain, CurvesHoldTheirKnownPoints) {
    EXPECT_EQ(VolumeCurve(0), 0);
    EXPECT_EQ(VolumeCurve(1), 2);
    EXPECT_EQ(VolumeCurve(64), 8321);
    EXPECT_EQ(VolumeCurve(100), 20316);
    EXPECT_EQ(VolumeCurve(127), 32767);
    EXPECT_EQ(PanCurve(-64), 0);
    EXPECT_EQ(PanCurve(-63), 0);
    EXPECT_EQ(PanCurve(-62), 408);
    EXPECT_EQ(PanCurve(0), 23170);
    EXPECT_EQ(PanCurve(62), 32764);
    EXPECT_EQ(PanCurve(63), 32767);
    EXPECT_EQ(PanCurve(64), 32767);
}

struct GainCase {
    int volume, pan;
    std::int32_t left, right;
};

TEST(AudioMixerGain, GainsOverVolumeAndPan) {
    // G at volume 50 is (32767 x 20316) >> 15 = 20315; at volume 63 it is (32767 x 32253) >> 15 = 32252.
    const std::int32_t full = (32767 * 20315) >> 15, loud = (23170 * 32252) >> 15;
    // The expected values match curve arguments of 2 x volume and 2 x pan - 64, with the sign
    // turned for the left side. Pan 63 gives 62 on the right and -62 on the left, so left is (408
    // x 20315) >> 15 = 252 and never quite reaches 0.
    const GainCase cases[] = {
        {50, 32, 14364, 14364},  // the defaults: about 0.44
        {0, 32, 0, 0},
        {50, 0, full, 0},
        {50, 63, 252, (32764 * 20315) >> 15},
        {63, 32, loud, loud},
        {-5, 32, 0, 0},  // volume and pan outside 0..63 are clamped
        {90, 32, loud, loud},
        {50, 200, 252, (32764 * 20315) >> 15},
        {50, -7, full, 0},
    };
    for (const GainCase& c : cases) {
        const MixerGains g = ComputeGains(kMixerMasterLevel, c.volume, c.pan);
        EXPECT_EQ(g.left, c.left) << c.volume << "/" << c.pan;
        EXPECT_EQ(g.right, c.right) << c.volume << "/" << c.pan;
    }
}

TEST(AudioMixerGain, ScalesPairsWithArithmeticShifts) {
    std::vector<std::int16_t> pairs = {32767, -32768, -1, 1, 1000, -1000};
    // The count is in stereo pairs, so 3 covers all six values.
    ApplyGain(pairs.data(), 3, kMixerMasterLevel, kMixerDefaultVolume, kMixerDefaultPan);
    // The shift rounds towards minus infinity: 1 becomes 0 but -1 stays -1, and 1000 becomes 438
    // but -1000 becomes -439. A division by 32768 would fail here.
    const std::int32_t g = 14364;
    EXPECT_EQ(pairs,
              (std::vector<std::int16_t>{
                  static_cast<std::int16_t>((32767 * g) >> 15), static_cast<std::int16_t>((-32768 * g) >> 15),
                  static_cast<std::int16_t>((-1 * g) >> 15), 0, static_cast<std::int16_t>((1000 * g) >> 15),
                  static_cast<std::int16_t>((-1000 * g) >> 15)}));
}

}  // namespace
}  // namespace kel::audio
