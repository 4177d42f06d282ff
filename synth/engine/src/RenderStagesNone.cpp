// Targets without the vector stages: the portable ones serve every path.

#include "RenderStages.h"

namespace kel::synth::engine {

const RenderStages* vectorStages() {
    return nullptr;
}

}  // namespace kel::synth::engine
