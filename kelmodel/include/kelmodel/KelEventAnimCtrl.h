#pragma once
// An animation control: value bytes 0-2 are actions 1-3; any other value is action 0.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventAnimCtrl : public KelEventExtensionB {
public:
    // Class byte 0xEF, action 0.
    KelEventAnimCtrl();
    explicit KelEventAnimCtrl(KelByteSpan bytes);
    KelEventAnimCtrl(const KelEventAnimCtrl&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeAnimCtrl; }

    int getAction() const { return m_action; }

private:
    int m_action = 0;
};

}  // namespace kel::model
