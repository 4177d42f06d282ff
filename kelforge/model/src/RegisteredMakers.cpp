#include "kelforgemodel/KelMakerRegistry.h"
#include "kelforgemodel/KelResourceMakerVorsyn.h"

namespace kel::forge {

// The makers of each media kind join here, in allMakers order, as they are written.
void registerResourceMakers(KelMakerRegistry& registry) {
    registry.addMaker(std::make_unique<KelResourceMakerVorsyn>(registry),
                      KelResourceMakerVorsyn::eventKinds(), {static_cast<int>(KelLayoutType::Midi)}, 0);
}

}  // namespace kel::forge
