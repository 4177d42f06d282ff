#pragma once
// Wave controls 1 and 2 (class bytes 0xE8 and 0xE9): channel in value bits
// 7-6, value in bits 5-0.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventWaveCtrl : public KelEventExtensionB {
public:
    // Class byte 0 and type 0 until setCtrlType.
    KelEventWaveCtrl();
    explicit KelEventWaveCtrl(KelByteSpan bytes);
    KelEventWaveCtrl(const KelEventWaveCtrl&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    // Types other than 1 and 2 raise the logic error 10040.
    int getType() const override;

    int getCtrlType() const { return m_ctrlType; }
    int getChannel() const { return m_channel; }
    int getValue() const { return m_value; }
    // Type 1 or 2, channel 0-3, value 0-63; others raise the logic error 10039.
    int setCtrlType(int ctrlType);
    int setChannel(int channel);
    int setValue(int value);

private:
    int m_ctrlType = 0;
    int m_channel = 0;
    int m_value = 0;
};

}  // namespace kel::model
