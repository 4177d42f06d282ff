/*
 * Implements the greeter's counter, properties and methods, and fires an event that carries its
 * name and level. The counter is atomic, while name and level share one mutex. Calls through
 * IDispatch reach these members by way of the dispatch table.
 */
#include "Greeter.h"

#include <cmath>
#include <limits>

#include "com/DispatchBinding.h"
#include "com/Guarded.h"
#include "com/ScopedVariant.h"

namespace kel::com::testing {

using namespace kel::base;

Greeter::Greeter(IUnknown* outer) : ComObject(outer), m_events(addConnectionPoint(IGreeterEvents::kIid)) {}

HRESULT Greeter::increment(LONG step) {
    m_count.fetch_add(step);
    return S_OK;
}

HRESULT Greeter::value(LONG* value) {
    if (value == nullptr) return E_POINTER;
    *value = m_count.load();
    return S_OK;
}

HRESULT Greeter::get_Name(BSTR* name) {
    if (name == nullptr) return E_POINTER;
    return guarded([&] {
        std::lock_guard lock(m_mutex);
        *name = Bstr(m_name.view()).release();
    });
}

HRESULT Greeter::put_Name(BSTR name) {
    return guarded([&] {
        // Copied before locking, so that the allocation does not hold up other callers.
        Bstr copy(bstrView(name));
        std::lock_guard lock(m_mutex);
        m_name = std::move(copy);
    });
}

HRESULT Greeter::get_Level(BYTE* level) {
    if (level == nullptr) return E_POINTER;
    std::lock_guard lock(m_mutex);
    *level = m_level;
    return S_OK;
}

HRESULT Greeter::put_Level(BYTE level) {
    std::lock_guard lock(m_mutex);
    m_level = level;
    return S_OK;
}

HRESULT Greeter::Scale(DOUBLE factor, LONG value, LONG* result) {
    if (result == nullptr) return E_POINTER;
    const double scaled = std::nearbyint(factor * value);
    // Written as a negated range check so that NaN, for which every comparison is false, is
    // refused as well.
    if (!(scaled >= std::numeric_limits<LONG>::min() && scaled <= std::numeric_limits<LONG>::max()))
        return E_INVALIDARG;
    *result = static_cast<LONG>(scaled);
    return S_OK;
}

HRESULT Greeter::Announce() {
    return guarded([&] {
        ScopedVariant arguments[2];
        {
            // The lock covers only the copying. Sinks run during fire and may call back into the
            // greeter, which would deadlock if the mutex were still held.
            std::lock_guard lock(m_mutex);
            arguments[0] = ScopedVariant::bstr(m_name.view());
            arguments[1] = ScopedVariant::ui1(m_level);
        }
        // Bitwise copies; arguments keeps the ownership and outlives fire.
        const VARIANT values[] = {*arguments[0].get(), *arguments[1].get()};
        m_events.fire(kDispidChanged, values);
    });
}

HRESULT Greeter::Refuse() {
    return E_ACCESSDENIED;
}

const DispatchTable& Greeter::dispatchTable() const {
    // Built once, on the first call, and shared by all greeters.
    static const DispatchTable table({
        dispatchProperty(kDispidName, "Name", &IGreeter::get_Name, &IGreeter::put_Name),
        dispatchProperty(kDispidLevel, "Level", &IGreeter::get_Level, &IGreeter::put_Level),
        dispatchMethod(kDispidScale, "Scale", &IGreeter::Scale),
        dispatchMethod(kDispidAnnounce, "Announce", &IGreeter::Announce),
        dispatchMethod(kDispidRefuse, "Refuse", &IGreeter::Refuse),
    });
    return table;
}

}  // namespace kel::com::testing
