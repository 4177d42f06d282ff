/*
 * Works out how many milliseconds a tick lasts and raises the error for a tick count that has run
 * too far.
 */
#include "kelmodel/KelTickClock.h"

#include "kelmodel/KelError.h"
#include "kelmodel/KelEventTiming.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrTickOverflow = 10070;

}  // namespace

double KelTickClock::tickLengthOf(const KelEventTiming& timing) {
    // A minute's milliseconds over beats, then over ticks per beat: tempo 120 and timebase 48 give
    // 500 / 48, about 10.42 ms.
    return 60000.0 / timing.getTempo() / timing.getTimebase();
}

void KelTickClock::overflow() {
    throw KelRuntimeError(kErrTickOverflow);
}

}  // namespace kel::model
