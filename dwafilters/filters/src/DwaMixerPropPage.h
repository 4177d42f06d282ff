#pragma once
// The mixer's settings page as a model without widgets: one text field with the insert point,
// written back to the filter at Apply when it reads as a number.

#include <optional>
#include <string>
#include <string_view>

#include "com/ComPtr.h"
#include "dwafilters/DwaInterfaces.h"
#include "graph/BasePropertyPage.h"

namespace kel::dwafilters {

class DwaMixerPropPage : public kel::graph::BasePropertyPage {
public:
    explicit DwaMixerPropPage(kel::com::IUnknown* outer = nullptr);

    const std::string& insertPointText() const { return m_text; }
    // The user edits the field.
    void setInsertPointText(std::string text);

    // The number that leads `text` (digits after blanks), or none when there is none or it does
    // not fit 32 bits.
    static std::optional<ULONG> parseInsertPoint(std::string_view text);

protected:
    HRESULT OnConnect(kel::com::IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnApplyChanges() override;

private:
    kel::com::ComPtr<IDwaMixer> m_mixer;
    std::string m_text;
    bool m_busy = false;
};

}  // namespace kel::dwafilters
