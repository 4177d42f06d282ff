#pragma once
// A fine pitch bend: the extension-A events on extension channel 4 from
// version 4. Class-byte bits 6-5 hold the channel, bits 4-0 and payload byte 0
// the 13-bit bend.

#include "KelEventExtensionA.h"

namespace kel::model {

class KelEventFinePitchBend : public KelEventExtensionA {
public:
    // Extension channel 4, class byte 0, payload of one zero byte.
    KelEventFinePitchBend();
    // An empty payload becomes one zero byte, and the bend is then 0.
    explicit KelEventFinePitchBend(KelByteSpan bytes);
    KelEventFinePitchBend(const KelEventFinePitchBend&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeFinePitchBend; }

    int getChannel() const { return m_channel; }
    int getBend() const { return m_bend; }
    // Channel 0-3 and bend 0-0x1FFF; others raise a logic error.
    int setChannel(int channel);
    int setBend(int bend);

private:
    int m_channel = 0;
    int m_bend = 0;
};

}  // namespace kel::model
