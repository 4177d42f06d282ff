/*
 * Keeps the common state of a property page: its site, the objects it edits, and whether it is
 * active or has unsaved changes. SetObjects has to succeed before Activate or Apply will work. The
 * page-specific work is left to hooks such as OnConnect and OnApplyChanges; setDirty marks a
 * change, and a successful Apply clears the mark.
 */
#include "graph/BasePropertyPage.h"

#include <cstring>

#include "com/TaskMemory.h"

namespace kel::graph {

using namespace kel::base;

BasePropertyPage::BasePropertyPage(std::u16string title, IUnknown* outer)
    : ComObject(outer), m_title(std::move(title)) {}

BasePropertyPage::~BasePropertyPage() = default;

HRESULT BasePropertyPage::SetPageSite(IPropertyPageSite* site) {
    // A site is set once and cleared before another is set.
    if (site != nullptr && m_site) return E_UNEXPECTED;
    m_site = site;
    return S_OK;
}

HRESULT BasePropertyPage::Activate() {
    if (m_objects.empty()) return E_UNEXPECTED;
    const HRESULT hr = OnActivate();
    if (SUCCEEDED(hr)) m_active = true;
    return hr;
}

HRESULT BasePropertyPage::Deactivate() {
    if (!m_active) return S_OK;
    m_active = false;
    return OnDeactivate();
}

HRESULT BasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count == 0) {
        if (!m_objects.empty()) OnDisconnect();
        m_objects.clear();
        return S_OK;
    }
    if (objects == nullptr) return E_POINTER;
    if (!m_objects.empty()) {
        OnDisconnect();
        m_objects.clear();
    }
    for (ULONG i = 0; i < count; ++i) m_objects.emplace_back(objects[i]);
    // All objects are held, but only the first is connected. If that fails the list is emptied, so
    // Activate and Apply then return E_UNEXPECTED.
    const HRESULT hr = OnConnect(objects[0]);
    if (FAILED(hr)) m_objects.clear();
    return hr;
}

HRESULT BasePropertyPage::GetTitle(char16_t** title) {
    if (title == nullptr) return E_POINTER;
    // Leaves room for the terminator: a title of 5 characters takes 12 bytes. The caller frees the
    // copy with CoTaskMemFree.
    const std::size_t bytes = (m_title.size() + 1) * sizeof(char16_t);
    *title = static_cast<char16_t*>(kel::com::CoTaskMemAlloc(bytes));
    if (*title == nullptr) return E_OUTOFMEMORY;
    std::memcpy(*title, m_title.c_str(), bytes);
    return S_OK;
}

HRESULT BasePropertyPage::IsPageDirty() {
    return m_dirty ? S_OK : S_FALSE;
}

HRESULT BasePropertyPage::Apply() {
    if (m_objects.empty()) return E_UNEXPECTED;
    if (!m_dirty) return S_OK;
    const HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr)) {
        // Cleared before the site is told, so a site that asks IsPageDirty in the callback gets
        // S_FALSE.
        m_dirty = false;
        if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_CLEAN);
    }
    return hr;
}

void BasePropertyPage::setDirty() {
    m_dirty = true;
    if (m_site) m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

}  // namespace kel::graph
