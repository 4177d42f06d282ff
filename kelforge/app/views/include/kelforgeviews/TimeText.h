#pragma once
// The application's one reader and writer of time texts: minutes, a colon, seconds and
// thousandths, as the properties view shows and takes them and the timeline's ruler labels;
// and the one reader of the numbers the pages take.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kel::forge::views {

// A text that does not read as a time; what() is "improperly formatted time string".
class TimeTextError : public std::runtime_error {
public:
    TimeTextError();
};

// mm:ss.mmm: minutes with at least two digits, seconds with two, thousandths with three
// (65432 gives "01:05.432", 100 minutes "100:00.000"). The ruler labels times beyond
// 32 bits too.
std::string formatTimeText(std::uint64_t ms);

// Reads minutes, a colon and decimal seconds, each optionally after white space; anything
// after the seconds is ignored. Negative minutes or seconds give -1. The thousandths are
// taken from the digits as written, truncated ("0:1.9999" gives 1999). Throws
// TimeTextError when a part is missing, the separator is not a colon or the time does not
// fit 32 bits of milliseconds.
std::int64_t parseTimeText(std::string_view text);

// A number as a page reads one: optional white space, an optional sign, then decimal digits up
// to the first other character. Values past 32 bits saturate at 2^32; negative tells that a
// minus sign led. None when no digit is there.
struct TypedNumber {
    std::uint64_t value = 0;
    bool negative = false;
};
std::optional<TypedNumber> readTypedNumber(std::string_view text);

}  // namespace kel::forge::views
