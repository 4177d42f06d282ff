#pragma once
// The maker of vibration resources: one vibration pattern for a time, sent as
// vibration controls.

#include "kelforge/KelResourceMakerOnOff.h"

namespace kel::forge {

class KelResourceMakerVib : public KelResourceMakerOnOff {
public:
    explicit KelResourceMakerVib(KelMakerRegistry& registry);

protected:
    std::string nameOf(int code, bool inserted) const override;
    std::unique_ptr<KelData> makeData(int code) const override;
    int codeOf(const KelData& data) const override;
    std::unique_ptr<kel::model::KelEvent> makeControl(bool on, int value) const override;
    void readControl(const kel::model::KelEvent& event, bool& on, int& value) const override;
};

}  // namespace kel::forge
