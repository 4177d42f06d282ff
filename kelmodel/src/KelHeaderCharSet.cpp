/*
 * Converts the one-byte character set field of a header to a kind number and back. parse maps two
 * runs of byte values onto two runs of kinds by their distance from the first of each, and getData
 * reverses that. setKind stores its argument unchecked, so a kind with no byte shows up only when
 * getData throws.
 */
#include "kelmodel/KelHeaderCharSet.h"

#include <cstdint>
#include <utility>

#include "kelmodel/KelCharSet.h"
#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrCharSetSize = 10044;
constexpr std::uint32_t kErrCharSetUnknownByte = 10045;
constexpr std::uint32_t kErrCharSetNoKind = 10046;

// Kinds sit one above the enum values, so every comparison with m_kind has to go through this
// shift.
constexpr int kindOf(kel_char_set_enum_type charSet) {
    return charSet + 1;
}

constexpr std::uint8_t kFirstIsoByte = 0x01;
constexpr std::uint8_t kLastIsoByte = 0x0A;
constexpr std::uint8_t kFirstEastByte = 0x80;  // 0x80-0x84: Shift-JIS to Hindi
constexpr std::uint8_t kLastEastByte = 0x84;
constexpr std::uint8_t kAnsiAliasByte = 0x85;

}  // namespace

std::unique_ptr<KelHeaderCharSet> KelHeaderCharSet::parse(KelByteSpan data, const KelParseContext& context) {
    if (data.size() != 1) throw KelRuntimeError(kErrCharSetSize);
    const std::uint8_t byte = data[0];
    auto charSet = std::make_unique<KelHeaderCharSet>();
    // Both bytes give the same kind, and getData writes that kind as 0x00, so a parsed 0x85
    // doesn't come back as 0x85.
    if (byte == 0x00 || byte == kAnsiAliasByte) {
        charSet->m_kind = kindOf(KEL_CHAR_SET_ANSI);
    } else if (byte >= kFirstIsoByte && byte <= kLastIsoByte) {
        // Version 2.00 gave these bytes no meaning.
        charSet->m_kind =
            context.versionIs(2, 0) ? kNone : kindOf(KEL_CHAR_SET_ISO8859_1) + (byte - kFirstIsoByte);
    } else if (byte >= kFirstEastByte && byte <= kLastEastByte) {
        // Relies on the enum values from Shift-JIS to Hindi being consecutive: 0x82 is two past
        // the first byte and gives the Shift-JIS kind plus 2.
        charSet->m_kind = kindOf(KEL_CHAR_SET_SHIFTJIS) + (byte - kFirstEastByte);
    } else {
        throw KelRuntimeError(kErrCharSetUnknownByte);
    }
    return charSet;
}

std::unique_ptr<KelHeaderSubchunk> KelHeaderCharSet::clone() const {
    return std::make_unique<KelHeaderCharSet>(*this);
}

void KelHeaderCharSet::getData(KelBytes& out) const {
    std::uint8_t byte = 0;
    if (m_kind == kindOf(KEL_CHAR_SET_ANSI)) {
        byte = 0x00;
    } else if (m_kind >= kindOf(KEL_CHAR_SET_ISO8859_1) && m_kind <= kindOf(KEL_CHAR_SET_ISO8859_10)) {
        // Byte 0x03 was read as the ISO 8859-1 kind plus 2, so it is written as 0x01 + 2 = 0x03
        // again.
        byte = static_cast<std::uint8_t>(kFirstIsoByte + (m_kind - kindOf(KEL_CHAR_SET_ISO8859_1)));
    } else if (m_kind >= kindOf(KEL_CHAR_SET_SHIFTJIS) && m_kind <= kindOf(KEL_CHAR_SET_HINDI)) {
        byte = static_cast<std::uint8_t>(kFirstEastByte + (m_kind - kindOf(KEL_CHAR_SET_SHIFTJIS)));
    } else {
        throw KelRuntimeError(kErrCharSetNoKind);
    }
    out.assign(1, byte);
}

int KelHeaderCharSet::setKind(int kind) {
    return std::exchange(m_kind, kind);
}

}  // namespace kel::model
