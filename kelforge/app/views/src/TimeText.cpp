#include "kelforgeviews/TimeText.h"

#include <cctype>
#include <limits>

namespace kel::forge::views {

namespace {

constexpr std::uint64_t kMaxMs = std::numeric_limits<std::uint32_t>::max();

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void skipBlanks(std::string_view text, std::size_t& i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
}

// Adds a digit to a count that saturates just above kMaxMs.
std::uint64_t pushDigit(std::uint64_t value, char c) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value > kMaxMs ? kMaxMs + 1 : value;
}

}  // namespace

TimeTextError::TimeTextError() : std::runtime_error("improperly formatted time string") {}

std::string formatTimeText(std::uint64_t ms) {
    // Written right to left: three digits of thousandths, two of seconds, at least two of minutes.
    char text[32];
    char* p = text + sizeof text;
    auto digits = [&p](std::uint64_t v, int atLeast) {
        do {
            *--p = static_cast<char>('0' + v % 10);
            v /= 10;
            --atLeast;
        } while (v != 0 || atLeast > 0);
    };
    digits(ms % 1000, 3);
    *--p = '.';
    digits(ms % 60000 / 1000, 2);
    *--p = ':';
    digits(ms / 60000, 2);
    return std::string(p, text + sizeof text);
}

std::optional<TypedNumber> readTypedNumber(std::string_view text) {
    std::size_t i = 0;
    skipBlanks(text, i);
    TypedNumber number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.negative = text[i++] == '-';
    if (i >= text.size() || !isDigit(text[i])) return std::nullopt;
    while (i < text.size() && isDigit(text[i])) number.value = pushDigit(number.value, text[i++]);
    return number;
}

std::int64_t parseTimeText(std::string_view text) {
    std::size_t i = 0;

    // Minutes: an unsigned decimal number, optionally signed.
    skipBlanks(text, i);
    bool minutesNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) minutesNegative = text[i++] == '-';
    if (i >= text.size() || !isDigit(text[i])) throw TimeTextError();
    std::uint64_t minutes = 0;
    while (i < text.size() && isDigit(text[i])) minutes = pushDigit(minutes, text[i++]);

    // One character after optional white space: the colon.
    skipBlanks(text, i);
    if (i >= text.size() || text[i] != ':') throw TimeTextError();
    ++i;

    // Seconds: sign, digits, a full stop and digits, an exponent; read as decimal digits
    // so that the thousandths are the ones written.
    skipBlanks(text, i);
    bool secondsNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) secondsNegative = text[i++] == '-';
    std::string digits;  // significant digits, no leading zeros
    int pointShift = 0;  // value = digits x 10^pointShift
    bool anyDigit = false;
    while (i < text.size() && isDigit(text[i])) {
        anyDigit = true;
        if (!digits.empty() || text[i] != '0') digits += text[i];
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            anyDigit = true;
            if (!digits.empty() || text[i] != '0') digits += text[i];
            --pointShift;
            ++i;
        }
    }
    if (!anyDigit) throw TimeTextError();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '-' || text[j] == '+')) expNegative = text[j++] == '-';
        if (j < text.size() && isDigit(text[j])) {
            long exponent = 0;
            while (j < text.size() && isDigit(text[j])) {
                if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
                ++j;
            }
            pointShift += static_cast<int>(expNegative ? -exponent : exponent);
        }
    }
    if (digits.empty()) secondsNegative = false;  // -0.0 is not below zero

    if (minutesNegative && minutes != 0) return -1;
    if (secondsNegative) return -1;

    // Milliseconds of the seconds: digits x 10^(pointShift + 3), truncated.
    const long shift = static_cast<long>(pointShift) + 3;
    std::uint64_t secondsMs = 0;
    if (!digits.empty()) {
        const long whole = static_cast<long>(digits.size()) + shift;  // digits before the point
        if (whole > 10) throw TimeTextError();
        for (long k = 0; k < whole; ++k)
            secondsMs = pushDigit(secondsMs, k < static_cast<long>(digits.size()) ? digits[k] : '0');
    }
    if (minutes > kMaxMs / 60000) throw TimeTextError();
    const std::uint64_t total = minutes * 60000 + secondsMs;
    if (total > kMaxMs) throw TimeTextError();
    return static_cast<std::int64_t>(total);
}

}  // namespace kel::forge::views
