#pragma once
// A jump: jump back (value bit 6), jump id 0-3 (bits 5-4) and a repeat count
// 0-15 (bits 3-0); bits 3-0 of 0xF mean repeat forever.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventJump : public KelEventExtensionB {
public:
    // Class byte 0xD1, value 0: every field 0.
    KelEventJump();
    explicit KelEventJump(KelByteSpan bytes);
    KelEventJump(const KelEventJump&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeJump; }

    bool isJumpBack() const { return m_jumpBack; }
    int getJumpId() const { return m_jumpId; }
    // The repeat field, kept while the jump is infinite.
    int getRepeatCount() const { return m_repeatCount; }
    bool isInfinite() const { return m_infinite; }

    bool setJumpBack(bool jumpBack);
    // Jump id 0-3 and repeat count 0-15; others raise a logic error.
    int setJumpId(int jumpId);
    int setRepeatCount(int repeatCount);
    // Infinite writes bits 3-0 = 0xF; finite writes the repeat field back.
    bool setInfinite(bool infinite);

private:
    bool m_jumpBack = false;
    int m_jumpId = 0;
    int m_repeatCount = 0;
    bool m_infinite = false;
};

}  // namespace kel::model
