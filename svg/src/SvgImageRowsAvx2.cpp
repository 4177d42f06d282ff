// The fast picture row built for 256-bit vectors: the same code as the portable row, which the
// compiler runs in wider registers here. The build compiles this file alone for AVX2 and it is
// used only when the processor has it.

#include <cstring>

#include "SvgImageRows.h"
#include "SvgPicture.h"
#include "SvgSurface.h"

namespace kel::svg {

namespace {

#include "SvgImageRowsCode.h"

constexpr SvgImageRows kVector{imageRow};

}  // namespace

const SvgImageRows* svgImageRowsVector() {
    return &kVector;
}

}  // namespace kel::svg
