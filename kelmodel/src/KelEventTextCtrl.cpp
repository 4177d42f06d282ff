/*
 * Keeps an action number from 1 to 5 in step with the value byte that codes it; the byte
 * constructor decodes in one direction and setAction encodes in the other.
 */
#include "kelmodel/KelEventTextCtrl.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrTextCtrlBadAction = 10033;
constexpr std::uint8_t kTextCtrlClassByte = 0xEB;
// Value bytes of actions 1-5; 3 codes no action.
constexpr std::uint8_t kActionBytes[5] = {0, 1, 2, 4, 5};
constexpr std::uint8_t kTextCtrlNoAction = 3;

}  // namespace

KelEventTextCtrl::KelEventTextCtrl() : KelEventExtensionB(kTextCtrlClassByte, kTextCtrlNoAction) {}

KelEventTextCtrl::KelEventTextCtrl(KelByteSpan bytes) : KelEventExtensionB(bytes) {
    // A byte that is not in the table, such as 3, leaves m_action at its initial value; 4 matches
    // index 3 and gives action 4.
    for (int index = 0; index < 5; ++index) {
        if (kActionBytes[index] == m_valueByte) m_action = index + 1;
    }
}

std::unique_ptr<KelEvent> KelEventTextCtrl::clone() const {
    return std::make_unique<KelEventTextCtrl>(*this);
}

int KelEventTextCtrl::setAction(int action) {
    if (action < 1 || action > 5) throw KelLogicError(kErrTextCtrlBadAction);
    const int previous = m_action;
    m_action = action;
    m_valueByte = kActionBytes[action - 1];
    return previous;
}

}  // namespace kel::model
