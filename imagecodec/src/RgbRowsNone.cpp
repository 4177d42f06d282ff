// Targets without vector forms of the RGB rows: the plain ones serve every picture.

#include "RgbRows.h"

namespace kel::imagecodec::detail {

ColoursToRgbRow coloursToRgbVector() {
    return nullptr;
}

RgbToColoursRow rgbToColoursVector() {
    return nullptr;
}

}  // namespace kel::imagecodec::detail
