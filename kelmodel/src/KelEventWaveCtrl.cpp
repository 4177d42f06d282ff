/*
 * Keeps a control type, a channel and a value in step with two raw bytes. The type selects the
 * class byte, 0xE8 or 0xE9, while the value byte holds the channel in its top two bits and the
 * value in the other six. The byte constructor decodes these and the setters encode them.
 */
#include "kelmodel/KelEventWaveCtrl.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrWaveCtrlSetBadType = 10039;
constexpr std::uint32_t kErrWaveCtrlBadType = 10040;
constexpr std::uint8_t kWaveCtrlClassBytes[2] = {0xE8, 0xE9};

}  // namespace

// Class byte 0 belongs to neither control type, so setCtrlType has to supply a real one.
KelEventWaveCtrl::KelEventWaveCtrl() : KelEventExtensionB(std::uint8_t{0}, std::uint8_t{0}) {}

KelEventWaveCtrl::KelEventWaveCtrl(KelByteSpan bytes)
    : KelEventExtensionB(bytes), m_channel(m_valueByte >> 6), m_value(m_valueByte & 0x3F) {
    if (m_classByte == kWaveCtrlClassBytes[0]) m_ctrlType = 1;
    if (m_classByte == kWaveCtrlClassBytes[1]) m_ctrlType = 2;
}

std::unique_ptr<KelEvent> KelEventWaveCtrl::clone() const {
    return std::make_unique<KelEventWaveCtrl>(*this);
}

int KelEventWaveCtrl::getType() const {
    if (m_ctrlType == 1) return kTypeWaveCtrl1;
    if (m_ctrlType == 2) return kTypeWaveCtrl2;
    // An event with neither type set has no type to report, so this throws.
    throw KelLogicError(kErrWaveCtrlBadType);
}

int KelEventWaveCtrl::setCtrlType(int ctrlType) {
    if (ctrlType < 1 || ctrlType > 2) throw KelLogicError(kErrWaveCtrlSetBadType);
    const int previous = m_ctrlType;
    m_ctrlType = ctrlType;
    m_classByte = kWaveCtrlClassBytes[ctrlType - 1];
    return previous;
}

int KelEventWaveCtrl::setChannel(int channel) {
    if (channel < 0 || channel > 3) throw KelLogicError(kErrWaveCtrlSetBadType);
    const int previous = m_channel;
    m_channel = channel;
    // Channel 2 with value 5 is stored as 0x85.
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & 0x3F) | channel << 6);
    return previous;
}

int KelEventWaveCtrl::setValue(int value) {
    if (value < 0 || value > 0x3F) throw KelLogicError(kErrWaveCtrlSetBadType);
    const int previous = m_value;
    m_value = value;
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & 0xC0) | value);
    return previous;
}

}  // namespace kel::model
