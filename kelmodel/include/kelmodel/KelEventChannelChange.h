#pragma once
// Channel changes 1-7 (class bytes 0xE0-0xE5 and 0xE7): channel in value bits
// 7-6, value in bits 5-0. Type 6, the channel assignment, takes values 0-15.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventChannelChange : public KelEventExtensionB {
public:
    static constexpr int kChannelAssign = 6;

    // Class byte 0 and type 0 until setChannelChangeType.
    KelEventChannelChange();
    // A channel assignment with a value above 15 raises 10016.
    explicit KelEventChannelChange(KelByteSpan bytes);
    KelEventChannelChange(const KelEventChannelChange&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    // Type 0 raises the logic error 10018.
    int getType() const override;

    int getChannelChangeType() const { return m_changeType; }
    int getChannel() const { return m_channel; }
    int getValue() const { return m_value; }
    // Types 1-7 (10019), channel 0-3 and value 0-63, 0-15 for a channel
    // assignment (10016); refused values raise logic errors.
    int setChannelChangeType(int changeType);
    int setChannel(int channel);
    int setValue(int value);

private:
    int m_changeType = 0;
    int m_channel = 0;
    int m_value = 0;
};

}  // namespace kel::model
