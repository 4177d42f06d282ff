/*
 * Keeps a pattern from 1 to 8 and an on flag in step with the value byte, which holds the pattern
 * less one in bits 5-0 and the flag in bit 6. The byte constructor decodes them and the setters
 * encode them.
 */
#include "kelmodel/KelEventVibCtrl.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrBadPattern = 10038;
constexpr std::uint8_t kVibCtrlClassByte = 0xEE;
constexpr int kVibCtrlCount = 8;
// Bits 5-0 of this value code no pattern.
constexpr std::uint8_t kNoPattern = 0x08;

}  // namespace

KelEventVibCtrl::KelEventVibCtrl() : KelEventExtensionB(kVibCtrlClassByte, kNoPattern) {}

KelEventVibCtrl::KelEventVibCtrl(KelByteSpan bytes)
    : KelEventExtensionB(bytes), m_on((m_valueByte & 0x40) != 0) {
    // 0x43 reads as on with pattern 4; a code of 8 or more leaves m_pattern at its initial value.
    const int code = m_valueByte & 0x3F;
    if (code < kVibCtrlCount) m_pattern = code + 1;
}

std::unique_ptr<KelEvent> KelEventVibCtrl::clone() const {
    return std::make_unique<KelEventVibCtrl>(*this);
}

int KelEventVibCtrl::setPattern(int pattern) {
    if (pattern < 1 || pattern > kVibCtrlCount) throw KelLogicError(kErrBadPattern);
    const int previous = m_pattern;
    m_pattern = pattern;
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & 0xC0) | (pattern - 1));
    return previous;
}

bool KelEventVibCtrl::setOn(bool on) {
    const bool previous = m_on;
    m_on = on;
    m_valueByte = static_cast<std::uint8_t>((on ? 0x40 : 0) | (m_valueByte & 0x3F));
    return previous;
}

}  // namespace kel::model
