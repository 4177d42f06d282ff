#pragma once
// What loading a DLS bank image came to.

#include <cstdint>

namespace kel::synth::engine {

enum class DlsLoadResult : std::uint8_t {
    Loaded,           // every instrument and region of the image
    PartiallyLoaded,  // some instruments or regions were skipped (taken slots, bad wave links, ...)
    Malformed,        // not a DLS bank, or a chunk that runs past its parent: nothing loaded
    OutOfMemory,      // nothing loaded
};

}  // namespace kel::synth::engine
