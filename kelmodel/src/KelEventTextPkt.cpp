/*
 * Holds a text payload whose first byte packs an append flag and two alignment codes, with the
 * text after it. The byte constructor decodes that head into members, and each setter changes a
 * member and its bits of the head together. Both constructors leave at least the head byte in
 * place, which the setters and getText rely on.
 */
#include "kelmodel/KelEventTextPkt.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrTextPktBadSize = 10034;
constexpr std::uint32_t kErrTextPktBadHorizAlign = 10035;
constexpr std::uint32_t kErrTextPktBadVertAlign = 10036;
constexpr std::uint8_t kTextPktClassByte = 0xF2;
constexpr std::uint8_t kAppendBit = 0x40;

// Horizontal alignment 2 (code 1) and vertical alignment 3 (code 0).
constexpr std::uint8_t kNewHead = 0x08;

}  // namespace

KelEventTextPkt::KelEventTextPkt() : KelEventExtensionInfo(kTextPktClassByte, KelBytes{kNewHead}) {}

KelEventTextPkt::KelEventTextPkt(KelByteSpan bytes) : KelEventExtensionInfo(bytes) {
    if (m_payload.empty()) throw KelRuntimeError(kErrTextPktBadSize);
    const std::uint8_t head = m_payload[0];
    m_append = (head & kAppendBit) != 0;
    // Codes 3 to 7 stand for no alignment and read as 0. A head of 0x51 gives append on,
    // horizontal code 2 (alignment 3) and vertical code 1 (alignment 2).
    const int horizCode = head >> 3 & 0x07;
    m_horizAlign = horizCode <= 2 ? horizCode + 1 : 0;
    const int vertCode = head & 0x07;
    m_vertAlign = vertCode <= 2 ? 3 - vertCode : 0;
}

std::unique_ptr<KelEvent> KelEventTextPkt::clone() const {
    return std::make_unique<KelEventTextPkt>(*this);
}

bool KelEventTextPkt::setAppend(bool append) {
    const bool previous = m_append;
    m_append = append;
    m_payload[0] = static_cast<std::uint8_t>((m_payload[0] & 0x3F) | (append ? kAppendBit : 0));
    return previous;
}

int KelEventTextPkt::setHorizAlign(int horizAlign) {
    if (horizAlign < 1 || horizAlign > 3) throw KelRuntimeError(kErrTextPktBadHorizAlign);
    const int previous = m_horizAlign;
    m_horizAlign = horizAlign;
    m_payload[0] = static_cast<std::uint8_t>((m_payload[0] & ~0x38) | (horizAlign - 1) << 3);
    return previous;
}

int KelEventTextPkt::setVertAlign(int vertAlign) {
    if (vertAlign < 1 || vertAlign > 3) throw KelRuntimeError(kErrTextPktBadVertAlign);
    const int previous = m_vertAlign;
    m_vertAlign = vertAlign;
    m_payload[0] = static_cast<std::uint8_t>((m_payload[0] & ~0x07) | (3 - vertAlign));
    return previous;
}

std::string KelEventTextPkt::getText() const {
    return std::string(m_payload.begin() + 1, m_payload.end());
}

void KelEventTextPkt::setText(std::string_view text) {
    // The head byte counts towards the limit, so the whole payload stays below kLongPayload.
    if (text.size() >= kLongPayload - 1) throw KelLogicError(kErrTextPktBadSize);
    KelBytes payload;
    payload.reserve(1 + text.size());
    // The head is carried over, so a new text keeps the append flag and alignments.
    payload.push_back(m_payload[0]);
    payload.insert(payload.end(), text.begin(), text.end());
    m_payload.swap(payload);
}

}  // namespace kel::model
