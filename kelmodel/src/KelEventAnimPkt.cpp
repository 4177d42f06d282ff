/*
 * Models an animation packet as a payload of packed head bytes followed by image data, with the
 * head fields also held decoded in members. The reading constructor unpacks the head, and the
 * setters keep members and payload in step, so that KelEventExtensionInfo::getData can write the
 * payload as it stands. From version 5 the head takes 8 bytes, the last two placing the image by
 * the rules of KelEventPicturePkt; before that it takes 6. Bytes 0-3 hold either a flag or the
 * payload length, so changes to the flag or the image data end in writeHeadWord.
 */
#include "kelmodel/KelEventAnimPkt.h"

#include <limits>

#include "kelmodel/KelError.h"
#include "kelmodel/KelEventPicturePkt.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrAnimPktBadSize = 10012;
constexpr std::uint32_t kErrBadPacketType = 10014;
constexpr std::uint32_t kErrBadFormat = 10015;
constexpr std::uint32_t kErrAnimPktBadType = 10071;
constexpr std::uint32_t kErrBadVertAlign = 10185;
constexpr std::uint32_t kErrBadHorizAlign = 10186;
constexpr std::uint8_t kAnimPktClassByte = 0xF4;
constexpr std::size_t kHeadSize = 6;
constexpr std::size_t kAlignedHeadSize = 8;
constexpr unsigned kAlignVersion = 5;
constexpr int kUnalignedAlign = 2;
// 0x66 is the letter 'f', which KelEventPicturePkt::alignOf maps to alignment 2, so the two fixed
// values agree.
constexpr int kUnalignedPosition = 0x66;
// The largest payload whose packet size fits the 32-bit length.
constexpr std::size_t kMaxPayload = std::numeric_limits<std::uint32_t>::max() - 5;

// Indexed by the code in bits 7-6 of payload byte 4; code 3 gives 0, meaning no known operation.
constexpr int kOperations[4] = {1, 2, 3, 0};
// Type codes of packet types 1-4 in p5 bits 4-0.
constexpr std::uint8_t kTypeCodes[4] = {0, 1, 2, 16};

int packetTypeOf(int code) {
    for (int index = 0; index < 4; ++index) {
        if (kTypeCodes[index] == code) return index + 1;
    }
    return 0;
}

}  // namespace

KelEventAnimPkt::KelEventAnimPkt(unsigned versionMajor)
    : KelEventExtensionInfo(kAnimPktClassByte,
                            KelBytes(versionMajor >= kAlignVersion ? kAlignedHeadSize : kHeadSize, 0)),
      m_alignPresent(versionMajor >= kAlignVersion) {
    // Sets code 1 in bits 7-6 and id 0 in bits 5-0, which the reading constructor would take as
    // operation 2.
    m_payload[4] = 0x40;
    // A version-5 packet without alignment bytes could not be read back.
    if (m_alignPresent) {
        m_payload[6] = KelEventPicturePkt::placementByte(m_horizAlign, m_horizPosition);
        m_payload[7] = KelEventPicturePkt::placementByte(m_vertAlign, m_vertPosition);
    } else {
        m_horizPosition = m_vertPosition = kUnalignedPosition;
    }
}

KelEventAnimPkt::KelEventAnimPkt(KelByteSpan bytes, unsigned versionMajor)
    : KelEventExtensionInfo(bytes), m_alignPresent(versionMajor >= kAlignVersion) {
    // This check must precede the reads below, which index up to byte 5, or byte 7 with alignment.
    if (m_payload.size() < headSize()) throw KelRuntimeError(kErrAnimPktBadSize);
    // In a long payload this word is the length, so it must not be taken for the flag. In a
    // shorter one, any nonzero word sets it.
    m_headFlag = m_payload.size() < kLongPayload && kelbytes::readBe32(m_payload, 0) != 0;
    m_operation = kOperations[m_payload[4] >> 6];
    m_animationId = m_payload[4] & 0x3F;
    const int formatCode = m_payload[5] >> 5;
    // Codes 0-3 are formats 1-4, and codes 4-7 become 0. Byte 5 = 0x50 gives format code 2, so
    // format 3, and type code 16, so packet type 4.
    m_format = formatCode <= 3 ? formatCode + 1 : 0;
    m_packetType = packetTypeOf(m_payload[5] & 0x1F);
    if (m_alignPresent) {
        m_horizAlign = KelEventPicturePkt::alignOf(m_payload[6]);
        m_vertAlign = KelEventPicturePkt::alignOf(m_payload[7]);
        m_horizPosition = m_payload[6];
        m_vertPosition = m_payload[7];
    } else {
        m_horizAlign = m_vertAlign = kUnalignedAlign;
        m_horizPosition = m_vertPosition = kUnalignedPosition;
    }
}

