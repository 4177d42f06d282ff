/*
 * Adapts the shared on/off maker to vibration: the constructor hands the base its layout type,
 * event type, pattern count and error message, and the overrides translate between a pattern code,
 * the stored data and the control event.
 */
#include "kelforge/KelResourceMakerVib.h"

#include "kelforge/KelDataVibrate.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelEventVibCtrl.h"

namespace kel::forge {

using kel::model::KelEvent;

namespace {

constexpr int kPatterns = 8;

}  // namespace

KelResourceMakerVib::KelResourceMakerVib(KelMakerRegistry& registry)
    : KelResourceMakerOnOff(registry, {static_cast<int>(KelLayoutType::Vibrate), KelEvent::kTypeVibCtrl,
                                       kPatterns, msg::kVibInvalidPattern}) {}

// Codes count from 0 and names from 1, so code 0 is named with 1 and code 7 with 8.
std::string KelResourceMakerVib::nameOf(int code, bool) const {
    return formatModelText(msg::kPatternName, std::to_string(code + 1));
}

std::unique_ptr<KelData> KelResourceMakerVib::makeData(int code) const {
    auto data = std::make_unique<KelDataVibrate>();
    data->pattern = code;
    return data;
}

int KelResourceMakerVib::codeOf(const KelData& data) const {
    // Data of another type gives -1 instead of a pattern.
    const auto* vibrate = dynamic_cast<const KelDataVibrate*>(&data);
    return vibrate ? vibrate->pattern : -1;
}

std::unique_ptr<KelEvent> KelResourceMakerVib::makeControl(bool on, int value) const {
    auto control = std::make_unique<kel::model::KelEventVibCtrl>();
    control->setOn(on);
    // The off control repeats the pattern of the resource it ends.
    control->setPattern(value);
    return control;
}

void KelResourceMakerVib::readControl(const KelEvent& event, bool& on, int& value) const {
    // The cast is unchecked: the caller must pass a vibration control event.
    const auto& control = static_cast<const kel::model::KelEventVibCtrl&>(event);
    on = control.isOn();
    value = control.getPattern();
}

}  // namespace kel::forge
