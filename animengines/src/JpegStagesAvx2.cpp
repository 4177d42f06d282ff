// The JPEG stages built for 256-bit integer vectors: the same code as the portable stages, which
// the compiler turns into vector code here. The build compiles this file alone for AVX2 and it
// is used only when the processor has it.

#include <cstring>

#include "JpegStages.h"

namespace kel::animengines {

namespace {

#include "JpegStagesCode.h"

constexpr JpegStages kVector{idct8x8, yccRowToRgb};

}  // namespace

const JpegStages* vectorJpegStages() {
    return &kVector;
}

}  // namespace kel::animengines
