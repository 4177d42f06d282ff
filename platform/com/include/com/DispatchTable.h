#pragma once
// The members of an IDispatch implementation, found by dispatch id or by name. A member
// has up to three handlers: property get, property put and method call. DispatchBinding.h
// makes them from the interface's C++ methods.

#include <functional>
#include <string>
#include <vector>

#include "com/Dispatch.h"

namespace kel::com {

// The arguments of a call in call order (DISPPARAMS holds them last first).
class DispatchArguments {
public:
    explicit DispatchArguments(const DISPPARAMS& params) noexcept : m_params(params) {}
    UINT count() const noexcept { return m_params.cArgs; }
    const VARIANT& operator[](UINT index) const noexcept {
        return m_params.rgvarg[m_params.cArgs - 1 - index];
    }

private:
    const DISPPARAMS& m_params;
};

// object is the IDispatch of the interface that the table describes. A handler that
// cannot convert an argument sets badArgument to its call-order index.
using DispatchHandler = std::function<HRESULT(IDispatch& object, const DispatchArguments& arguments,
                                              VARIANT* result, UINT& badArgument)>;

struct DispatchMember {
    DISPID id;
    std::string name;  // ASCII, matched without regard to case
    DispatchHandler get;
    DispatchHandler put;
    DispatchHandler call;
};

class DispatchTable {
public:
    // Throws std::invalid_argument when two members share an id or a name.
    explicit DispatchTable(std::vector<DispatchMember> members);

    // The body of IDispatch::GetIDsOfNames. Parameter names are not known: they get
    // DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME.
    HRESULT getIdsOfNames(const IID& iid, OLECHAR** names, UINT count, DISPID* ids) const noexcept;
    // The body of IDispatch::Invoke. A put (DISPATCH_PROPERTYPUT or PUTREF) takes one
    // argument, named DISPID_PROPERTYPUT or unnamed; other calls take no named
    // arguments. A method is called when DISPATCH_METHOD is set and the member has one,
    // else the property is read when DISPATCH_PROPERTYGET is set. A failing member's
    // result is returned as it is.
    HRESULT invoke(IDispatch& object, DISPID id, const IID& iid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, UINT* argumentError) const noexcept;

private:
    const DispatchMember* find(DISPID id) const noexcept;

    std::vector<DispatchMember> m_members;  // by id
};

}  // namespace kel::com
