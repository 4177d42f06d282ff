#pragma once
// The parser's label, text and configuration word as media content and as a property bag: an
// object of the parser whose references and queries go to it.

#include "com/ComObject.h"
#include "com/DispatchImpl.h"
#include "graph/Properties.h"

namespace kel::dwafilters {

class DwaParser;
using kel::base::HRESULT;
using kel::com::BSTR;

class DwaParserContent : public kel::com::ComObject<kel::com::DispatchImpl<kel::graph::IAMMediaContent>,
                                                    kel::graph::IPersistMediaPropertyBag> {
public:
    explicit DwaParserContent(DwaParser& parser);

    // IAMMediaContent: Title ('labl'), Description ('text') and MoreInfoText ('cnfg'); the rest
    // are not found.
    HRESULT get_AuthorName(BSTR* value) override;
    HRESULT get_Title(BSTR* value) override;
    HRESULT get_Rating(BSTR* value) override;
    HRESULT get_Description(BSTR* value) override;
    HRESULT get_Copyright(BSTR* value) override;
    HRESULT get_BaseURL(BSTR* value) override;
    HRESULT get_LogoURL(BSTR* value) override;
    HRESULT get_LogoIconURL(BSTR* value) override;
    HRESULT get_WatermarkURL(BSTR* value) override;
    HRESULT get_MoreInfoURL(BSTR* value) override;
    HRESULT get_MoreInfoBannerImage(BSTR* value) override;
    HRESULT get_MoreInfoBannerURL(BSTR* value) override;
    HRESULT get_MoreInfoText(BSTR* value) override;

    // IPersistMediaPropertyBag
    HRESULT GetClassID(kel::com::CLSID* clsid) override;
    HRESULT InitNew() override;
    HRESULT Load(kel::graph::IPropertyBag* bag) override;
    HRESULT Save(kel::graph::IPropertyBag* bag, kel::graph::BOOL clearDirty,
                 kel::graph::BOOL saveAll) override;

protected:
    const kel::com::DispatchTable& dispatchTable() const override;

private:
    DwaParser& m_parser;
};

}  // namespace kel::dwafilters
