/*
 * An extension-B event of class byte 0xEF that also offers its value byte as an action number; the
 * base class reads the bytes first.
 */
#include "kelmodel/KelEventAnimCtrl.h"

namespace kel::model {

namespace {

constexpr std::uint8_t kAnimCtrlClassByte = 0xEF;
// Value bytes 0-2 are actions 1-3; 3 codes no action.
constexpr std::uint8_t kNoAction = 3;

}  // namespace

KelEventAnimCtrl::KelEventAnimCtrl() : KelEventExtensionB(kAnimCtrlClassByte, kNoAction) {}

KelEventAnimCtrl::KelEventAnimCtrl(KelByteSpan bytes) : KelEventExtensionB(bytes) {
    // Other value bytes raise no error and leave m_action at its initial value.
    if (m_valueByte <= 2) m_action = m_valueByte + 1;
}

std::unique_ptr<KelEvent> KelEventAnimCtrl::clone() const {
    return std::make_unique<KelEventAnimCtrl>(*this);
}

}  // namespace kel::model
