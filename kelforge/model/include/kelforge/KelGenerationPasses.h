#pragma once
// The passes a generated Kel file model goes through before it is written: packet
// order of animations, timing restated after loop marks, one master volume first,
// and the gates of short drum notes.

#include "kelmodel/KelFile.h"

namespace kel::forge {

class ModelReporter;

// Moves a type-1 animation packet that precedes a picture packet and a type-2 or
// type-3 animation packet (in time order) right behind the picture packet, at its
// time. First track only. True when a packet moved.
bool orderAnimationPackets(kel::model::KelFile& file);

// Puts the timing in force behind every loop start mark that has no timing event of
// its own time. First track only. The scan is the plain form the one that looks the
// times up is held to.
void restateTimingAfterJumps(kel::model::KelFile& file);
void restateTimingAfterJumpsByScan(kel::model::KelFile& file);

// Keeps the last master volume of the first track, at the front and at time 0, and
// drops the others (their number logged through reporter). True when the track changed.
bool moveMasterVolumeFirst(kel::model::KelFile& file, ModelReporter* reporter = nullptr);

// The gate a drum note of at most 50 ticks must have: the ticks until the same key
// sounds again on its channel or its track ends, minus one, at most 50. With
// CheckOnly::Yes the tracks stay as they are. True when a gate needs (or got) a fix.
enum class CheckOnly { No, Yes };
bool checkDrumNotes(kel::model::KelTrackList& tracks, CheckOnly checkOnly);

}  // namespace kel::forge
