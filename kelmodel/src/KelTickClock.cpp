#include "kelmodel/KelTickClock.h"

#include "KelRound.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventTiming.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrTickOverflow = 10070;

}  // namespace

double KelTickClock::tickLengthOf(const KelEventTiming& timing) {
    return 60000.0 / timing.getTempo() / timing.getTimebase();
}

std::uint32_t KelTickClock::advanceTo(std::uint64_t count) {
    if (count >= kTickLimit) throw KelRuntimeError(kErrTickOverflow);
    m_clock += static_cast<double>(count - m_count) * m_tickLength;
    m_count = count;
    const double rounded = roundHalfAway(m_clock);
    if (!(m_clock >= 0.0 && rounded <= kMaxTimeMs)) throw KelRuntimeError(kErrTickOverflow);
    m_now = static_cast<std::uint32_t>(rounded);
    return m_now;
}

}  // namespace kel::model
