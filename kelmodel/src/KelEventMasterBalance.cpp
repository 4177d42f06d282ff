/*
 * Models a master balance event whose value byte is the balance itself, 0-127, kept equal to
 * m_balance.
 */
#include "kelmodel/KelEventMasterBalance.h"

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrMasterBalanceBadValue = 10187;
constexpr std::uint8_t kMasterBalanceClassByte = 0xB1;

}  // namespace

KelEventMasterBalance::KelEventMasterBalance() : KelEventExtensionB(kMasterBalanceClassByte, 0) {}

KelEventMasterBalance::KelEventMasterBalance(KelByteSpan bytes) : KelEventExtensionB(bytes) {
    // Bit 7 must be clear. Bad input bytes raise a KelRuntimeError, while a bad argument to
    // setBalance raises a KelLogicError with the same code.
    if (m_valueByte >= 0x80) throw KelRuntimeError(kErrMasterBalanceBadValue);
    m_balance = m_valueByte;
}

std::unique_ptr<KelEvent> KelEventMasterBalance::clone() const {
    return std::make_unique<KelEventMasterBalance>(*this);
}

int KelEventMasterBalance::setBalance(int balance) {
    if (balance < 0 || balance > 0x7F) throw KelLogicError(kErrMasterBalanceBadValue);
    const int previous = m_balance;
    m_balance = balance;
    // The range check above makes this narrowing lossless.
    m_valueByte = static_cast<std::uint8_t>(balance);
    return previous;
}

}  // namespace kel::model
