/*
 * Models a cue point event whose value byte tells start from non-start.
 */
#include "kelmodel/KelEventCuePoint.h"

namespace kel::model {

namespace {

constexpr std::uint8_t kCuePointClassByte = 0xD0;

}  // namespace

KelEventCuePoint::KelEventCuePoint() : KelEventExtensionB(kCuePointClassByte, 0) {}

// Every nonzero value byte reads as not a start, and getData returns that byte unchanged until
// setStart writes 0 or 1.
KelEventCuePoint::KelEventCuePoint(KelByteSpan bytes)
    : KelEventExtensionB(bytes), m_start(m_valueByte == 0) {}

std::unique_ptr<KelEvent> KelEventCuePoint::clone() const {
    return std::make_unique<KelEventCuePoint>(*this);
}

bool KelEventCuePoint::setStart(bool start) {
    const bool previous = m_start;
    m_start = start;
    m_valueByte = start ? 0 : 1;
    return previous;
}

}  // namespace kel::model
