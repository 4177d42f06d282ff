/*
 * Fills a maker registry with one maker per media kind, each tied to the event types it answers
 * for and the layout types it serves. The registry receives each maker by unique_ptr and is also
 * passed to each constructor, so a maker can be built against the registry that takes it in. The
 * calls run top to bottom, and that sequence is itself part of the result.
 */
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMakerAnimation.h"
#include "kelforge/KelResourceMakerAudio.h"
#include "kelforge/KelResourceMakerImage.h"
#include "kelforge/KelResourceMakerLed.h"
#include "kelforge/KelResourceMakerLoop.h"
#include "kelforge/KelResourceMakerText.h"
#include "kelforge/KelResourceMakerVib.h"
#include "kelforge/KelResourceMakerVorsyn.h"
#include "kelmodel/KelEvent.h"

namespace kel::forge {

// The makers of each media kind join here. Registration order (the text maker before the
// vibration maker) is the order imported events are handed over in; allMakers regroups them, the
// text maker last.
void registerResourceMakers(KelMakerRegistry& registry) {
    using kel::model::KelEvent;
    // One maker covers three consecutive event types counted from kTypeAnimPkt1, and serves both
    // the whole animation and its single frames.
    registry.addMaker(
        std::make_unique<KelResourceMakerAnimation>(registry, KelAnimationRules::authoring()),
        {KelEvent::kTypeAnimPkt1, KelEvent::kTypeAnimPkt1 + 1, KelEvent::kTypeAnimPkt1 + 2},
        {static_cast<int>(KelLayoutType::Animation), static_cast<int>(KelLayoutType::AnimationFrame)}, 0);
    registry.addMaker(std::make_unique<KelResourceMakerAudio>(registry),
                      {KelEvent::kTypeWavePkt, KelEvent::kTypeWaveCtrl1, KelEvent::kTypeWaveCtrl2},
                      {static_cast<int>(KelLayoutType::Wave)}, 0);
    registry.addMaker(std::make_unique<KelResourceMakerVorsyn>(registry),
                      KelResourceMakerVorsyn::eventKinds(), {static_cast<int>(KelLayoutType::Midi)}, 0);
    registry.addMaker(std::make_unique<KelResourceMakerImage>(registry),
                      {KelEvent::kTypePictureCtrl, KelEvent::kTypePicturePkt},
                      {static_cast<int>(KelLayoutType::Image)}, 0);
    registry.addMaker(std::make_unique<KelResourceMakerLed>(registry), {KelEvent::kTypeLedCtrl},
                      {static_cast<int>(KelLayoutType::LED)}, 1);
    registry.addMaker(std::make_unique<KelResourceMakerLoop>(registry), {KelEvent::kTypeJump},
                      {static_cast<int>(KelLayoutType::Loops)}, 1);
    // The closing number is 2 for this maker and 0 or 1 for the others, in keeping with its last
    // place in allMakers although vibration is registered after it. Wipes share the text maker.
    registry.addMaker(std::make_unique<KelResourceMakerText>(registry),
                      {KelEvent::kTypeTextCtrl, KelEvent::kTypeTextPkt},
                      {static_cast<int>(KelLayoutType::Text), static_cast<int>(KelLayoutType::Wipe)}, 2);
    registry.addMaker(std::make_unique<KelResourceMakerVib>(registry), {KelEvent::kTypeVibCtrl},
                      {static_cast<int>(KelLayoutType::Vibrate)}, 1);
}

}  // namespace kel::forge
