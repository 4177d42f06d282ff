/*
 * Answers IDispatch name lookups and calls from a table of members. The constructor sorts the
 * members by id and refuses duplicates, which find relies on for its binary search. getIdsOfNames
 * turns a member name into an id; invoke checks the parameters, picks a handler by the flags and
 * runs it under guarded.
 */
#include "com/DispatchTable.h"

#include <algorithm>
#include <stdexcept>

#include "base/AsciiCase.h"
#include "com/Guarded.h"

namespace kel::com {

using namespace kel::base;

namespace {

// Stops at the first difference, so text is not read past its terminating zero. The name Gain
// matches gain, but neither gai nor gains.
bool sameName(std::string_view name, const OLECHAR* text) noexcept {
    std::size_t i = 0;
    for (; i < name.size(); ++i) {
        if (text[i] == u'\0') return false;
        // The cast to unsigned char keeps a byte above 127 from turning negative on its way to
        // char16_t.
        if (asciiLower(char16_t{static_cast<unsigned char>(name[i])}) != asciiLower(text[i])) return false;
    }
    return text[i] == u'\0';
}

// These results can be blamed on a single argument, so invoke reports an argument index only for
// them.
bool namesArgument(HRESULT hr) noexcept {
    return hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW || hr == DISP_E_BADVARTYPE ||
           hr == DISP_E_PARAMNOTFOUND;
}

}  // namespace

DispatchTable::DispatchTable(std::vector<DispatchMember> members) : m_members(std::move(members)) {
    std::sort(m_members.begin(), m_members.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        // Equal ids are neighbours after the sort, but names are in no order and need the pairwise
        // check.
        if (i > 0 && m_members[i].id == m_members[i - 1].id)
            throw std::invalid_argument("two dispatch members with one id");
        for (std::size_t j = 0; j < i; ++j)
            if (equalsIgnoringAsciiCase(m_members[i].name, m_members[j].name))
                throw std::invalid_argument("two dispatch members named " + m_members[i].name);
    }
}

const DispatchMember* DispatchTable::find(DISPID id) const noexcept {
    auto it = std::lower_bound(m_members.begin(), m_members.end(), id,
                               [](const DispatchMember& member, DISPID key) { return member.id < key; });
    return it != m_members.end() && it->id == id ? &*it : nullptr;
}

HRESULT DispatchTable::getIdsOfNames(const IID& iid, OLECHAR** names, UINT count,
                                     DISPID* ids) const noexcept {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr || count == 0) return E_INVALIDARG;
    // Set before the search, so on failure the caller finds DISPID_UNKNOWN rather than stale ids.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (names[0] == nullptr) return E_INVALIDARG;
    for (const DispatchMember& member : m_members) {
        if (sameName(member.name, names[0])) {
            ids[0] = member.id;
            // Further names would be parameter names, which are not looked up. The call then
            // fails, but ids[0] still holds the member's id and the rest stay unknown.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchTable::invoke(IDispatch& object, DISPID id, const IID& iid, WORD flags, DISPPARAMS* params,
                              VARIANT* result, UINT* argumentError) const noexcept {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (params == nullptr || (params->cArgs != 0 && params->rgvarg == nullptr) ||
        (params->cNamedArgs != 0 && params->rgdispidNamedArgs == nullptr) ||
        params->cNamedArgs > params->cArgs)
        return E_INVALIDARG;
    const DispatchMember* member = find(id);
    if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (result != nullptr) VariantInit(result);

    const DispatchHandler* handler = nullptr;
    // A put flag takes precedence over the method and get flags.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        if (!member->put) return DISP_E_MEMBERNOTFOUND;
        // The new value may come unnamed or named DISPID_PROPERTYPUT, and in no other way.
        if (params->cNamedArgs > 1 ||
            (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
            return DISP_E_NONAMEDARGS;
        if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        handler = &member->put;
    } else {
        if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
        // When a caller sets both the method and the get flag, the call handler is preferred and
        // get is the fallback.
        if ((flags & DISPATCH_METHOD) && member->call)
            handler = &member->call;
        else if ((flags & DISPATCH_PROPERTYGET) && member->get)
            handler = &member->get;
        else
            return DISP_E_MEMBERNOTFOUND;
    }

    const DispatchArguments arguments(*params);
    // One past the last index means that no argument is blamed, unless the handler changes it.
    UINT badArgument = params->cArgs;
    const HRESULT hr = guarded([&] { return (*handler)(object, arguments, result, badArgument); });
    // Handlers count arguments from the first, but rgvarg holds them last first. With three
    // arguments, a bad first one has index 0 and is reported as 2.
    if (argumentError != nullptr && namesArgument(hr) && badArgument < params->cArgs)
        *argumentError = params->cArgs - 1 - badArgument;
    return hr;
}

}  // namespace kel::com
