#pragma once
// Rescales the note velocities of MIDI content made for one synthesizer
// generation so that it sounds as loud on another. Each generation has its own
// loudness level per General MIDI program and drum key.

#include <map>
#include <string>
#include <utility>

#include "kelmodel/KelFile.h"

namespace kel::forge::levels {

// Levels keyed by (drum flag, program 0-127 or drum key 35-81); melodic
// entries sort before drum entries.
using MidiLevelTable = std::map<std::pair<bool, int>, int>;

// Levels of content of format version 2.00 (the KEL 1.1 level set).
const MidiLevelTable& midiLevelsKel11();
// Levels of content of major version 3 (the KEL 2.x level set).
const MidiLevelTable& midiLevelsKel2x();

enum class LevelPass { Measure, Apply };

// Converts the velocities of the notes of all tracks from one level set to the
// other: a measuring pass finds the factor that keeps every velocity within
// range, an applying pass uses it. Returns the factor; warning lines (each
// ending in "\n") are appended to warnings.
double convertMidiLevels(kel::model::KelTrackList& tracks, const MidiLevelTable& fromTable,
                         const MidiLevelTable& toTable, std::string& warnings);

// One pass over the tracks merged in time order, starting from factor and
// raising it for every note that would overflow; velocities change only in the
// applying pass. Returns the factor reached.
double convertMidiLevelsPass(kel::model::KelTrackList& tracks, const MidiLevelTable& fromTable,
                             const MidiLevelTable& toTable, double factor, LevelPass pass,
                             std::string& warnings);

}  // namespace kel::forge::levels
