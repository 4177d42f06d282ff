/*
 * Models five control events told apart by class byte, including the filler and the end of track,
 * whose value byte must be 0 on reading. One constructor reads bytes strictly, and another
 * converts an existing KelEventExtensionB and clears its value. The type number found by
 * playTypeOf then selects the kind that getType reports.
 */
#include "kelmodel/KelEventPlayCtrl.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrValueNotZero = 10030;
constexpr std::uint32_t kErrPlayCtrlBadType = 10031;
constexpr std::uint32_t kErrPlayCtrlSetBadType = 10032;

// Class bytes of types 1-5, and the kind of each type.
constexpr std::uint8_t kPlayCtrlClassBytes[5] = {0xBD, 0xBE, 0xBF, 0xDE, 0xDF};
// Class byte 0xDE is type 4 and reports kTypeFiller; 0xDF is type 5 and reports kTypeEndOfTrack.
constexpr int kKinds[5] = {KelEvent::kTypePlayCtrl1, KelEvent::kTypePlayCtrl2, KelEvent::kTypePlayCtrl3,
                           KelEvent::kTypeFiller, KelEvent::kTypeEndOfTrack};

int playTypeOf(std::uint8_t classByte) {
    for (int index = 0; index < 5; ++index) {
        if (kPlayCtrlClassBytes[index] == classByte) return index + 1;
    }
    // 0 means an unlisted class byte, for which getType throws.
    return 0;
}

}  // namespace

KelEventPlayCtrl::KelEventPlayCtrl() : KelEventExtensionB(std::uint8_t{0}, std::uint8_t{0}) {}

KelEventPlayCtrl::KelEventPlayCtrl(KelByteSpan bytes)
    : KelEventExtensionB(bytes), m_ctrlType(playTypeOf(m_classByte)) {
    // Applies whatever the class byte is, even when no type was recognized.
    if (m_valueByte != 0) throw KelRuntimeError(kErrValueNotZero);
}

KelEventPlayCtrl::KelEventPlayCtrl(const KelEventExtensionB& other)
    : KelEventExtensionB(other), m_ctrlType(playTypeOf(m_classByte)) {
    // Only a recognized type has its value cleared, so an event of another class keeps its byte.
    if (m_ctrlType != 0) m_valueByte = 0;
}

std::unique_ptr<KelEvent> KelEventPlayCtrl::clone() const {
    return std::make_unique<KelEventPlayCtrl>(*this);
}

int KelEventPlayCtrl::getType() const {
    if (m_ctrlType < 1 || m_ctrlType > 5) throw KelLogicError(kErrPlayCtrlBadType);
    return kKinds[m_ctrlType - 1];
}

int KelEventPlayCtrl::setCtrlType(int ctrlType) {
    if (ctrlType < 1 || ctrlType > 5) throw KelLogicError(kErrPlayCtrlSetBadType);
    const int previous = m_ctrlType;
    m_ctrlType = ctrlType;
    // Changes the class byte alone and leaves the value byte as it is.
    m_classByte = kPlayCtrlClassBytes[ctrlType - 1];
    return previous;
}

}  // namespace kel::model
