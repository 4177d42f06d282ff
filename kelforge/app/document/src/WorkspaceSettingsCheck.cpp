/*
 * Repairs settings in place, replacing a value outside its range or table and leaving the rest as
 * it is. The version is settled first, because the library chosen in place of an unknown one
 * depends on it.
 */
#include "kelforgedoc/WorkspaceSettingsCheck.h"

namespace kel::forge::doc {

namespace {

bool isRatePair(int rate, int blockSize) {
    return (rate == 8000 && blockSize == 256) || (rate == 16000 && blockSize == 256) ||
           (rate == 32000 && blockSize == 512);
}

}  // namespace

void checkWorkspaceSettings(KelWorkspaceSettings& settings) {
    const KelWorkspaceSettings defaults;
    if (!KelWorkspaceSettings::findEngineLibrary(settings.majorVersion, settings.minorVersion)) {
        settings.majorVersion = defaults.majorVersion;
        settings.minorVersion = defaults.minorVersion;
    }
    if (!KelWorkspaceSettings::isKnownEngineLibrary(settings.engineLibrary))
        settings.engineLibrary =
            KelWorkspaceSettings::engineLibraryFor(settings.majorVersion, settings.minorVersion);
    // The rate and the block size are valid only as a pair: 16000 with 512 fails although each
    // occurs in the table, and the rate is handed to setAudioRate.
    if (!isRatePair(settings.audioRate, settings.audioBlockSize)) settings.setAudioRate(settings.audioRate);
    if (settings.simulatorWidth < 0 || settings.simulatorWidth > 320)
        settings.simulatorWidth = defaults.simulatorWidth;
    if (settings.simulatorHeight < 0 || settings.simulatorHeight > 320)
        settings.simulatorHeight = defaults.simulatorHeight;
    if (settings.framesPerSecond < 1 || settings.framesPerSecond > 1000)
        settings.framesPerSecond = defaults.framesPerSecond;
}

}  // namespace kel::forge::doc
