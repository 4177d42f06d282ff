#include "com/ObjectRoot.h"

#include "com/Module.h"

namespace kel::com {

using namespace kel::base;

ObjectRoot::ObjectRoot(IUnknown* outer) noexcept
    : m_inner(*this), m_owner(outer != nullptr ? outer : &m_inner) {
    lockModule();
}

ObjectRoot::~ObjectRoot() {
    unlockModule();
}

HRESULT ObjectRoot::NonDelegatingQueryInterface(const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // The inner unknown is this object's identity; an outer object keeps its own.
    if (iid == IID_IUnknown) return getInterface(static_cast<IUnknown*>(&m_inner), object);
    return E_NOINTERFACE;
}

ULONG ObjectRoot::NonDelegatingAddRef() noexcept {
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG ObjectRoot::NonDelegatingRelease() noexcept {
    const ULONG count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        // A destructor that takes and drops a reference to its own object must not
        // bring the count to zero a second time.
        m_refCount.store(1, std::memory_order_relaxed);
        delete this;
    }
    return count;
}

HRESULT ObjectRoot::InnerUnknown::QueryInterface(const IID& iid, void** object) {
    return m_root.NonDelegatingQueryInterface(iid, object);
}

ULONG ObjectRoot::InnerUnknown::AddRef() {
    return m_root.NonDelegatingAddRef();
}

ULONG ObjectRoot::InnerUnknown::Release() {
    return m_root.NonDelegatingRelease();
}

}  // namespace kel::com
