// The coder's step arithmetic against the plain reference, over every code or every input at every
// step index.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ImaReference.h"
#include "wavepack/ImaAdpcm.h"

using namespace kel::wavepack;

namespace {

// The stride of 257 divides the range of 65535 evenly, so the loop ends exactly on 32767. It
// misses the values around zero and those next to the limits, which are added by hand.
std::vector<int> predictorSpread() {
    std::vector<int> values;
    for (int v = -32768; v <= 32767; v += 257) values.push_back(v);
    for (const int v : {-32767, -1, 0, 1, 32766, 32767}) values.push_back(v);
    return values;
}

TEST(ImaStepTest, DecodeMatchesReferenceForEveryCodeAtEveryStepIndex) {
    int failures = 0;
    for (int index = 0; index <= kImaMaxStepIndex; ++index) {
        for (int code = 0; code < 16; ++code) {
            for (const int predictor : predictorSpread()) {
                // Both states start afresh for each combination, so one mismatch cannot cause
                // others after it.
                ImaState ours{predictor, index};
                RefImaState reference{predictor, index};
                const int sample = imaDecodeSample(ours, static_cast<std::uint8_t>(code));
                const int expected = refImaDecode(reference, code);
                // A wrong step index would not show in this sample, only in the next, so the state
                // is compared too.
                if (sample != expected || ours.predictor != reference.predictor ||
                    ours.stepIndex != reference.index) {
                    ADD_FAILURE() << "index " << index << " code " << code << " predictor " << predictor
                                  << ": sample " << sample << " want " << expected << ", next index "
                                  << ours.stepIndex << " want " << reference.index;
                    // Ten reports are enough to see a pattern; a broken table could otherwise
                    // print thousands.
                    if (++failures == 10) return;
                }
            }
        }
    }
}

TEST(ImaStepTest, EncodeMatchesReferenceForEveryInputAtEveryStepIndex) {
    std::array<std::array<bool, 16>, kImaMaxStepIndex + 1> seen{};
    int failures = 0;
    for (int index = 0; index <= kImaMaxStepIndex; ++index) {
        // The two limits allow differences up to 65535 in either direction, and the others cover
        // both signs and the surroundings of zero. With every 16-bit input at all 89 indices this
        // makes about 40 million steps.
        for (const int predictor : {-32768, -20000, -1, 0, 1, 20000, 32767}) {
            for (int sample = -32768; sample <= 32767; ++sample) {
                ImaState ours{predictor, index};
                RefImaState reference{predictor, index};
                const int code = imaEncodeSample(ours, sample);
                const int expected = refImaEncode(reference, sample);
                // The mask keeps the array access in range even if the coder returned a code above
                // 15.
                seen[index][code & 15] = true;
                if (code != expected || ours.predictor != reference.predictor ||
                    ours.stepIndex != reference.index) {
                    ADD_FAILURE() << "index " << index << " predictor " << predictor << " input " << sample
                                  << ": code " << code << " want " << expected << ", predictor "
                                  << ours.predictor << " want " << reference.predictor;
                    if (++failures == 10) return;
                }
            }
        }
    }
    // The inputs must have reached every code at every step index, or the comparison proved less. Code
    // 8 (negative, below a quarter step) cannot occur at index 0, where a quarter step is 1.
    for (int index = 0; index <= kImaMaxStepIndex; ++index) {
        for (int code = 0; code < 16; ++code) {
            // At index 0 a difference of -1 already reaches the quarter step and gives code 9, and
            // a difference of 0 gives code 0. At index 1 the step is 8 and its quarter 2, so -1
            // gives code 8.
            EXPECT_EQ(seen[index][code], index != 0 || code != 8) << "index " << index << " code " << code;
        }
    }
}

}  // namespace
