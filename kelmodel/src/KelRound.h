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
    double whole = static_cast<double>(static_cast<std::int64_t>(x));
    const double fraction = x - whole;
    if (fraction >= 0.5)
        whole += 1.0;
    else if (fraction <= -0.5)
        whole -= 1.0;
    return std::copysign(whole, x);
}

}  // namespace kel::model
