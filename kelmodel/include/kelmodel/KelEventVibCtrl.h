#pragma once
// A vibration control: on flag in value bit 6, patterns 1-8 as bits 5-0 of 0-7 (other codes: pattern 0).

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventVibCtrl : public KelEventExtensionB {
public:
    // Class byte 0xEE, off, pattern 0.
    KelEventVibCtrl();
    explicit KelEventVibCtrl(KelByteSpan bytes);
    KelEventVibCtrl(const KelEventVibCtrl&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeVibCtrl; }

    bool isOn() const { return m_on; }
    int getPattern() const { return m_pattern; }
    // Patterns 1-8; others raise the logic error 10038.
    int setPattern(int pattern);
    bool setOn(bool on);

private:
    bool m_on = false;
    int m_pattern = 0;
};

}  // namespace kel::model
