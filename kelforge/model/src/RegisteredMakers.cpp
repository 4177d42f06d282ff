#include "kelforgemodel/KelMakerRegistry.h"
#include "kelforgemodel/KelResourceMakerAudio.h"
#include "kelforgemodel/KelResourceMakerVorsyn.h"
#include "kelmodel/KelEvent.h"

namespace kel::forge {

// The makers of each media kind join here, in allMakers order, as they are written.
void registerResourceMakers(KelMakerRegistry& registry) {
    using kel::model::KelEvent;
    registry.addMaker(std::make_unique<KelResourceMakerAudio>(registry),
                      {KelEvent::kTypeWavePkt, KelEvent::kTypeWaveCtrl1, KelEvent::kTypeWaveCtrl2},
                      {static_cast<int>(KelLayoutType::Wave)}, 0);
    registry.addMaker(std::make_unique<KelResourceMakerVorsyn>(registry),
                      KelResourceMakerVorsyn::eventKinds(), {static_cast<int>(KelLayoutType::Midi)}, 0);
}

}  // namespace kel::forge
