/*
 * Holds one value as an integer, a double, byte text, wide text or a bit field, and converts
 * between these forms. Integers are kept as sign and magnitude, byte text and field bytes in
 * m_bytes, and wide text and the cached text form in an Extra that is made on demand. readFrom
 * takes a value out of a BitSource and assigns it over the current one. A field's m_fieldValue and
 * a text's m_length are derived, so code that alters what they come from must refresh them.
 */
#include "syntaxengine/ScalarValue.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "ParseContext.h"
#include "SlotPool.h"
#include "syntaxengine/BitSource.h"

namespace kel::syntaxengine {

namespace {

// Stops at the first character outside 0-9, a-f and A-F; empty text gives 0. The arithmetic is
// unsigned and wraps modulo 2^32. For example, -1F in radix 16 builds 1, then 31, and returns 0 -
// 31 = 4294967265, which the callers cast to -31.
std::uint32_t textToNumber(std::u16string_view units, int radix) {
    std::size_t i = 0;
    bool negative = false;
    if (!units.empty() && units[0] == u'-') {
        negative = true;
        i = 1;
    }
    const std::uint32_t base = static_cast<std::uint32_t>(radix);
    std::uint32_t value = 0;
    for (; i < units.size(); ++i) {
        const char16_t c = units[i];
        std::uint32_t digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            break;
        }
        value = value * base + digit;
    }
    return negative ? 0u - value : value;
}

// Converting an out-of-range double to an integer is undefined in C++, so the limits are checked
// before the cast. 3e9 gives INT32_MAX, NaN gives 0, and -2.7 is cut to -2.
std::int32_t scalarSaturate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

void* ScalarValue::operator new(std::size_t size) {
    return detail::takeSlot(size);
}

void ScalarValue::operator delete(void* pointer, std::size_t size) {
    detail::giveSlot(pointer, size);
}

void* ScalarValue::Extra::operator new(std::size_t size) {
    return detail::takeSlot(size);
}

void ScalarValue::Extra::operator delete(void* pointer, std::size_t size) {
    detail::giveSlot(pointer, size);
}

ScalarValue::Extra& ScalarValue::extra() const {
    if (!m_extra) m_extra = std::make_unique<Extra>();
    return *m_extra;
}

// Reading does not create an Extra: values without one share a static empty string.
const std::u16string& ScalarValue::wideText() const {
    static const std::u16string none;
    return m_extra ? m_extra->wide : none;
}

ScalarValue ScalarValue::fromRaw(std::uint32_t raw) {
    ScalarValue value;
    value.m_magnitude = raw;
    return value;
}

ScalarValue::ScalarValue(double value) : m_kind(Double), m_double(value) {}

ScalarValue::ScalarValue(const std::uint8_t* bytes, std::size_t length)
    : m_kind(String), m_bytes(reinterpret_cast<const char*>(bytes), length) {
    m_length = static_cast<std::uint32_t>(m_bytes.size());
}

ScalarValue::ScalarValue(std::string_view text) : m_kind(String), m_bytes(text) {
    m_length = static_cast<std::uint32_t>(m_bytes.size());
}

ScalarValue ScalarValue::wide(std::u16string text) {
    ScalarValue value;
    value.m_kind = WideString;
    value.m_length = static_cast<std::uint32_t>(text.size());
    value.extra().wide = std::move(text);
    return value;
}

ScalarValue ScalarValue::bitField(const std::uint8_t* bytes, std::uint32_t lengthBits,
                                  std::uint32_t bitOffset, bool lsbFirst) {
    ScalarValue value;
    value.m_kind = BitField;
    value.m_length = lengthBits;
    value.m_bitOffset = bitOffset;
    value.m_lsbFirst = lsbFirst;
    // The skipped bits count as well: 10 bits at offset 3 need (10 + 3 + 7) / 8 = 2 bytes, and the
    // caller must have that many readable. The sum is 64-bit so that a huge length cannot wrap.
    const std::uint64_t covered = (static_cast<std::uint64_t>(lengthBits) + bitOffset + 7) / 8;
    value.m_bytes.assign(reinterpret_cast<const char*>(bytes), covered);
    value.m_fieldValue = value.fieldValue();
    return value;
}

ScalarValue::ScalarValue(const ScalarValue& other) : m_bytes(other.m_bytes) {
    copyFieldsFrom(other);
    // Only the wide text is taken over from the Extra, not the cached text; the copy works that
    // out again when asked.
    if (other.m_extra && !other.m_extra->wide.empty()) extra().wide = other.m_extra->wide;
}

ScalarValue& ScalarValue::operator=(const ScalarValue& other) {
    if (this == &other) return *this;
    copyFieldsFrom(other);
    m_bytes = other.m_bytes;
    if (other.m_extra && !other.m_extra->wide.empty()) {
        extra().wide = other.m_extra->wide;
    } else if (m_extra) {
        m_extra->wide.clear();
    }
    changed();
    return *this;
}

std::unique_ptr<ScalarValue> ScalarValue::allocate(ScalarValue value) {
    return std::make_unique<ScalarValue>(std::move(value));
}

// Text can only shrink: a length beyond what it has leaves it as it is. Other kinds take n
// unchecked.
void ScalarValue::setLength(std::uint32_t n) {
    if (m_kind == String) {
        if (m_bytes.size() > n) m_bytes.resize(n);
        m_length = static_cast<std::uint32_t>(m_bytes.size());
    } else if (m_kind == WideString) {
        std::u16string& wide = extra().wide;
        if (wide.size() > n) wide.resize(n);
        m_length = static_cast<std::uint32_t>(wide.size());
    } else {
        m_length = n;
        if (m_kind == BitField) m_fieldValue = fieldValue();
    }
    changed();
}

std::uint32_t ScalarValue::fieldValue() const {
    // Only the low 32 bits of the field's value survive: the last 32 bits read MSB-first,
    // the first 32 LSB-first. Bits beyond the copied bytes read as 0.
    const std::uint64_t size = static_cast<std::uint64_t>(m_bytes.size()) * 8;
    auto bitAt = [&](std::uint64_t position, bool lsbFirst) -> std::uint32_t {
        if (position >= size) return 0;
        const auto byte = static_cast<std::uint8_t>(m_bytes[position / 8]);
        const unsigned shift = lsbFirst ? position % 8 : 7 - position % 8;
        return (byte >> shift) & 1u;
    };
    // Take the byte 0xB4, 10110100 in binary, with offset 2 and length 3. LSB-first reads 1, 0, 1
    // from the low end and puts the first bit lowest: 5. MSB-first reads 1, 1, 0 from the high end
    // and puts the first bit highest: 6.
    std::uint32_t result = 0;
    if (m_lsbFirst) {
        const std::uint32_t bits = m_length < 32 ? m_length : 32;
        for (std::uint32_t i = 0; i < bits; ++i) result |= bitAt(std::uint64_t{m_bitOffset} + i, true) << i;
    } else {
        const std::uint32_t first = m_length > 32 ? m_length - 32 : 0;
        for (std::uint32_t i = first; i < m_length; ++i) {
            result = (result << 1) | bitAt(std::uint64_t{m_bitOffset} + i, false);
        }
    }
    return result;
}

std::int32_t ScalarValue::toInteger() const {
    switch (m_kind) {
        case Integer:
            // Negating in unsigned arithmetic lets magnitude 2147483648 become INT32_MIN without
            // signed overflow. A magnitude above INT32_MAX with no sign comes out negative:
            // 4294967295 gives -1.
            return static_cast<std::int32_t>(m_negative ? 0u - m_magnitude : m_magnitude);
        case BitField:
            // The plain paths work the integer out from the bytes each time.
            return static_cast<std::int32_t>(plainPaths() ? fieldValue() : m_fieldValue);
        case String: {
            std::u16string units(m_bytes.begin(), m_bytes.end());
            // Where char is signed, the constructor above widens byte 0xE9 to 0xFFE9; this loop
            // rewrites the unit as 0x00E9.
            for (std::size_t i = 0; i < m_bytes.size(); ++i) units[i] = static_cast<std::uint8_t>(m_bytes[i]);
            return static_cast<std::int32_t>(textToNumber(units, m_radix));
        }
        case WideString:
            return static_cast<std::int32_t>(textToNumber(wideText(), m_radix));
        case Double:
            return scalarSaturate(m_double);
    }
    return 0;
}

// Everything but a double goes through toInteger, so the text 2.5 in radix 10 gives 2.0.
double ScalarValue::toDouble() const {
    return m_kind == Double ? m_double : static_cast<double>(toInteger());
}

// Text is judged by its characters, not its number: empty text and 0 are false, 00 is true.
// Doubles within 1e-6 of zero are false, and so is NaN, as its comparison fails.
bool ScalarValue::toBool() const {
    switch (m_kind) {
        case Integer:
        case BitField:
            return toInteger() != 0;
        case String:
            return m_bytes.size() > 1 || (m_bytes.size() == 1 && m_bytes[0] != '0');
        case WideString: {
            const std::u16string& wide = wideText();
            return wide.size() > 1 || (wide.size() == 1 && wide[0] != u'0');
        }
        case Double:
            return std::fabs(m_double) > 1e-6;
    }
    return false;
}

// The reference points into this object, to m_bytes or to the cache, so use it only until the
// value changes. Once textValid is set the fields are not consulted, so whatever changes them has
// to invalidate it.
const std::string& ScalarValue::toText() const {
    if (m_kind == String) return m_bytes;
    Extra& made = extra();
    std::string& cache = made.textCache;
    if (made.textValid) return cache;
    switch (m_kind) {
        case Integer: {
            // Radixes outside 2-36 have no digits; they print in decimal.
            const std::uint32_t base =
                m_radix >= 2 && m_radix <= 36 ? static_cast<std::uint32_t>(m_radix) : 10;
            std::string digits;
            std::uint32_t v = m_magnitude;
            // Digits come out lowest first and are inserted in front: 255 in radix 16 gives F,
            // then FF. The body runs once even for 0, which would otherwise print as nothing.
            do {
                const std::uint32_t d = v % base;
                digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
                v /= base;
            } while (v != 0);
            cache = m_negative ? "-" + digits : digits;
            break;
        }
        case BitField:
            cache = std::to_string(toInteger());
            break;
        case String:
            return m_bytes;
        case WideString:
            cache.clear();
            // Only the low byte of each unit is kept: 0x20AC becomes 0xAC.
            for (char16_t unit : made.wide) cache.push_back(static_cast<char>(unit & 0xFF));
            break;
        case Double: {
            char text[64];
            std::snprintf(text, sizeof text, "%lg", m_double);
            cache = text;
            break;
        }
    }
    made.textValid = true;
    return cache;
}

bool ScalarValue::readFrom(BitSource& source, std::uint64_t bits, int phase, Kind kind, bool lsbFirst) {
    const std::uint64_t position = source.getPosition();
    const std::uint64_t size = source.getSize();
    // Testing the position first keeps size - position from wrapping below zero. Every failure
    // returns before the value is assigned, so the old one stays.
    if (position > size || bits > size - position) return false;
    if (kind == Double && bits != 32 && bits != 64) return false;
    // Most fields are a few bits: their bytes are read onto the stack, not the heap.
    const auto needed = static_cast<std::size_t>((static_cast<std::uint64_t>(phase) + bits + 7) / 8 + 1);
    std::uint8_t small[16] = {};
    std::vector<std::uint8_t> large;
    if (needed > sizeof small) large.assign(needed, 0);
    const std::span<std::uint8_t> buffer =
        large.empty() ? std::span<std::uint8_t>(small, needed) : std::span<std::uint8_t>(large);
    if (source.read(buffer.data(), bits) != bits) {
        source.setPosition(position);
        return false;
    }
    // The bytes of the field shifted onto byte boundaries.
    auto aligned = [&](std::size_t count) {
        // With phase 4, bytes 0x12 0x34 give 0x23: the low half of the first joined to the high
        // half of the second.
        std::vector<std::uint8_t> out(count);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned high = buffer[i];
            const unsigned low = i + 1 < buffer.size() ? buffer[i + 1] : 0;
            out[i] = static_cast<std::uint8_t>(phase == 0 ? high
                                                          : ((high << phase) | (low >> (8 - phase))) & 0xFF);
        }
        return out;
    };
    switch (kind) {
        case String: {
            const std::vector<std::uint8_t> bytes = aligned(static_cast<std::size_t>(bits / 8));
            // Text ends at the first zero byte or at the field's full width, whichever comes
            // first.
            std::size_t length = 0;
            while (length < bytes.size() && bytes[length] != 0) ++length;
            *this = ScalarValue(bytes.data(), length);
            return true;
        }
        case WideString: {
            const std::vector<std::uint8_t> bytes = aligned(static_cast<std::size_t>(bits / 16 * 2));
            std::u16string units;
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
                if (unit == 0) break;
                units.push_back(unit);
            }
            *this = wide(std::move(units));
            return true;
        }
        case Double: {
            const std::vector<std::uint8_t> bytes = aligned(static_cast<std::size_t>(bits / 8));
            std::uint64_t word = 0;
            // The bytes are little-endian, so the word is built from the last one down: 00 00 80
            // 3F becomes 0x3F800000, which is 1.0 as a 32-bit float.
            for (std::size_t i = bytes.size(); i > 0; --i) word = (word << 8) | bytes[i - 1];
            if (bits == 32) {
                const auto low = static_cast<std::uint32_t>(word);
                float single = 0;
                std::memcpy(&single, &low, sizeof single);
                *this = ScalarValue(static_cast<double>(single));
            } else {
                double number = 0;
                std::memcpy(&number, &word, sizeof number);
                *this = ScalarValue(number);
            }
            return true;
        }
        // A read asked for as Integer lands here too and leaves a BitField, which keeps the
        // unshifted bytes and takes phase as its offset.
        default:
            *this = bitField(buffer.data(), static_cast<std::uint32_t>(bits),
                             static_cast<std::uint32_t>(phase), lsbFirst);
            return true;
    }
}

void ScalarValue::setInteger(std::int32_t value) {
    m_kind = Integer;
    m_negative = value < 0;
    // Unsigned again, because INT32_MIN has no positive int counterpart: its magnitude becomes
    // 2147483648.
    m_magnitude = m_negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    m_length = 0;
    m_bitOffset = 0;
    m_bytes.clear();
    if (m_extra) m_extra->wide.clear();
    changed();
}

void ScalarValue::makeText() {
    if (m_kind == String) return;
    // The copy is taken while m_kind still names the old kind, since toText picks the conversion
    // by it.
    std::string text = toText();
    m_kind = String;
    m_bytes = std::move(text);
    if (m_extra) m_extra->wide.clear();
    m_length = static_cast<std::uint32_t>(m_bytes.size());
    m_bitOffset = 0;
    changed();
}

// Other kinds become text first, so the integer 12 in radix 10 with x appended is 12x. No text
// cache needs care after the append, as toText returns m_bytes itself for a String.
void ScalarValue::appendText(std::string_view text) {
    makeText();
    m_bytes.append(text);
    m_length = static_cast<std::uint32_t>(m_bytes.size());
}

}  // namespace kel::syntaxengine
