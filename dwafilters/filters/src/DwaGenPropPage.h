#pragma once
// The generator's settings page as a model without widgets: a list of the two file types,
// selected from the filter's Format, disabled while the filter is connected, and Apply writing the
// choice back.

#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "dwafilters/DwaInterfaces.h"
#include "graph/BasePropertyPage.h"

namespace kel::dwafilters {

class DwaGenPropPage : public kel::graph::BasePropertyPage {
public:
    explicit DwaGenPropPage(kel::com::IUnknown* outer = nullptr);

    const std::vector<std::string>& formatLines() const { return m_lines; }
    int formatSelection() const { return m_selection; }  // -1: none
    bool listEnabled() const { return m_listEnabled; }
    // The user picks a line.
    void selectFormat(int index);

protected:
    HRESULT OnConnect(kel::com::IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnApplyChanges() override;

private:
    kel::com::ComPtr<IDwaGen> m_gen;
    std::vector<std::string> m_lines;
    int m_selection = -1;
    bool m_listEnabled = true;
    bool m_busy = false;
};

}  // namespace kel::dwafilters
