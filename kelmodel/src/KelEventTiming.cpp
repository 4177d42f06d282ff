/*
 * Holds a timebase, coded by the low nibble of the class byte, and a tempo, held in the value
 * byte. setTimebase takes a coded timebase directly and sends others through fitTimebase, which
 * picks a coded one and rescales the tempo to keep the tick length close. The setters update the
 * members and the raw bytes together.
 */
#include "kelmodel/KelEventTiming.h"

#include <cmath>

#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrBadTimebase = 10037;
constexpr std::uint8_t kClassTiming = 0xC0;
constexpr int kMinTempo = 20;

// Timebases by the low nibble of the class byte; 0 for nibbles without one.
constexpr int kTimebases[16] = {6, 12, 24, 48, 96, 192, 384, 0, 15, 30, 60, 120, 240, 480, 960, 0};

// The coded timebases in the order the fit tries them.
constexpr int kFitOrder[14] = {6, 12, 15, 24, 30, 48, 60, 96, 120, 192, 240, 384, 480, 960};

int nibbleOf(int timebase) {
    for (int nibble = 0; nibble < 16; ++nibble) {
        // Entries of 0 are skipped, so a timebase of 0 gives -1 and not nibble 7.
        if (kTimebases[nibble] != 0 && kTimebases[nibble] == timebase) return nibble;
    }
    return -1;
}

}  // namespace

KelEventTiming::KelEventTiming()
    : KelEventExtensionB(kClassTiming, 0), m_timebase(kTimebases[0]), m_tempo(kMinTempo) {}

KelEventTiming::KelEventTiming(KelByteSpan bytes) : KelEventExtensionB(bytes) {
    m_timebase = kTimebases[m_classByte & 0x0F];
    if (m_timebase == 0) throw KelRuntimeError(kErrBadTimebase);
    // A value byte below 20 reads as tempo 20, while m_valueByte keeps the byte as it was read.
    m_tempo = m_valueByte < kMinTempo ? kMinTempo : m_valueByte;
}

KelEventTiming KelEventTiming::songDefault() {
    KelEventTiming timing;
    // One tick then lasts 60000 / 48 / 125 = 10 ms.
    timing.setTimebase(48);
    timing.setTempo(125);
    return timing;
}

std::unique_ptr<KelEvent> KelEventTiming::clone() const {
    return std::make_unique<KelEventTiming>(*this);
}

int KelEventTiming::setTempo(int tempo) {
    if (tempo < 0 || tempo > 255) throw KelLogicError(kErrBadTimebase);
    const int previous = m_tempo;
    m_tempo = tempo;
    m_valueByte = static_cast<std::uint8_t>(tempo);
    return previous;
}

int KelEventTiming::setTimebase(int timebase) {
    int nibble = nibbleOf(timebase);
    if (nibble < 0) {
        // The fit works on a local tempo, so when it throws the event is still unchanged.
        int tempo = m_tempo;
        fitTimebase(timebase, tempo);
        nibble = nibbleOf(timebase);
        m_tempo = tempo;
        m_valueByte = static_cast<std::uint8_t>(tempo);
    }
    const int previous = m_timebase;
    m_timebase = timebase;
    m_classByte = static_cast<std::uint8_t>((m_classByte & 0xF0) | nibble);
    return previous;
}

void KelEventTiming::fitTimebase(int& timebase, int& tempo) {
    const double requested = timebase;
    const double tick = 60000.0 / requested / tempo;
    double bestTick = 0;
    int bestTimebase = kFitOrder[0];
    int bestTempo = 0;
    bool found = false;
    for (const int candidate : kFitOrder) {
        const double fitted = std::round(60000.0 / (tick * candidate));
        // A tempo of 0 makes the tick infinite and the fitted tempo 0, so no candidate passes and
        // the call throws.
        if (!(fitted >= kMinTempo && fitted <= 255)) continue;
        const double candidateTick = 60000.0 / candidate / fitted;
        // A candidate must match the tick no worse than the best so far and lie strictly closer to
        // the requested timebase. Timebase 100 at tempo 120 has a 5 ms tick: 48, 60 and 96 are
        // taken in turn, 120 is further off, and the result is 96 at tempo 125.
        if (std::fabs(candidateTick - tick) <= std::fabs(bestTick - tick) &&
            std::fabs(candidate - requested) < std::fabs(bestTimebase - requested)) {
            bestTimebase = candidate;
            bestTempo = static_cast<int>(fitted);
            bestTick = candidateTick;
            found = true;
        }
    }
    if (!found) throw KelRuntimeError(kErrBadTimebase);
    timebase = bestTimebase;
    tempo = bestTempo;
}

}  // namespace kel::model
