/*
 * Picks the picture row function once, on first use: the vector build where the processor has AVX2
 * and the build provides one, else the portable imageRow.
 */
#include "SvgImageRows.h"

#include <cstring>

#include "SvgPicture.h"
#include "SvgSurface.h"
#include "base/CpuFeatures.h"

namespace kel::svg {

namespace {

#include "SvgImageRowsCode.h"

constexpr SvgImageRows kPortable{imageRow};

}  // namespace

const SvgImageRows& svgImageRowsPortable() {
    return kPortable;
}

const SvgImageRows& svgImageRows() {
    static const SvgImageRows& chosen =
        base::cpuFeatures().avx2 && svgImageRowsVector() != nullptr ? *svgImageRowsVector() : kPortable;
    return chosen;
}

}  // namespace kel::svg
