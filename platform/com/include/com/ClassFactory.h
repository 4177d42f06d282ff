#pragma once
// Class objects of a server: a factory per class that creates objects through a
// creation function, and the body of DllGetClassObject over a table of classes.

#include <new>
#include <span>
#include <type_traits>

#include "com/ComObject.h"
#include "com/Guarded.h"

namespace kel::com {

// Creates an object, with outer as its controlling unknown when not null, and answers iid.
using CreateFunction = HRESULT (*)(IUnknown* outer, const IID& iid, void** object);

enum class Aggregation { Allowed, Refused };

// A creation function for class T: constructs T from the outer unknown (or with no
// argument when T takes none), runs T::finalConstruct() when T has one, then answers iid.
// An aggregated object can only be asked for IUnknown; a class that refuses aggregation
// gives CLASS_E_NOAGGREGATION for any outer unknown.
template <typename T, Aggregation aggregation = Aggregation::Allowed>
HRESULT createInstance(IUnknown* outer, const IID& iid, void** object) noexcept {
    using namespace kel::base;
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr && (aggregation == Aggregation::Refused || iid != IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    return guarded([&]() -> HRESULT {
        T* created;
        if constexpr (std::is_constructible_v<T, IUnknown*>)
            created = new T(outer);
        else
            created = new T();
        // One reference for the time of the set-up; an object that fails it goes with it.
        created->NonDelegatingAddRef();
        struct Hold {
            T* object;
            ~Hold() { object->NonDelegatingRelease(); }
        } hold{created};
        HRESULT hr = S_OK;
        if constexpr (requires { created->finalConstruct(); }) hr = created->finalConstruct();
        if (SUCCEEDED(hr)) hr = created->NonDelegatingQueryInterface(iid, object);
        return hr;
    });
}

class ClassFactory final : public ComObject<IClassFactory> {
public:
    explicit ClassFactory(CreateFunction create) noexcept : m_create(create) {}

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    CreateFunction m_create;
};

struct ClassEntry {
    CLSID clsid;
    CreateFunction create;
};

// The body of DllGetClassObject: a new class factory for the class of clsid, asked for
// iid; CLASS_E_CLASSNOTAVAILABLE for a class that is not in the table.
HRESULT getClassObject(std::span<const ClassEntry> classes, const CLSID& clsid, const IID& iid,
                       void** object) noexcept;

}  // namespace kel::com
