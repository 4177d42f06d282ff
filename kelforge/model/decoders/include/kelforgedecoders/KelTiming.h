#pragma once
// Tick lengths of Kel timing: a timebase (ticks per beat) and a tempo (beats per minute) give
// 60000 / timebase / tempo ms a tick.

namespace kel::forge {

// The coded timebases, in the order the fitting tries them.
inline constexpr unsigned kKelTimebases[] = {6, 12, 15, 24, 30, 48, 60, 96, 120, 192, 240, 384, 480, 960};

// 60000 / timebase / tempo, in double arithmetic.
double msPerTick(unsigned timebase, unsigned tempo);
// ticks x 60000 / timebase / tempo, in double arithmetic.
double ticksToMs(unsigned timebase, unsigned tempo, double ticks);

// The coded timebase and the tempo of 20-255 (rounded half away from zero) whose tick length
// comes closest to msPerTick; timebase holds the preferred one on entry. A candidate replaces
// the one found so far only when its tick length is at least as close and its timebase is
// nearer the preferred one. Timebase 6 and tempo 0 when no candidate has a tempo in range.
void fitTimebaseAndTempo(unsigned& timebase, unsigned& tempo, double msPerTick);

}  // namespace kel::forge
