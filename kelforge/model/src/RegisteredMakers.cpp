#include "kelforgemodel/KelMakerRegistry.h"

namespace kel::forge {

// The makers of each media kind join here, in allMakers order, as they are written.
void registerResourceMakers(KelMakerRegistry&) {}

}  // namespace kel::forge
