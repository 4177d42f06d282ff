#pragma once
// The track passes as the writer runs them.

#include "kelmodel/KelFile.h"

namespace kel::model {

// KelFile::placeNopMarkers, computeEventTimes and requantizeDeltaTimes in turn, without
// working the times out a second time for the last pass: they were just set from the delta
// times.
void prepareTracksForWriting(KelTrackList& tracks);

}  // namespace kel::model
