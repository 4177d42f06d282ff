/*
 * Models an LED control event whose value byte holds an on flag in bit 6 and a color code in bits
 * 5-0, one less than the color number.
 */
#include "kelmodel/KelEventLedCtrl.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrBadColor = 10020;
constexpr std::uint8_t kLedCtrlClassByte = 0xED;
constexpr int kCount = 16;
// Bits 5-0 of this value code no color.
constexpr std::uint8_t kNoColor = 0x10;

}  // namespace

KelEventLedCtrl::KelEventLedCtrl() : KelEventExtensionB(kLedCtrlClassByte, kNoColor) {}

KelEventLedCtrl::KelEventLedCtrl(KelByteSpan bytes)
    : KelEventExtensionB(bytes), m_on((m_valueByte & 0x40) != 0) {
    const int code = m_valueByte & 0x3F;
    // 0x45 reads as on with color 6. Codes of 16 and above leave m_color at its initial value, and
    // the byte is kept as read.
    if (code < kCount) m_color = code + 1;
}

std::unique_ptr<KelEvent> KelEventLedCtrl::clone() const {
    return std::make_unique<KelEventLedCtrl>(*this);
}

int KelEventLedCtrl::setColor(int color) {
    if (color < 1 || color > kCount) throw KelLogicError(kErrBadColor);
    const int previous = m_color;
    m_color = color;
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & 0xC0) | (color - 1));
    return previous;
}

bool KelEventLedCtrl::setOn(bool on) {
    const bool previous = m_on;
    m_on = on;
    // Keeps only the color bits, so bit 7 is cleared here, whereas setColor preserves it.
    m_valueByte = static_cast<std::uint8_t>((on ? 0x40 : 0) | (m_valueByte & 0x3F));
    return previous;
}

}  // namespace kel::model
