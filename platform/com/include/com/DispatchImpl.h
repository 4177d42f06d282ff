#pragma once
// IDispatch of a dual interface I over the object's dispatch table, for listing in
// ComObject<...> in place of I. No type information is offered.

#include <type_traits>

#include "com/DispatchTable.h"

namespace kel::com {

template <typename I>
class DispatchImpl : public I {
    static_assert(std::is_base_of_v<IDispatch, I>);

public:
    using Interface = I;

    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count == nullptr) return kel::base::E_POINTER;
        *count = 0;
        return kel::base::S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info != nullptr) *info = nullptr;
        return kel::base::DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(const IID& iid, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
        return dispatchTable().getIdsOfNames(iid, names, count, ids);
    }
    HRESULT Invoke(DISPID member, const IID& iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT* argumentError) override {
        IDispatch& self = static_cast<I&>(*this);
        return dispatchTable().invoke(self, member, iid, flags, params, result, argumentError);
    }

protected:
    // The members of I; the same table for every call.
    virtual const DispatchTable& dispatchTable() const = 0;
};

}  // namespace kel::com
