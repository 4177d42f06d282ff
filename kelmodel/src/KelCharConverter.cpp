/*
 * Turns text bytes of a character set into UTF-16 code units by table lookup. The first forCharSet
 * call for a set fills a table of 256 single bytes and, for the double-byte sets, one of 65536
 * byte pairs, asking iconv for many of the entries; later calls return the same converter. decode
 * and convert only read these tables, and a lead mark in the first one sends them to the second.
 * The converter holds bare pointers into the tables, so a table must not be resized once its
 * converter exists.
 */
#include "kelmodel/KelCharConverter.h"

#include <iconv.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

namespace kel::model {

namespace {

// Also the pair table's sign for a pair that does not decode, which decode tests for.
constexpr char16_t kReplacement = 0xFFFD;
// No mapping gives a noncharacter, so it marks the lead bytes of the single-byte table.
constexpr char16_t kLeadMark = 0xFFFF;
constexpr int kSetCount = KEL_CHAR_SET_UNKNOWN;

// glibc's names of the mappings that the players use.
const char* iconvName(int charSet) {
    // Indexed by character set id. Where the name is null, buildSingle has no descriptor, so its
    // branch for that set must not call iconv.
    static const char* const kNames[] = {nullptr,      nullptr,      "ISO-8859-2",  "ISO-8859-3",
                                         "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",  "ISO-8859-7",
                                         "ISO-8859-8", "ISO-8859-9", "ISO-8859-10", "SHIFT_JIS",
                                         "CP949",      "EUC-CN",     "BIG5"};
    return charSet >= 0 && charSet < static_cast<int>(std::size(kNames)) ? kNames[charSet] : nullptr;
}

// Owns one iconv descriptor. Copying is off because two owners would close the same descriptor
// twice.
class Iconv {
public:
    // The target names its byte order, so iconv writes no byte order mark; one() relies on a
    // single character filling exactly two bytes.
    explicit Iconv(const char* from) : m_cd(iconv_open("UTF-16LE", from)) {}
    ~Iconv() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // The one code unit that exactly these bytes decode to, or U+FFFD.
    char16_t one(const std::uint8_t* bytes, std::size_t size) {
        // With a mapping that iconv does not offer, each lookup gives the replacement instead of
        // an error.
        if (m_cd == reinterpret_cast<iconv_t>(-1)) return kReplacement;
        // Resets the conversion state, so that an earlier failed or incomplete sequence cannot
        // affect this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char in[2] = {static_cast<char>(bytes[0]), size > 1 ? static_cast<char>(bytes[1]) : '\0'};
        char out[8];
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = size, outLeft = sizeof out;
        // Accepts only a complete conversion to one unit: no input left and 2 of the 8 output
        // bytes used. A result of two units, such as a surrogate pair, uses 4 bytes and is
        // refused, since a table entry holds one unit.
        if (iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0 ||
            outLeft != sizeof out - 2)
            return kReplacement;
        const char16_t unit =
            static_cast<char16_t>(static_cast<std::uint8_t>(out[0]) | static_cast<std::uint8_t>(out[1]) << 8);
        return unit >= 0xD800 && unit < 0xE000 ? kReplacement : unit;
    }

private:
    iconv_t m_cd;
};

bool inRange(int value, int low, int high) {
    return value >= low && value <= high;
}

// IS 13194 Devanagari as the players map it.
char16_t isciiUnit(int byte) {
    if (byte < 0x80) return static_cast<char16_t>(byte);
    if (inRange(byte, 0xA1, 0xA3)) return static_cast<char16_t>(0x0901 + byte - 0xA1);
    // Must come before the next range, which includes 0xCE and would give U+092F for it.
    if (byte == 0xCE) return 0x095F;
    if (inRange(byte, 0xA4, 0xD8)) return static_cast<char16_t>(0x0905 + byte - 0xA4);
    if (inRange(byte, 0xD9, 0xE7)) return static_cast<char16_t>(0x093E + byte - 0xD9);
    if (byte == 0xE8) return 0x093C;
    if (byte == 0xE9) return 0x0964;
    if (inRange(byte, 0xF0, 0xF9)) return static_cast<char16_t>(0x0966 + byte - 0xF0);
    return kReplacement;
}

// Both the lead marks and the rows of the pair table come from this test, so a marked byte always
// has a row to look in.
bool isLead(int charSet, int byte) {
    switch (charSet) {
        case KEL_CHAR_SET_SHIFTJIS:
            return inRange(byte, 0x81, 0x9F) || inRange(byte, 0xE0, 0xF9);
        case KEL_CHAR_SET_HANGUL:
            return inRange(byte, 0x81, 0xFE);
        case KEL_CHAR_SET_CHINESE_SIMP:
        case KEL_CHAR_SET_CHINESE_TRAD:
            return inRange(byte, 0xA1, 0xFE);
        default:
            return false;
    }
}

// Which pairs the named mapping may decode; the rest stay U+FFFD whatever glibc says.
bool pairAllowed(int charSet, int lead, int trail) {
    switch (charSet) {
        case KEL_CHAR_SET_SHIFTJIS:  // JIS X 0208 rows only; the user area is filled apart
            return inRange(lead, 0x81, 0x9F) || inRange(lead, 0xE0, 0xEA);
        case KEL_CHAR_SET_HANGUL:
            return true;
        case KEL_CHAR_SET_CHINESE_SIMP:
            return inRange(trail, 0xA1, 0xFE);
        case KEL_CHAR_SET_CHINESE_TRAD: {
            if (!(inRange(lead, 0xA1, 0xC7) || inRange(lead, 0xC9, 0xF9))) return false;
            if (!(inRange(trail, 0x40, 0x7E) || inRange(trail, 0xA1, 0xFE))) return false;
            // Refused although both bytes are in range; compared as lead and trail joined, so lead
            // 0xA1 with trail 0x5A is 0xA15A.
            static constexpr int kUnassigned[] = {0xA15A, 0xA1C3, 0xA1C5, 0xA1FE, 0xA240, 0xA2CC, 0xA2CE};
            for (int code : kUnassigned)
                if (code == (lead << 8 | trail)) return false;
            return true;
        }
        default:
            return false;
    }
}

// The data of one character set. pairs stays empty for single-byte sets, and converter points into
// the two tables beside it.
struct Tables {
    std::array<char16_t, 256> single{};
    std::vector<char16_t> pairs;
    std::unique_ptr<KelCharConverter> converter;
};

// Fills the single-byte table and, despite the name, the pair table as well.
void buildSingle(int charSet, Tables& t) {
    const char* name = iconvName(charSet);
    std::unique_ptr<Iconv> cd = name != nullptr ? std::make_unique<Iconv>(name) : nullptr;
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        char16_t unit = static_cast<char16_t>(b);
        if (charSet == KEL_CHAR_SET_ANSI) {
            unit = b < 0x80 ? unit : kReplacement;
        } else if (charSet == KEL_CHAR_SET_HINDI) {
            unit = isciiUnit(b);
        } else if (charSet >= KEL_CHAR_SET_ISO8859_2 && charSet <= KEL_CHAR_SET_ISO8859_10) {
            // The upper half of Latin-5 below 0xD0 is Latin-1's.
            const int own = charSet == KEL_CHAR_SET_ISO8859_9 ? 0xD0 : 0xA0;
            // Bytes below the limit keep their own value as the code unit: in ISO8859_9, 0xA4
            // stays U+00A4, while 0xD0 and up go through iconv.
            if (b >= own) unit = cd->one(&byte, 1);
            // Greek as published in 1987, before the euro, drachma and ypogegrammeni signs.
            if (charSet == KEL_CHAR_SET_ISO8859_7 && (b == 0xA4 || b == 0xA5 || b == 0xAA))
                unit = kReplacement;
        } else if (charSet >= KEL_CHAR_SET_SHIFTJIS) {
            if (b < 0x80)
                unit = cd->one(&byte, 1);  // JIS X 0201 Roman for Shift_JIS, ASCII for the others
            else if (isLead(charSet, b))
                unit = kLeadMark;
            else if (charSet == KEL_CHAR_SET_SHIFTJIS && inRange(b, 0xA1, 0xDF))
                unit = cd->one(&byte, 1);
            else
                unit = kReplacement;
        }
        t.single[b] = unit;
    }
    // Leaves pairs empty for the other sets, and forCharSet then passes a null pair table.
    if (charSet < KEL_CHAR_SET_SHIFTJIS || charSet > KEL_CHAR_SET_CHINESE_TRAD) return;
    // Indexed by lead << 8 | trail. Entries that the loops skip stay the replacement, which marks
    // them as undecodable.
    t.pairs.assign(65536, kReplacement);
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        if (!isLead(charSet, lead)) continue;
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            char16_t& unit = t.pairs[static_cast<std::size_t>(lead << 8 | trail)];
            // A row has 188 trails, 0x40 to 0xFC without 0x7F, so trails past the gap subtract one
            // more. Lead 0xF1 with trail 0x80 gives 0xE000 + 188 + 63 = 0xE0FB.
            if (charSet == KEL_CHAR_SET_SHIFTJIS && inRange(lead, 0xF0, 0xF9)) {
                // The user-defined area goes to the private use area, row after row.
                if (trail != 0x7F && trail <= 0xFC)
                    unit = static_cast<char16_t>(0xE000 + (lead - 0xF0) * 188 + trail -
                                                 (trail < 0x80 ? 0x40 : 0x41));
                continue;
            }
            if (!pairAllowed(charSet, lead, trail)) continue;
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
            unit = cd->one(bytes, 2);
        }
    }
}

