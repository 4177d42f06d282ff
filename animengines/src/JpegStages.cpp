/*
 * Compiles the shared stage code as the portable build and picks which build's function table
 * callers get.
 */
#include "JpegStages.h"

#include <cstring>

#include "base/CpuFeatures.h"

namespace kel::animengines {

namespace {

#include "JpegStagesCode.h"

constexpr JpegStages kPortable{idct8x8, yccRowToRgb};

}  // namespace

const JpegStages& portableJpegStages() {
    return kPortable;
}

const JpegStages& jpegStages() {
    // Initialised once, even when first calls race; both operands are lvalues, so no table is
    // copied.
    static const JpegStages& chosen =
        base::cpuFeatures().avx2 && vectorJpegStages() != nullptr ? *vectorJpegStages() : kPortable;
    return chosen;
}

}  // namespace kel::animengines
