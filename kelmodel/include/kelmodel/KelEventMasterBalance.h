#pragma once
// Master balance 0-127 in the value byte.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventMasterBalance : public KelEventExtensionB {
public:
    // Class byte 0xB1, value 0.
    KelEventMasterBalance();
    // Values of 128 or more raise 10187.
    explicit KelEventMasterBalance(KelByteSpan bytes);
    KelEventMasterBalance(const KelEventMasterBalance&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeMasterBalance; }

    int getBalance() const { return m_balance; }
    // 0-127; others raise a logic error.
    int setBalance(int balance);

private:
    int m_balance = 0;
};

}  // namespace kel::model
