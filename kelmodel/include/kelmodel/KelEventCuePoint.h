#pragma once
// A cue point: value byte 0 marks a start point, any other value an end point.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventCuePoint : public KelEventExtensionB {
public:
    // Class byte 0xD0, value 0: a start point.
    KelEventCuePoint();
    explicit KelEventCuePoint(KelByteSpan bytes);
    KelEventCuePoint(const KelEventCuePoint&) = default;

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeCuePoint; }

    bool isStart() const { return m_start; }
    // Writes value byte 0 for a start point, 1 for an end point.
    bool setStart(bool start);

private:
    bool m_start = true;
};

}  // namespace kel::model
