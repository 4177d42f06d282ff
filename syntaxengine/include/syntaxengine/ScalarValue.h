#pragma once
// One value of the Vantil language: an integer, a bit field, an 8-bit or 16-bit string or a double.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "syntaxengine/PoolStatistics.h"

namespace kel::syntaxengine {

class BitSource;

class ScalarValue {
public:
    enum Kind { Integer = 0, BitField = 1, String = 2, WideString = 3, Double = 4 };

    ScalarValue() = default;  // the integer 0
    explicit ScalarValue(std::int32_t value) { setInteger(value); }
    // The 32-bit pattern as a magnitude without sign.
    static ScalarValue fromRaw(std::uint32_t raw);
    explicit ScalarValue(double value);
    ScalarValue(const std::uint8_t* bytes, std::size_t length);  // 8-bit string
    explicit ScalarValue(std::string_view text);                 // 8-bit string
    static ScalarValue wide(std::u16string text);
    // A bit field of lengthBits bits starting at bit bitOffset of the first byte (MSB-first);
    // the bytes covering the field are copied.
    static ScalarValue bitField(const std::uint8_t* bytes, std::uint32_t lengthBits, std::uint32_t bitOffset,
                                bool lsbFirst = false);

    ScalarValue(const ScalarValue& other);
    ScalarValue& operator=(const ScalarValue& other);
    // Most values moved are integers without bytes: their empty byte string is not copied.
    ScalarValue(ScalarValue&& other) noexcept
        : m_extra(std::move(other.m_extra)), m_ticket(std::move(other.m_ticket)) {
        copyFieldsFrom(other);
        if (!other.m_bytes.empty()) m_bytes = std::move(other.m_bytes);
    }
    ScalarValue& operator=(ScalarValue&&) noexcept = default;

    // From the engine's slot pool (see SlotPool.cpp), not the general heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size);

    static std::unique_ptr<ScalarValue> allocate(ScalarValue value);

    Kind kind() const { return m_kind; }
    std::uint32_t length() const { return m_length; }
    // Strings are cut to n characters when longer; other kinds record n as their length (a bit
    // field longer than its bytes reads the missing bits as 0).
    void setLength(std::uint32_t n);
    std::uint32_t bitOffset() const { return m_bitOffset; }
    bool lsbFirst() const { return m_lsbFirst; }
    int radix() const { return m_radix; }
    void setRadix(int radix) {
        m_radix = radix;
        changed();
    }
    bool isNegative() const { return m_negative; }
    std::uint32_t magnitude() const { return m_magnitude; }
    const std::string& bytes() const { return m_bytes; }  // bit-field bytes or 8-bit text
    const std::u16string& wideText() const;

    bool isInteger() const { return m_kind == Integer || m_kind == BitField; }
    bool isString() const { return m_kind == String || m_kind == WideString; }
    bool isDouble() const { return m_kind == Double; }

    // Doubles are truncated toward zero and saturate at the 32-bit limits (NaN gives 0); text
    // is read as a number in the radix, wrapping in 32 bits.
    std::int32_t toInteger() const;
    double toDouble() const;
    bool toBool() const;
    // Valid until the value changes. Made once and kept: after a first call, reading the value
    // from several threads at once writes nothing.
    const std::string& toText() const;

    // Reads the bytes covering the next bits bits of the source, whose first bit sits at bit
    // phase of its byte, and becomes a value of kind: a bit field in the given bit order; an
    // 8-bit string (8 bits a character) or a 16-bit string (16 bits a unit, low byte first),
    // realigned to bytes and ending at the first 0; or a double from 32 or 64 bits of an IEEE 754
    // number stored low byte first. False, unchanged, when the source holds fewer bits.
    bool readFrom(BitSource& source, std::uint64_t bits, int phase, Kind kind, bool lsbFirst);

    void setInteger(std::int32_t value);
    void makeText();
    void appendText(std::string_view text);

private:
    // Everything but the bytes, the extra part and the ticket.
    void copyFieldsFrom(const ScalarValue& other) {
        m_kind = other.m_kind;
        m_length = other.m_length;
        m_bitOffset = other.m_bitOffset;
        m_lsbFirst = other.m_lsbFirst;
        m_radix = other.m_radix;
        m_negative = other.m_negative;
        m_magnitude = other.m_magnitude;
        m_double = other.m_double;
        m_fieldValue = other.m_fieldValue;
    }
    void changed() {
        if (m_extra) {
            m_extra->textCache.clear();
            m_extra->textValid = false;
        }
    }

    // What few values need: the units of a 16-bit string and the text made of a value. Held
    // apart, so that the many integers and bit fields a run makes and moves carry neither.
    struct Extra {
        std::u16string wide;
        std::string textCache;
        bool textValid = false;
        static void* operator new(std::size_t size);
        static void operator delete(void* pointer, std::size_t size);
    };
    Extra& extra() const;
    // The integer of a bit field, worked out from its bytes.
    std::uint32_t fieldValue() const;

    Kind m_kind = Integer;
    std::uint32_t m_length = 0;
    std::uint32_t m_bitOffset = 0;
    bool m_lsbFirst = false;
    int m_radix = 10;
    bool m_negative = false;
    std::uint32_t m_magnitude = 0;
    double m_double = 0.0;
    std::uint32_t m_fieldValue = 0;  // a bit field's integer, kept as its bytes and length change
    std::string m_bytes;
    mutable std::unique_ptr<Extra> m_extra;
    PoolTicket<false> m_ticket;
};

}  // namespace kel::syntaxengine
