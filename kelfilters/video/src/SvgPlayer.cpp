#include "kelvideo/SvgPlayer.h"

namespace kel::filters {

// No SVG engine is built into this program yet: SVG content is skipped.
std::unique_ptr<SvgPlayer> createSvgPlayer() {
    return nullptr;
}

}  // namespace kel::filters
