#pragma once
// The DLS loader walks its banks with the platform's RIFF chunk view.

#include "base/RiffChunk.h"

namespace kel::synth::engine {

using kel::base::RiffBytes;
using kel::base::riffChildren;
using kel::base::RiffChunk;
using kel::base::riffLe16;
using kel::base::riffLe32;
using kel::base::riffTreeIsSound;

}  // namespace kel::synth::engine
