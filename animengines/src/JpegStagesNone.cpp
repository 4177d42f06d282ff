// Targets without vector JPEG stages: the portable ones serve every decode.

#include "JpegStages.h"

namespace kel::anim {

const JpegStages* vectorJpegStages() {
    return nullptr;
}

}  // namespace kel::anim
