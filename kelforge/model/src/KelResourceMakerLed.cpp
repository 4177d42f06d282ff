/*
 * Fills in the LED half of a maker whose base class walks rows and events: the base asks here for
 * names, data and controls and does the pooling itself. Codes in the data run from 0 to 15, while
 * the controls carry the code plus one, a shift the base makes in both directions.
 */
#include "kelforge/KelResourceMakerLed.h"

#include "kelforge/KelDataLED.h"
#include "kelmodel/KelEventLedCtrl.h"

namespace kel::forge {

using kel::model::KelEvent;

namespace {

constexpr int kColors = 16;

}  // namespace

KelResourceMakerLed::KelResourceMakerLed(KelMakerRegistry& registry)
    : KelResourceMakerOnOff(registry, {static_cast<int>(KelLayoutType::LED), KelEvent::kTypeLedCtrl, kColors,
                                       msg::kLedInvalidColor}) {}

std::string KelResourceMakerLed::colorName(int code) {
    return code >= 0 && code < kColors ? modelText(msg::kFirstColorName + static_cast<std::uint32_t>(code))
                                       : "";
}

std::string KelResourceMakerLed::nameOf(int code, bool) const {
    return colorName(code);
}

std::unique_ptr<KelData> KelResourceMakerLed::makeData(int code) const {
    auto data = std::make_unique<KelDataLED>();
    data->color = code;
    return data;
}

int KelResourceMakerLed::codeOf(const KelData& data) const {
    const auto* led = dynamic_cast<const KelDataLED*>(&data);
    // Data of another kind gives -1, which the base refuses with kLedInvalidColor.
    return led ? led->color : -1;
}

std::unique_ptr<KelEvent> KelResourceMakerLed::makeControl(bool on, int value) const {
    auto control = std::make_unique<kel::model::KelEventLedCtrl>();
    control->setOn(on);
    // The off control keeps the control's own colour field.
    if (on) control->setColor(value);
    return control;
}

void KelResourceMakerLed::readControl(const KelEvent& event, bool& on, int& value) const {
    // The cast is unchecked: the base calls this only after the event's type has matched
    // kTypeLedCtrl.
    const auto& control = static_cast<const kel::model::KelEventLedCtrl&>(event);
    on = control.isOn();
    value = control.getColor();
}

}  // namespace kel::forge
