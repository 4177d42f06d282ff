#pragma once
// A picture control: value bytes 0-2 are actions 1-3; any other value is action 0.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventPictureCtrl : public KelEventExtensionB {
public:
    // Class byte 0xEC, action 0.
    KelEventPictureCtrl();
    explicit KelEventPictureCtrl(KelByteSpan bytes);
    KelEventPictureCtrl(const KelEventPictureCtrl&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypePictureCtrl; }

    int getAction() const { return m_action; }
    // Actions 1-3; others raise the logic error 10024.
    int setAction(int action);

private:
    int m_action = 0;
};

}  // namespace kel::model
