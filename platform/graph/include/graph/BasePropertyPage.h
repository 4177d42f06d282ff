#pragma once
// A property page without a window toolkit: it keeps the objects it edits and its site,
// shows values at Activate, turns dirty on an edit (telling the site) and writes the
// values back at Apply, only when dirty. Hooks (optional): OnConnect, OnDisconnect,
// OnActivate, OnDeactivate, OnApplyChanges.

#include <string>
#include <vector>

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "graph/Properties.h"

namespace kel::graph {

class BasePropertyPage : public kel::com::ComObject<IPropertyPage> {
public:
    BasePropertyPage(std::u16string title, IUnknown* outer = nullptr);
    ~BasePropertyPage() override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate() override;
    HRESULT Deactivate() override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT GetTitle(char16_t** title) override;
    HRESULT IsPageDirty() override;
    HRESULT Apply() override;

    // An edit on the page: marks it dirty and tells the site.
    void setDirty();
    bool isDirty() const { return m_dirty; }
    bool isActive() const { return m_active; }

protected:
    // The first object given (the filter); the base keeps all of them.
    virtual HRESULT OnConnect(IUnknown* object) { return kel::base::S_OK; }
    virtual HRESULT OnDisconnect() { return kel::base::S_OK; }
    virtual HRESULT OnActivate() { return kel::base::S_OK; }
    virtual HRESULT OnDeactivate() { return kel::base::S_OK; }
    virtual HRESULT OnApplyChanges() { return kel::base::S_OK; }

    std::vector<kel::com::ComPtr<IUnknown>> m_objects;
    kel::com::ComPtr<IPropertyPageSite> m_site;

private:
    std::u16string m_title;
    bool m_dirty = false;
    bool m_active = false;
};

}  // namespace kel::graph
