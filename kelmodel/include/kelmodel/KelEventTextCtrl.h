#pragma once
// A text control: value bytes 0, 1, 2, 4 and 5 are actions 1-5; any other
// value is action 0 (none).

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventTextCtrl : public KelEventExtensionB {
public:
    // Class byte 0xEB, action 0.
    KelEventTextCtrl();
    explicit KelEventTextCtrl(KelByteSpan bytes);
    KelEventTextCtrl(const KelEventTextCtrl&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeTextCtrl; }

    int getAction() const { return m_action; }
    // Actions 1-5; others raise the logic error 10033.
    int setAction(int action);

private:
    int m_action = 0;
};

}  // namespace kel::model
