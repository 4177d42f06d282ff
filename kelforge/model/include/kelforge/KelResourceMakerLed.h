#pragma once
// The maker of LED resources: one colour for a time, sent as LED controls.

#include "kelforge/KelResourceMakerOnOff.h"

namespace kel::forge {

class KelResourceMakerLed : public KelResourceMakerOnOff {
public:
    explicit KelResourceMakerLed(KelMakerRegistry& registry);
    // The colour name of codes 0-15; empty for any other code.
    static std::string colorName(int code);

protected:
    std::string nameOf(int code, bool inserted) const override;
    std::unique_ptr<KelData> makeData(int code) const override;
    int codeOf(const KelData& data) const override;
    std::unique_ptr<kel::model::KelEvent> makeControl(bool on, int value) const override;
    void readControl(const kel::model::KelEvent& event, bool& on, int& value) const override;
};

}  // namespace kel::forge
