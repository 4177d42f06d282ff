/*
 * Models a fine pitch bend, whose 13-bit value is split between the class byte and one payload
 * byte. Bits 6-5 of the class byte hold the channel and bits 4-0 the high part of the bend, so
 * both setters rewrite the class byte.
 */
#include "kelmodel/KelEventFinePitchBend.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrFinePitchBendBadValue = 10197;

}  // namespace

KelEventFinePitchBend::KelEventFinePitchBend() : KelEventExtensionA(0) {
    // The payload needs this byte from the start, because setBend writes m_payload[0] without
    // checking the size.
    m_payload.assign(1, 0);
}

KelEventFinePitchBend::KelEventFinePitchBend(KelByteSpan bytes) : KelEventExtensionA(bytes) {
    m_channel = (m_classByte >> 5) & 0x03;
    if (m_payload.empty()) {
        // Without its low byte the bend reads as 0, and the class byte is
        // made to say so.
        m_payload.assign(1, 0);
        // 0x60 keeps the channel bits and clears the high bend bits.
        m_classByte &= 0x60;
    }
    m_bend = (m_classByte & 0x1F) << 8 | m_payload[0];
}

std::unique_ptr<KelEvent> KelEventFinePitchBend::clone() const {
    return std::make_unique<KelEventFinePitchBend>(*this);
}

int KelEventFinePitchBend::setChannel(int channel) {
    if (channel < 0 || channel > 3) throw KelLogicError(kErrFinePitchBendBadValue);
    const int previous = m_channel;
    m_channel = channel;
    m_classByte = static_cast<std::uint8_t>((m_classByte & 0x1F) | channel << 5);
    return previous;
}

int KelEventFinePitchBend::setBend(int bend) {
    if (bend < 0 || bend > 0x1FFF) throw KelLogicError(kErrFinePitchBendBadValue);
    const int previous = m_bend;
    m_bend = bend;
    // Channel 2 with bend 0x1234 gives class byte 0x40 | 0x12 = 0x52 and payload byte 0x34.
    m_classByte = static_cast<std::uint8_t>((m_classByte & 0x60) | bend >> 8);
    m_payload[0] = static_cast<std::uint8_t>(bend);
    return previous;
}

}  // namespace kel::model
