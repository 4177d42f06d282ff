#pragma once
// Master tune -12..+12 semitones, stored as value byte tune + 64.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventMasterTune : public KelEventExtensionB {
public:
    // Class byte 0xB3, tune 0 (value byte 64).
    KelEventMasterTune();
    // A tune outside -12..+12 raises 10021.
    explicit KelEventMasterTune(KelByteSpan bytes);
    KelEventMasterTune(const KelEventMasterTune&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeMasterTune; }

    int getTune() const { return m_tune; }
    // -12..+12; others raise a logic error.
    int setTune(int tune);

private:
    int m_tune = 0;
};

}  // namespace kel::model
