#pragma once
// What a sound device played held against what was expected: 16-bit interleaved frames.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel::testsupport {

// The samples after the leading silence (whole frames of zero).
inline std::vector<std::int16_t> withoutLeadingSilence(std::vector<std::int16_t> samples,
                                                       std::size_t channels) {
    std::size_t at = 0;
    while (at + channels <= samples.size() &&
           std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(at),
                       samples.begin() + static_cast<std::ptrdiff_t>(at + channels),
                       [](std::int16_t s) { return s == 0; }))
        at += channels;
    samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at));
    return samples;
}

// How many samples of expected played follows, frame by frame; frames of silence the device
// inserted (its queue ran dry on a busy machine) are passed over and counted in gaps.
inline std::size_t follow(const std::vector<std::int16_t>& played, const std::vector<std::int16_t>& expected,
                          std::size_t channels, std::size_t& gaps) {
    std::size_t p = 0, e = 0;
    gaps = 0;
    const auto frameIs = [&](std::size_t at, auto&& test) {
        for (std::size_t c = 0; c < channels; ++c)
            if (!test(at + c, c)) return false;
        return true;
    };
    while (e + channels <= expected.size() && p + channels <= played.size()) {
        if (frameIs(p, [&](std::size_t i, std::size_t c) { return played[i] == expected[e + c]; })) {
            p += channels;
            e += channels;
        } else if (frameIs(p, [&](std::size_t i, std::size_t) { return played[i] == 0; })) {
            p += channels;
            ++gaps;
        } else {
            break;
        }
    }
    return e;
}

}  // namespace kel::testsupport
