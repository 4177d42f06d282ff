#pragma once
// Timebase (ticks per beat, coded in the class byte's low nibble) and tempo
// (beats per minute, the value byte). One tick lasts 60000 / tempo / timebase ms.

#include "KelEventExtensionB.h"

namespace kel::model {

class KelEventTiming : public KelEventExtensionB {
public:
    // Class byte 0xC0 (timebase 6), value byte 0 (read as tempo 20).
    KelEventTiming();
    // Nibbles 7 and 15 raise 10037; tempo bytes below 20 read as 20.
    explicit KelEventTiming(KelByteSpan bytes);
    KelEventTiming(const KelEventTiming&) = default;

    // Timebase 48 and tempo 125 (10 ms ticks), what a song without timing plays at.
    static KelEventTiming songDefault();

    std::unique_ptr<KelEvent> clone() const override;
    int getType() const override { return kTypeTiming; }

    int getTimebase() const { return m_timebase; }
    int getTempo() const { return m_tempo; }
    // Tempo 0-255; others raise a logic error.
    int setTempo(int tempo);
    // A timebase without a code is fitted (timebase and tempo change together);
    // raises 10037 when nothing fits.
    int setTimebase(int timebase);

    // Finds the coded timebase and a tempo whose tick length comes closest to
    // that of the requested pair; raises 10037 when none has a tempo of 20-255.
    static void fitTimebase(int& timebase, int& tempo);

private:
    int m_timebase;
    int m_tempo;
};

}  // namespace kel::model