// One flag per set: threads that ask for the same set wait for its first build, while other sets
// can be built meanwhile.
std::once_flag g_once[kSetCount];
Tables g_tables[kSetCount];

}  // namespace

// Returns nullptr for an id outside 0 to kSetCount - 1. The converter belongs to g_tables, so the
// caller must not delete it.
const KelCharConverter* KelCharConverter::forCharSet(int charSet) {
    if (charSet < 0 || charSet >= kSetCount) return nullptr;
    Tables& t = g_tables[charSet];
    std::call_once(g_once[charSet], [&] {
        buildSingle(charSet, t);
        t.converter = std::make_unique<KelCharConverter>(charSet, t.single.data(),
                                                         t.pairs.empty() ? nullptr : t.pairs.data());
    });
    return t.converter.get();
}

// Copies nothing, so both tables must outlive the converter. pairs may be null only when single
// holds no lead mark, since decode does not test it.
KelCharConverter::KelCharConverter(int charSet, const char16_t* single, const char16_t* pairs)
    : m_charSet(charSet), m_single(single), m_pairs(pairs) {}

bool KelCharConverter::isLeadByte(std::uint8_t byte) const {
    return isLead(m_charSet, byte);
}

// Gives exactly one unit and returns the bytes it used, 1 or 2. The input must not be empty,
// because the first byte is read unchecked.
std::size_t KelCharConverter::decode(std::span<const std::uint8_t> in, char16_t& unit) const {
    const std::uint8_t lead = in[0];
    const char16_t single = m_single[lead];
    if (single != kLeadMark) {
        unit = single;
        return 1;
    }
    unit = kReplacement;
    // A lead byte at the end or before a NUL stands alone.
    if (in.size() < 2 || in[1] == 0) return 1;
    const char16_t pair = m_pairs[static_cast<std::size_t>(lead << 8 | in[1])];
    if (pair != kReplacement) {
        unit = pair;
        return 2;
    }
    // GB 2312 spends both bytes of a bad pair on one replacement; the others resume at the trail.
    return m_charSet == KEL_CHAR_SET_CHINESE_SIMP ? 2 : 1;
}

// Appends to out, keeping what is there. Each step uses at least one byte and writes one unit, so
// one unit per input byte is enough room, and the last resize cuts off what was not used.
void KelCharConverter::convert(std::span<const std::uint8_t> in, std::u16string& out) const {
    // The double-byte sets end the text at the first NUL; the others pass it on as U+0000. Since
    // decode never takes a NUL as a trail, a lead byte before one gives a replacement and the loop
    // then stops.
    const bool stopAtNul = m_charSet >= KEL_CHAR_SET_SHIFTJIS;
    const std::size_t start = out.size();
    out.resize(start + in.size());
    char16_t* dst = out.data() + start;
    std::size_t i = 0;
    const std::size_t n = in.size();
    while (i < n) {
        const std::uint8_t byte = in[i];
        const char16_t single = m_single[byte];
        if (single != kLeadMark) {
            if (byte == 0 && stopAtNul) break;
            *dst++ = single;
            ++i;
            continue;
        }
        char16_t unit;
        i += decode(in.subspan(i), unit);
        *dst++ = unit;
    }
    out.resize(static_cast<std::size_t>(dst - out.data()));
}

}  // namespace kel::model
