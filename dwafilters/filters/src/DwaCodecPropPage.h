#pragma once
// The codec filter's settings page as a model without widgets: a list of codecs and a list of the
// selected codec's packet modes, filled from the filter's enumerators, and Apply writing the
// selection back to the filter.

#include <cstdint>
#include <string>
#include <vector>

#include "com/ComPtr.h"
#include "dwafilters/DwaInterfaces.h"
#include "graph/BasePropertyPage.h"

namespace kel::dwafilters {

class DwaCodecPropPage : public kel::graph::BasePropertyPage {
public:
    explicit DwaCodecPropPage(kel::com::IUnknown* outer = nullptr);

    // The lines of the two lists and their selections (-1: none).
    std::vector<std::string> codecLines() const;
    const std::vector<std::string>& modeLines() const { return m_modeLines; }
    int codecSelection() const { return m_codecSelection; }
    int modeSelection() const { return m_modeSelection; }
    // False while the filter is connected: its settings cannot change then.
    bool listsEnabled() const { return m_listsEnabled; }

    // The user picks a line.
    void selectCodec(int index);
    void selectMode(int index);

protected:
    HRESULT OnConnect(kel::com::IUnknown* object) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnApplyChanges() override;

private:
    struct Mode {
        GUID rateSet;
        uint32_t number;
        std::string line;
    };
    struct Codec {
        GUID type;
        std::string name;
        std::vector<Mode> modes;
    };
    void fillModes();

    kel::com::ComPtr<IDwaCodec> m_codec;
    std::vector<Codec> m_codecs;
    std::vector<std::string> m_modeLines;
    int m_codecSelection = -1;
    int m_modeSelection = -1;
    bool m_listsEnabled = true;
    bool m_busy = false;
};

}  // namespace kel::dwafilters
