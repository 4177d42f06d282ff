#pragma once
// An LED control: on flag in value bit 6, colours 1-16 as bits 5-0 of 0-15 (other codes: colour 0).

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventLedCtrl : public KelEventExtensionB {
public:
    // Class byte 0xED, off, color 0.
    KelEventLedCtrl();
    explicit KelEventLedCtrl(KelByteSpan bytes);
    KelEventLedCtrl(const KelEventLedCtrl&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeLedCtrl; }

    bool isOn() const { return m_on; }
    int getColor() const { return m_color; }
    // Colors 1-16; others raise the logic error 10020.
    int setColor(int color);
    bool setOn(bool on);

private:
    bool m_on = false;
    int m_color = 0;
};

}  // namespace kel::model
