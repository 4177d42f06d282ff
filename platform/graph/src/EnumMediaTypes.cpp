/*
 * Walks a pin's media types by index, asking the pin for each one as it is needed instead of
 * keeping a list. Next, Skip and Reset take the filter's lock and compare or renew the version
 * remembered at creation, so that a position is not applied to a changed list.
 */
#include "EnumMediaTypes.h"

#include "base/CriticalSection.h"
#include "com/ClassFactory.h"
#include "graph/BaseFilter.h"

namespace kel::graph {

using namespace kel::base;

EnumMediaTypes::EnumMediaTypes(BasePin& pin, int position, int version)
    : m_pin(pin), m_hold(static_cast<IPin*>(&pin)), m_position(position), m_version(version) {}

HRESULT EnumMediaTypes::Next(ULONG count, MediaType** types, ULONG* fetched) {
    if (types == nullptr) return E_POINTER;
    if (fetched == nullptr && count > 1) return E_INVALIDARG;
    ScopedLock lock(m_pin.filter().filterLock());
    if (m_version != m_pin.mediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count) {
        MediaType type;
        if (m_pin.GetMediaType(m_position, &type) != S_OK) break;
        ++m_position;
        // Each type goes out as its own heap object, which the caller frees with delete.
        MediaType* copy = new (std::nothrow) MediaType(std::move(type));
        if (copy == nullptr) break;
        types[got++] = copy;
    }
    if (fetched != nullptr) *fetched = got;
    return got == count ? S_OK : S_FALSE;
}

HRESULT EnumMediaTypes::Skip(ULONG count) {
    ScopedLock lock(m_pin.filter().filterLock());
    if (m_version != m_pin.mediaTypeVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    for (; count > 0; --count) {
        MediaType type;
        // The number of types is not known ahead, so each is fetched to find the end: Skip(3) with
        // two left moves two places and says S_FALSE.
        if (m_pin.GetMediaType(m_position, &type) != S_OK) return S_FALSE;
        ++m_position;
    }
    return S_OK;
}

HRESULT EnumMediaTypes::Reset() {
    ScopedLock lock(m_pin.filter().filterLock());
    m_position = 0;
    m_version = m_pin.mediaTypeVersion();
    return S_OK;
}

HRESULT EnumMediaTypes::Clone(IEnumMediaTypes** clone) {
    if (clone == nullptr) return E_POINTER;
    *clone = nullptr;
    return kel::com::guarded([&] {
        // The copy gets this enumerator's version, so a clone of a stale one is stale too.
        auto* copy = new EnumMediaTypes(m_pin, m_position, m_version);
        copy->NonDelegatingQueryInterface(IEnumMediaTypes::kIid, reinterpret_cast<void**>(clone));
    });
}

}  // namespace kel::graph
