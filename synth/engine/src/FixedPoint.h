#pragma once
// Fixed-point helpers of the render. mulN(a, b) is a * b >> N for a 32-bit a and a 16-bit b,
// truncated toward zero (the product of the magnitudes is shifted, then the sign applied).
// State updates wrap at 32 bits instead of overflowing, so that a resonance driven past its
// range distorts rather than being undefined.

#include <cstdint>

namespace kel::synth::engine {

// 1.0 as a modulation factor (Q13).
inline constexpr std::int32_t kUnityFactor = 8192;

template <int kShift>
constexpr std::int32_t mulShift(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>((std::int64_t{a} * b) / (std::int64_t{1} << kShift));
}

constexpr std::int32_t mul12(std::int32_t a, std::int32_t b) {
    return mulShift<12>(a, b);
}
constexpr std::int32_t mul13(std::int32_t a, std::int32_t b) {
    return mulShift<13>(a, b);
}
constexpr std::int32_t mul14(std::int32_t a, std::int32_t b) {
    return mulShift<14>(a, b);
}
constexpr std::int32_t mul15(std::int32_t a, std::int32_t b) {
    return mulShift<15>(a, b);
}

// mulShift for a chain of dependent steps (a filter's state): the rounding toward zero is
// taken from the signs of the factors, known before the product, rather than from the
// product's, which keeps it off the chain. The result is the same.
template <int kShift>
constexpr std::int32_t mulShiftChained(std::int32_t a, std::int32_t b) {
    const std::int64_t bias = ((a ^ b) >> 31) & ((std::int64_t{1} << kShift) - 1);
    return static_cast<std::int32_t>((std::int64_t{a} * b + bias) >> kShift);
}

constexpr std::int32_t wrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
constexpr std::int32_t wrapShiftLeft(std::int32_t a, int shift) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << shift);
}

}  // namespace kel::synth::engine
