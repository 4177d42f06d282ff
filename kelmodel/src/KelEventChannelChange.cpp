/*
 * Models the channel change events, seven types told apart by class byte, whose value byte packs a
 * channel in bits 7-6 and a value in bits 5-0. The constructor decodes both bytes, and each setter
 * rewrites its own bits beside the member. The permitted value depends on the type, so the order
 * of setter calls matters.
 */
#include "kelmodel/KelEventChannelChange.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrAssignValue = 10016;
constexpr std::uint32_t kErrChannelChangeBadType = 10018;
constexpr std::uint32_t kErrChannelChangeSetBadType = 10019;
constexpr int kMaxAssignValue = 15;

// Types 1-7 in order. The run skips 0xE6, so the type must be looked up, not computed from the
// class byte.
constexpr std::uint8_t kChannelChangeClassBytes[7] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE7};

int typeOf(std::uint8_t classByte) {
    for (int index = 0; index < 7; ++index) {
        if (kChannelChangeClassBytes[index] == classByte) return index + 1;
    }
    return 0;
}

}  // namespace

// Class byte 0 belongs to none of the seven types; setChannelChangeType puts a real one in its
// place.
KelEventChannelChange::KelEventChannelChange() : KelEventExtensionB(std::uint8_t{0}, std::uint8_t{0}) {}

KelEventChannelChange::KelEventChannelChange(KelByteSpan bytes)
    : KelEventExtensionB(bytes),
      m_changeType(typeOf(m_classByte)),
      m_channel(m_valueByte >> 6),
      m_value(m_valueByte & 0x3F) {
    // A value byte of 0x8A gives channel 2 and value 10, which passes; 0x90 gives value 16, which
    // a channel assignment may not hold.
    if (m_changeType == kChannelAssign && m_value > kMaxAssignValue) throw KelRuntimeError(kErrAssignValue);
}

std::unique_ptr<KelEvent> KelEventChannelChange::clone() const {
    return std::make_unique<KelEventChannelChange>(*this);
}

int KelEventChannelChange::getType() const {
    if (m_changeType < 1 || m_changeType > 7) throw KelLogicError(kErrChannelChangeBadType);
    return kTypeChannelChange1 + m_changeType - 1;
}

int KelEventChannelChange::setChannelChangeType(int changeType) {
    if (changeType < 1 || changeType > 7) throw KelLogicError(kErrChannelChangeSetBadType);
    // The reader refuses a channel assignment with a larger value.
    if (changeType == kChannelAssign && m_value > kMaxAssignValue)
        throw KelLogicError(kErrChannelChangeSetBadType);
    const int previous = m_changeType;
    m_changeType = changeType;
    m_classByte = kChannelChangeClassBytes[changeType - 1];
    return previous;
}

int KelEventChannelChange::setChannel(int channel) {
    if (channel < 0 || channel > 3) throw KelLogicError(kErrAssignValue);
    const int previous = m_channel;
    m_channel = channel;
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & 0x3F) | channel << 6);
    return previous;
}

int KelEventChannelChange::setValue(int value) {
    // The limit follows the current type, so when leaving a channel assignment, change the type
    // before setting a value above 15.
    const int highest = m_changeType == kChannelAssign ? kMaxAssignValue : 0x3F;
    if (value < 0 || value > highest) throw KelLogicError(kErrAssignValue);
    const int previous = m_value;
    m_value = value;
    m_valueByte = static_cast<std::uint8_t>((m_valueByte & 0xC0) | value);
    return previous;
}

}  // namespace kel::model
