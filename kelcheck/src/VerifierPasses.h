#pragma once
// The verifier's repair and conversion passes over a parsed Kel file. Each
// pass changes the model in place and reports what it did through the log.

#include "CheckLog.h"
#include "kelmodel/KelFile.h"

namespace kel::check {

enum class TrackPasses { Skip, Run };

// The file's bytes; with TrackPasses::Run the writer first places the filler
// events and re-derives times and delta times on the file's own tracks.
kel::model::KelBytes writeKelFile(kel::model::KelFile& file, TrackPasses passes);

// Deletes every end marker that does not end its track.
void RemoveExtraEndOfTrack(kel::model::KelFile& file, CheckLog& log);
// Drops "pcpi" subchunks, which files of version 2.00 and before cannot hold.
void StripPcpiSubchunk(kel::model::KelFile& file, CheckLog& log);
// Lets the writer put misplaced filler events right.
void CheckNoOpOrder(kel::model::KelFile& file, CheckLog& log);
// Moves a jump that falls on a wave packet's time, and the chained packets
// after it, one tick later.
void FixWaveLoopOverlap(kel::model::KelFile& file, CheckLog& log);
// Restates the tempo at every loop start that has no timing event of its own.
void AddMissingTimingEvents(kel::model::KelFile& file, CheckLog& log);
// Keeps the end of the first track after the last animation frame has shown.
void MoveEndOfTrackAfterAnimation(kel::model::KelFile& file, CheckLog& log);

enum class LevelConversion { Done, Refused };

// Converts a file to version 2.00 with KEL 1.1 levels and no wave packets;
// files of version 4.0 and later are refused.
LevelConversion ConvertLevelsTo11(kel::model::KelFile& file, CheckLog& log);
// Converts a file to version 3.00 with KEL 2.x levels; refused as above. The packets of a
// version 2.00 file that 3.00 reads as wave or animation packets become such packets; those
// that 3.00 cannot read are stripped.
LevelConversion ConvertLevelsTo2x(kel::model::KelFile& file, CheckLog& log);

}  // namespace kel::check
