/*
 * Models a picture control event whose value byte is the action number less one.
 */
#include "kelmodel/KelEventPictureCtrl.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrBadAction = 10024;
constexpr std::uint8_t kPictureCtrlClassByte = 0xEC;
// Value bytes 0-2 are actions 1-3; 3 codes no action.
constexpr std::uint8_t kPictureCtrlNoAction = 3;

}  // namespace

KelEventPictureCtrl::KelEventPictureCtrl()
    : KelEventExtensionB(kPictureCtrlClassByte, kPictureCtrlNoAction) {}

KelEventPictureCtrl::KelEventPictureCtrl(KelByteSpan bytes) : KelEventExtensionB(bytes) {
    // Larger bytes leave m_action at its initial value without an error, and getData still writes
    // the byte that was read.
    if (m_valueByte <= 2) m_action = m_valueByte + 1;
}

std::unique_ptr<KelEvent> KelEventPictureCtrl::clone() const {
    return std::make_unique<KelEventPictureCtrl>(*this);
}

int KelEventPictureCtrl::setAction(int action) {
    // The no-action code cannot be set through here; it comes from the default constructor or from
    // the bytes read.
    if (action < 1 || action > 3) throw KelLogicError(kErrBadAction);
    const int previous = m_action;
    m_action = action;
    m_valueByte = static_cast<std::uint8_t>(action - 1);
    return previous;
}

}  // namespace kel::model
