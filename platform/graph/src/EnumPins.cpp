/*
 * Walks a filter's pins by index under the filter's lock. Next and Skip refuse once the filter's
 * pin version differs from the remembered one; Reset takes the new version and starts at the first
 * pin. m_hold keeps the filter alive behind the plain reference.
 */
#include "EnumPins.h"

#include "com/Guarded.h"
#include "graph/BasePin.h"

namespace kel::graph {

using namespace kel::base;

EnumPins::EnumPins(BaseFilter& filter, int position, int version)
    : m_filter(filter),
      m_hold(static_cast<IBaseFilter*>(&filter)),
      m_position(position),
      m_version(version) {}

HRESULT EnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
    if (pins == nullptr) return E_POINTER;
    if (fetched == nullptr && count > 1) return E_INVALIDARG;
    ScopedLock lock(m_filter.filterLock());
    if (m_version != m_filter.pinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count && m_position < m_filter.GetPinCount()) {
        BasePin* pin = m_filter.GetPin(m_position++);
        if (pin == nullptr) break;
        // The caller gets a reference of its own and must release it.
        pin->AddRef();
        pins[got++] = pin;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

HRESULT EnumPins::Skip(ULONG count) {
    ScopedLock lock(m_filter.filterLock());
    if (m_version != m_filter.pinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    const int left = m_filter.GetPinCount() - m_position;
    // Widened so that a count above INT_MAX is not turned negative. With five pins at position 3,
    // Skip(4) finds 2 left, moves to 5 and says S_FALSE.
    if (static_cast<long long>(count) > left) {
        m_position += left;
        return S_FALSE;
    }
    m_position += static_cast<int>(count);
    return S_OK;
}

HRESULT EnumPins::Reset() {
    ScopedLock lock(m_filter.filterLock());
    m_position = 0;
    m_version = m_filter.pinVersion();
    return S_OK;
}

HRESULT EnumPins::Clone(IEnumPins** clone) {
    if (clone == nullptr) return E_POINTER;
    *clone = nullptr;
    return kel::com::guarded([&] {
        auto* copy = new EnumPins(m_filter, m_position, m_version);
        copy->NonDelegatingQueryInterface(IEnumPins::kIid, reinterpret_cast<void**>(clone));
    });
}

}  // namespace kel::graph
