// kelcheck's verify, repair and convert passes over arbitrary bytes, in the order in which it
// runs them on a file; the first byte chooses the level conversion (none, to 1.1, to 2.x).
// A pass may refuse a file with an error, as kelcheck reports it; what the passes write must
// read back.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>

#include "CheckLog.h"
#include "VerifierPasses.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelFile.h"

using namespace kel::check;
using namespace kel::model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int conversion = data[0] % 3;
    KelFile file;
    try {
        file.parse(KelByteSpan(data + 1, size - 1));
    } catch (const KelError&) {
        return 0;
    }
    std::ostringstream out, err;
    CheckLog log(out, err, Verbosity::Normal);
    KelBytes repaired;
    try {
        KelFile::computeEventTimes(file.tracks);
        RemoveExtraEndOfTrack(file, log);
        for (KelTrack& track : file.tracks) KelFile::sortByTime(track);
        KelFile::requantizeDeltaTimes(file.tracks);
        StripPcpiSubchunk(file, log);
        CheckNoOpOrder(file, log);
        FixWaveLoopOverlap(file, log);
        AddMissingTimingEvents(file, log);
        MoveEndOfTrackAfterAnimation(file, log);
        if (conversion == 1) ConvertLevelsTo11(file, log);
        if (conversion == 2) ConvertLevelsTo2x(file, log);
        KelFile::requantizeDeltaTimes(file.tracks);
        repaired = writeKelFile(file, TrackPasses::Skip);
    } catch (const std::exception&) {
        return 0;
    }
    KelFile again;
    try {
        again.parse(repaired);
    } catch (const KelError&) {
        __builtin_trap();
    }
    return 0;
}
