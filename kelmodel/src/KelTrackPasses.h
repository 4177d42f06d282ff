#pragma once
// The track passes as the writer runs them.

#include "kelmodel/KelFile.h"

namespace kel::model {

enum class Timing { AsTheyStand, FromDeltas };

// KelFile::placeNopMarkers, computeEventTimes and requantizeDeltaTimes in turn, without
// working the times out a second time for the last pass: they were just set from the delta
// times. Timing::FromDeltas runs computeEventTimes first; where placeNopMarkers then changes
// nothing, the times it set stand.
void prepareTracksForWriting(KelTrackList& tracks, Timing timing);

}  // namespace kel::model
