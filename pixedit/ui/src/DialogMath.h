#pragma once
// Arithmetic shared by the size dialogs.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace kel::pixedit {

// An edit's number as atoi reads it; an empty edit keeps the previous value.
inline int readInt(const std::string& text, int previous) {
    return text.empty() ? previous : std::atoi(text.c_str());
}

// value raised to the next multiple of interval (interval > 1, value >= 1), within int.
inline int roundUpToInterval(int value, int interval) {
    const std::int64_t raised = static_cast<std::int64_t>(interval) * ((value - 1) / interval + 1);
    return raised > INT_MAX ? INT_MAX : static_cast<int>(raised);
}

// A size raised to the interval that must stay within maximum (0: none): lowered to the largest
// multiple within it instead. The result may fall below the smallest size; the caller checks.
inline int fitToInterval(int value, int interval, int maximum) {
    if (interval <= 1) return value;
    const int raised = roundUpToInterval(value, interval);
    if (maximum != 0 && raised > maximum) return maximum / interval * interval;
    return raised;
}

inline std::string decimal(int value) {
    return std::to_string(value);
}

}  // namespace kel::pixedit
