#pragma once
// Play controls 1-5: class bytes 0xBD, 0xBE, 0xBF, 0xDE (type 4, the filler)
// and 0xDF (type 5, the end-of-track marker); the value byte is always 0.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventPlayCtrl : public KelEventExtensionB {
public:
    static constexpr int kFiller = 4;
    static constexpr int kEndOfTrack = 5;

    // Class byte 0 and type 0 until setCtrlType.
    KelEventPlayCtrl();
    // A value byte other than 0 raises 10030.
    explicit KelEventPlayCtrl(KelByteSpan bytes);
    KelEventPlayCtrl(const KelEventPlayCtrl&) = default;
    // A play control from a plain control event holding play-control bytes;
    // other class bytes give type 0.
    explicit KelEventPlayCtrl(const KelEventExtensionB& other);

    std::unique_ptr<KelEvent> clone() const override;
    // Type 0 raises the logic error 10031.
    int getType() const override;

    int getCtrlType() const { return m_ctrlType; }
    // Types 1-5; others raise the logic error 10032.
    int setCtrlType(int ctrlType);

private:
    int m_ctrlType = 0;
};

}  // namespace kel::model
