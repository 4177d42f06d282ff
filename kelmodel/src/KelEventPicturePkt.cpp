/*
 * Models a picture packet as a payload of five head bytes followed by image data, with the head
 * fields also held decoded in members. Payload bytes 3 and 4 each hold either an alignment letter
 * or a plain position, and the static helpers here decide which; KelEventAnimPkt uses the same
 * helpers for its own bytes. Setters check their argument, update the member and then patch the
 * payload that getData writes.
 */
#include "kelmodel/KelEventPicturePkt.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrPicturePktBadSize = 10025;
constexpr std::uint32_t kErrBadOperation = 10026;
constexpr std::uint32_t kErrPicturePktBadFormat = 10027;
constexpr std::uint32_t kErrPicturePktBadHorizAlign = 10028;
constexpr std::uint32_t kErrPicturePktBadVertAlign = 10029;
constexpr std::uint8_t kPicturePktClassByte = 0xF3;
constexpr std::size_t kPicturePktHeadSize = 5;
// The letters 'e', 'f' and 'g' stand for alignments 1-3.
constexpr std::uint8_t kFirstAlignLetter = 'e';

// Indexed by the code in bits 7-6 of payload byte 1; code 3 gives 0, no known operation.
constexpr int kPicturePktOperations[4] = {1, 2, 3, 0};
// Formats by their code in p1 bits 5-0, and the code of each format 1-3.
constexpr int kFormats[4] = {0, 1, 3, 2};
constexpr std::uint8_t kFormatCodes[3] = {1, 3, 2};

}  // namespace

KelEventPicturePkt::KelEventPicturePkt()
    : KelEventExtensionInfo(kPicturePktClassByte, KelBytes(kPicturePktHeadSize, 0)) {
    // Operation code 1 and format code 1, which read back as operation 2 and format 1.
    m_payload[1] = 0x41;
}

KelEventPicturePkt::KelEventPicturePkt(KelByteSpan bytes, const KelParseContext& /*context*/)
    : KelEventExtensionInfo(bytes) {
    if (m_payload.size() < kPicturePktHeadSize) throw KelRuntimeError(kErrPicturePktBadSize);
    m_pictureId = m_payload[0] & 0x3F;
    m_operation = kPicturePktOperations[m_payload[1] >> 6];
    const int formatCode = m_payload[1] & 0x3F;
    // Codes 2 and 3 are swapped against the format numbers: code 2 is format 3 and code 3 is
    // format 2. Larger codes give 0.
    m_format = formatCode < 4 ? kFormats[formatCode] : 0;
    m_horizAlign = alignOf(m_payload[3]);
    m_vertAlign = alignOf(m_payload[4]);
    // The raw byte is kept as the position even when it is an alignment letter, which is why
    // replaceAlign tests it before use.
    m_horizPosition = m_payload[3];
    m_vertPosition = m_payload[4];
}

std::unique_ptr<KelEvent> KelEventPicturePkt::clone() const {
    return std::make_unique<KelEventPicturePkt>(*this);
}

std::uint32_t KelEventPicturePkt::getDuration() const {
    // The decode time lives only in this object; setDecodeTime changes the duration but no payload
    // byte.
    return m_decodeTime + 20;
}

int KelEventPicturePkt::setPictureId(int pictureId) {
    if (pictureId < 0 || pictureId > 0x3F) throw KelLogicError(kErrBadOperation);
    const int previous = m_pictureId;
    m_pictureId = pictureId;
    // Writes the whole byte, so bits 7-6, ignored on reading, become 0.
    m_payload[0] = static_cast<std::uint8_t>(pictureId);
    return previous;
}

int KelEventPicturePkt::setOperation(int operation) {
    if (operation < 1 || operation > 3) throw KelRuntimeError(kErrBadOperation);
    const int previous = m_operation;
    m_operation = operation;
    // Operation 3 with format code 1 gives 0x80 | 0x01 = 0x81.
    m_payload[1] = static_cast<std::uint8_t>((m_payload[1] & 0x3F) | (operation - 1) << 6);
    return previous;
}

