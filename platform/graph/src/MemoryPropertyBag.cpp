/*
 * Keeps named VARIANT values in memory in the order they were first written, owning a copy of each
 * value. Names are matched exactly by a linear search.
 */
#include "graph/MemoryPropertyBag.h"

#include <algorithm>

namespace kel::graph {

using namespace kel::base;

MemoryPropertyBag::MemoryPropertyBag(IUnknown* outer) : ComObject(outer) {}

MemoryPropertyBag::~MemoryPropertyBag() {
    for (Entry& entry : m_entries) kel::com::VariantClear(&entry.value);
}

HRESULT MemoryPropertyBag::Read(const char16_t* name, VARIANT* value) {
    if (name == nullptr || value == nullptr) return E_POINTER;
    auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; });
    if (it == m_entries.end()) return E_INVALIDARG;
    // Whatever value held before is overwritten without being cleared, so the caller must pass a
    // VARIANT that owns nothing.
    kel::com::VariantInit(value);
    return kel::com::VariantCopy(value, &it->value);
}

HRESULT MemoryPropertyBag::Write(const char16_t* name, const VARIANT* value) {
    if (name == nullptr || value == nullptr) return E_POINTER;
    VARIANT copy;
    kel::com::VariantInit(&copy);
    // Copying before the entry is touched keeps the old value intact if the copy fails.
    HRESULT hr = kel::com::VariantCopy(&copy, value);
    if (FAILED(hr)) return hr;
    auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; });
    if (it != m_entries.end()) {
        kel::com::VariantClear(&it->value);
        // The plain assignment hands the contents of copy to the entry, so copy must not be
        // cleared afterwards.
        it->value = copy;
        return S_OK;
    }
    try {
        m_entries.push_back(Entry{name, copy});
    } catch (...) {
        // The entry was not stored, so the copy still belongs to this function.
        kel::com::VariantClear(&copy);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

std::vector<std::u16string> MemoryPropertyBag::names() const {
    std::vector<std::u16string> out;
    for (const Entry& entry : m_entries) out.push_back(entry.name);
    return out;
}

}  // namespace kel::graph
