#pragma once
// The reference count and identity of a COM object, and aggregation: an object made
// with an outer (controlling) unknown forwards QueryInterface, AddRef and Release of
// every interface to it, and gives the outer object a separate inner unknown whose
// calls are the NonDelegating ones, to reach the object's interfaces and end its life.
// Every live object holds a lock on its module.
//
// Objects are created with a count of zero and go when NonDelegatingRelease brings it
// back to zero (createInstance in ClassFactory.h does the first reference).

#include <atomic>

#include "com/Unknown.h"

namespace kel::com {

class ObjectRoot {
public:
    // outer: the controlling unknown when the object is aggregated, else null.
    explicit ObjectRoot(IUnknown* outer) noexcept;
    virtual ~ObjectRoot();
    ObjectRoot(const ObjectRoot&) = delete;
    ObjectRoot& operator=(const ObjectRoot&) = delete;

    // Answers the interfaces the object implements. This one answers IUnknown with the
    // inner unknown; overrides answer their own interfaces and fall back to their base.
    virtual HRESULT NonDelegatingQueryInterface(const IID& iid, void** object);
    ULONG NonDelegatingAddRef() noexcept;
    ULONG NonDelegatingRelease() noexcept;

    // Where the interfaces' IUnknown calls go: the outer unknown, or the inner one.
    IUnknown* owner() const noexcept { return m_owner; }
    // The unknown that an aggregating object holds to control this one.
    IUnknown* innerUnknown() noexcept { return &m_inner; }
    bool aggregated() const noexcept { return m_owner != &m_inner; }

private:
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(ObjectRoot& root) noexcept : m_root(root) {}
        HRESULT QueryInterface(const IID& iid, void** object) override;
        ULONG AddRef() override;
        ULONG Release() override;

    private:
        ObjectRoot& m_root;
    };

    InnerUnknown m_inner;
    IUnknown* m_owner;
    std::atomic<ULONG> m_refCount{0};
};

}  // namespace kel::com
