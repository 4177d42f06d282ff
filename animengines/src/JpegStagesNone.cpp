// Targets without vector JPEG stages: the portable ones serve every decode.

#include "JpegStages.h"

namespace kel::animengines {

const JpegStages* vectorJpegStages() {
    return nullptr;
}

}  // namespace kel::animengines