int KelEventPicturePkt::setFormat(int format) {
    if (format < 1 || format > 3) throw KelRuntimeError(kErrPicturePktBadFormat);
    const int previous = m_format;
    m_format = format;
    m_payload[1] = static_cast<std::uint8_t>((m_payload[1] & 0xC0) | kFormatCodes[format - 1]);
    return previous;
}

int KelEventPicturePkt::setHorizAlign(int horizAlign) {
    return replaceAlign(m_horizAlign, horizAlign, m_horizPosition, m_payload[3], kErrPicturePktBadHorizAlign);
}

int KelEventPicturePkt::setVertAlign(int vertAlign) {
    return replaceAlign(m_vertAlign, vertAlign, m_vertPosition, m_payload[4], kErrPicturePktBadVertAlign);
}

int KelEventPicturePkt::setHorizPosition(int horizPosition) {
    return replacePosition(m_horizPosition, horizPosition, m_horizAlign, m_payload[3],
                           kErrPicturePktBadHorizAlign);
}

int KelEventPicturePkt::setVertPosition(int vertPosition) {
    return replacePosition(m_vertPosition, vertPosition, m_vertAlign, m_payload[4],
                           kErrPicturePktBadVertAlign);
}

std::uint32_t KelEventPicturePkt::setDecodeTime(std::uint32_t decodeTime) {
    const std::uint32_t previous = m_decodeTime;
    m_decodeTime = decodeTime;
    return previous;
}

int KelEventPicturePkt::alignOf(std::uint8_t placement) {
    // The subtraction is done in int, so bytes below 'e' give a negative number and count as
    // positions.
    const int letter = placement - kFirstAlignLetter;
    return letter >= 0 && letter < 3 ? letter + 1 : kAlignPosition;
}

std::uint8_t KelEventPicturePkt::placementByte(int align, int position) {
    if (align >= 1 && align <= 3) return static_cast<std::uint8_t>(kFirstAlignLetter + align - 1);
    return static_cast<std::uint8_t>(position);
}

bool KelEventPicturePkt::isStorablePosition(int position) {
    // Positions 101-103 are refused because their bytes are the letters 'e' to 'g'; 100 and 104
    // can be stored.
    return position >= 0 && position <= 0xFF &&
           alignOf(static_cast<std::uint8_t>(position)) == kAlignPosition;
}

void KelEventPicturePkt::getImageData(KelBytes& out) const {
    out.assign(m_payload.begin() + kPicturePktHeadSize, m_payload.end());
}

void KelEventPicturePkt::setImageData(KelByteSpan data) {
    // Head and data together stay below kLongPayload, so the 16-bit length can always state the
    // size; this packet's head has no room for a longer one.
    if (data.size() >= kLongPayload - kPicturePktHeadSize) throw KelLogicError(kErrPicturePktBadSize);
    // Copies the head into a new buffer and swaps at the end, so a failed allocation leaves the
    // packet unchanged.
    KelBytes payload(m_payload.begin(), m_payload.begin() + kPicturePktHeadSize);
    payload.insert(payload.end(), data.begin(), data.end());
    m_payload.swap(payload);
}

int KelEventPicturePkt::replaceAlign(int& align, int value, int position, std::uint8_t& placement,
                                     std::uint32_t error) {
    if (value < 1 || value > kAlignPosition) throw KelRuntimeError(error);
    // A position read beside an alignment letter is that letter, which would
    // read back as the alignment.
    if (value == kAlignPosition && !isStorablePosition(position)) {
        throw KelLogicError(error);
    }
    const int previous = align;
    align = value;
    placement = placementByte(value, position);
    return previous;
}

int KelEventPicturePkt::replacePosition(int& position, int value, int align, std::uint8_t& placement,
                                        std::uint32_t error) {
    if (!isStorablePosition(value)) throw KelLogicError(error);
    const int previous = position;
    position = value;
    // While a letter is in force, the new position is only remembered; writing it would destroy
    // the alignment.
    if (align == kAlignPosition) placement = static_cast<std::uint8_t>(value);
    return previous;
}

}  // namespace kel::model
