// Time texts from bytes: reading never fails other than with the time-text error, and
// every time it accepts is written as a text that reads back to the same time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kelforgeviews/TimeText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::forge::views;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::int64_t ms = 0;
    try {
        ms = parseTimeText(text);
    } catch (const TimeTextError&) {
        return 0;
    }
    if (ms < -1 || ms > 0xFFFFFFFFLL) std::abort();
    if (ms >= 0 && parseTimeText(formatTimeText(static_cast<std::uint64_t>(ms))) != ms) std::abort();
    return 0;
}
