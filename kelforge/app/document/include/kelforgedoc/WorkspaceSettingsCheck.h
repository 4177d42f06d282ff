#pragma once
// The check of workspace settings read from outside (the profile, a workspace file): every
// value the program later computes with is brought into its range.

#include "kelforge/KelWorkspaceSettings.h"

namespace kel::forge::doc {

// A format version without an identifier becomes 3.0; the engine library must be one the
// suite ships (else the engine of the version); rate and block size must be a pair that
// setAudioRate makes (else setAudioRate with the rate read); simulator width and height
// 0-320 (else 120 and 160); frames per second 1-1000 (else 5), so that the timeline's grid
// step of 1000 / fps ms stays at least 1.
void checkWorkspaceSettings(KelWorkspaceSettings& settings);

}  // namespace kel::forge::doc
