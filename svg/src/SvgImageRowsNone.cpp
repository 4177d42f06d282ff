// Targets without a vector picture row: the portable one serves every picture.

#include "SvgImageRows.h"

namespace kel::svg {

const SvgImageRows* svgImageRowsVector() {
    return nullptr;
}

}  // namespace kel::svg
