#pragma once
// std::round without the library call the passes would make for every event.

#include <cmath>
#include <cstdint>

namespace kel::model {

// The nearest whole number, halves away from zero, the sign of zero kept: std::round's result
// for every input. Below 2^52 the fraction x - trunc(x) is exact, so comparing it with one half
// decides; from 2^52 on (and for infinities and NaN) the library's round answers.
inline double roundHalfAway(double x) {
    constexpr double kAllWhole = 4503599627370496.0;  // 2^52
    if (!(std::fabs(x) < kAllWhole)) return std::round(x);
    const double whole = static_cast<double>(static_cast<std::int64_t>(x));
    const double fraction = x - whole;
    // Without branches: the fractions of event times fall either way at random.
    const int away = static_cast<int>(fraction >= 0.5) - static_cast<int>(fraction <= -0.5);
    return std::copysign(whole + away, x);
}

}  // namespace kel::model