std::unique_ptr<KelEvent> KelEventAnimPkt::clone() const {
    return std::make_unique<KelEventAnimPkt>(*this);
}

int KelEventAnimPkt::getType() const {
    // A packet read with an unlisted type code has m_packetType 0 and throws here until
    // setPacketType gives it a valid one.
    if (m_packetType < 1 || m_packetType > 4) throw KelLogicError(kErrAnimPktBadType);
    return kTypeAnimPkt1 + m_packetType - 1;
}

int KelEventAnimPkt::setPacketType(int packetType) {
    if (packetType < 1 || packetType > 4) throw KelRuntimeError(kErrBadPacketType);
    const int previous = m_packetType;
    m_packetType = packetType;
    // The mask 0xE0 keeps the format bits that share this byte.
    m_payload[5] = static_cast<std::uint8_t>((m_payload[5] & 0xE0) | kTypeCodes[packetType - 1]);
    return previous;
}

int KelEventAnimPkt::setFormat(int format) {
    if (format < 1 || format > 4) throw KelRuntimeError(kErrBadFormat);
    const int previous = m_format;
    m_format = format;
    m_payload[5] = static_cast<std::uint8_t>((m_payload[5] & 0x1F) | (format - 1) << 5);
    return previous;
}

bool KelEventAnimPkt::setHeadFlag(bool headFlag) {
    const bool previous = m_headFlag;
    m_headFlag = headFlag;
    writeHeadWord();
    return previous;
}

int KelEventAnimPkt::setHorizAlign(int horizAlign) {
    // Without alignment bytes the payload may have no byte 6 or 7, so the call changes nothing,
    // does not check its argument and reports the fixed alignment.
    if (!m_alignPresent) return kUnalignedAlign;
    return KelEventPicturePkt::replaceAlign(m_horizAlign, horizAlign, m_horizPosition, m_payload[6],
                                            kErrBadHorizAlign);
}

int KelEventAnimPkt::setVertAlign(int vertAlign) {
    if (!m_alignPresent) return kUnalignedAlign;
    return KelEventPicturePkt::replaceAlign(m_vertAlign, vertAlign, m_vertPosition, m_payload[7],
                                            kErrBadVertAlign);
}

int KelEventAnimPkt::setHorizPosition(int horizPosition) {
    // Returns 0 here, not the fixed position held in m_horizPosition, and leaves the member
    // unchanged.
    if (!m_alignPresent) return 0;
    return KelEventPicturePkt::replacePosition(m_horizPosition, horizPosition, m_horizAlign, m_payload[6],
                                               kErrBadHorizAlign);
}

int KelEventAnimPkt::setVertPosition(int vertPosition) {
    if (!m_alignPresent) return 0;
    return KelEventPicturePkt::replacePosition(m_vertPosition, vertPosition, m_vertAlign, m_payload[7],
                                               kErrBadVertAlign);
}

void KelEventAnimPkt::getImageData(KelBytes& out) const {
    out.assign(m_payload.begin() + static_cast<std::ptrdiff_t>(headSize()), m_payload.end());
}

void KelEventAnimPkt::setImageData(KelByteSpan data) {
    const std::size_t head = headSize();
    // The head counts toward the limit, so it is subtracted first; comparing this way also avoids
    // overflow in a sum of sizes.
    if (data.size() > kMaxPayload - head) throw KelLogicError(kErrAnimPktBadSize);
    // The new payload is built aside and swapped in, so a failed allocation leaves the old one
    // whole.
    KelBytes payload(m_payload.begin(), m_payload.begin() + static_cast<std::ptrdiff_t>(head));
    payload.insert(payload.end(), data.begin(), data.end());
    m_payload.swap(payload);
    // The new size may cross kLongPayload in either direction, which changes what bytes 0-3 mean.
    writeHeadWord();
}

std::size_t KelEventAnimPkt::headSize() const {
    return m_alignPresent ? kAlignedHeadSize : kHeadSize;
}

void KelEventAnimPkt::writeHeadWord() {
    // Long payloads carry their length here, read through the zero 16-bit length.
    const bool longForm = m_payload.size() >= kLongPayload;
    // Clears a length left over from an earlier long payload, which would otherwise read back as a
    // set flag.
    if (!longForm && !m_headFlag) {
        for (std::size_t index = 0; index < 4; ++index) m_payload[index] = 0;
        return;
    }
    // The length includes the head itself. It takes precedence over the flag, which stays in
    // m_headFlag and is written as 1 once the payload is short again.
    const std::uint32_t word = longForm ? static_cast<std::uint32_t>(m_payload.size()) : 1;
    for (std::size_t index = 0; index < 4; ++index) {
        // Most significant byte first: a size of 0x00012345 is stored as 00 01 23 45.
        m_payload[index] = static_cast<std::uint8_t>(word >> (24 - 8 * index));
    }
}

}  // namespace kel::model
