#include "VerifyFile.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "FileArguments.h"
#include "FileWriteBack.h"
#include "VerifierPasses.h"
#include "kelmodel/KelFile.h"

namespace kel::check {

using namespace kel::model;

VerifyOutcome VerifyFile(const std::string& path, const VerifySettings& settings, CheckLog& log) {
    std::optional<InputFile> input = readRegularFile(path);
    if (!input) {
        // It became something else since the file arguments were expanded.
        log.stderrLine(notRegularFileWarning(path));
        return VerifyOutcome::Done;
    }
    const KelBytes& original = input->bytes;
    log.notice("Read " + std::to_string(original.size()) + " bytes from input file '" + path + "'.");

    KelFile file;
    file.parse(original);
    KelFile::computeEventTimes(file.tracks);

    RemoveExtraEndOfTrack(file, log);

    const KelBytes unsorted = writeKelFile(file, TrackPasses::Skip);
    for (KelTrack& track : file.tracks) KelFile::sortByTime(track);
    const bool reordered = writeKelFile(file, TrackPasses::Skip) != unsorted;
    if (reordered)
        log.notice(
            "WARNING: Some events are in an incorrect position in the file - the events will be reordered.");
    // The passes below recompute the times from the delta times, which the deletions and a new
    // order have made stale; the times are still right. A file left as it was keeps its delta
    // times: deriving them again from times rounded to the millisecond would split its fillers
    // anew where a tick is shorter than that, and report the file's own fillers as misplaced.
    if (reordered || unsorted != original) KelFile::requantizeDeltaTimes(file.tracks);

    StripPcpiSubchunk(file, log);
    CheckNoOpOrder(file, log);
    FixWaveLoopOverlap(file, log);
    AddMissingTimingEvents(file, log);
    MoveEndOfTrackAfterAnimation(file, log);

    VerifyOutcome outcome = VerifyOutcome::Done;
    LevelConversion conversion = LevelConversion::Done;
    if (settings.levelTarget == LevelTarget::Kel11) conversion = ConvertLevelsTo11(file, log);
    if (settings.levelTarget == LevelTarget::Kel2x) conversion = ConvertLevelsTo2x(file, log);
    if (conversion == LevelConversion::Refused) outcome = VerifyOutcome::ConversionRefused;

    KelFile::requantizeDeltaTimes(file.tracks);
    const KelBytes repaired = writeKelFile(file, TrackPasses::Skip);
    if (repaired == original) {
        log.notice("File '" + path + "' unchanged.");
        return outcome;
    }
    const std::string count = std::to_string(repaired.size());
    if (settings.writeMode == WriteMode::ReadOnly) {
        log.notice("Would have written " + count + " bytes to output file '" + path + "'.");
        return outcome;
    }
    writeFileAtomically(path, repaired, input->identity);
    log.notice("Wrote " + count + " bytes to output file '" + path + "'.");
    return outcome;
}

}  // namespace kel::check
