#pragma once
// Master volume 0-127 in the value byte.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventMasterVolume : public KelEventExtensionB {
public:
    // Class byte 0xB0, value 0.
    KelEventMasterVolume();
    // Values of 128 or more raise 10022.
    explicit KelEventMasterVolume(KelByteSpan bytes);
    KelEventMasterVolume(const KelEventMasterVolume&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeMasterVolume; }

    int getVolume() const { return m_volume; }
    // 0-127; others raise a logic error.
    int setVolume(int volume);

private:
    int m_volume = 0;
};

}  // namespace kel::model
