#pragma once
// Keeps exceptions from crossing a COM boundary: exported entries and interface methods
// run their bodies through guarded() and return a result code instead.

#include <type_traits>

#include "com/Types.h"

namespace kel::com {

// The result for the exception being handled: E_OUTOFMEMORY for std::bad_alloc,
// E_FAIL for anything else. Call only inside a catch block.
HRESULT currentExceptionResult() noexcept;

// Runs body (returning HRESULT or nothing, which counts as S_OK) and turns an escaping
// exception into its result.
template <typename Body>
HRESULT guarded(Body&& body) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
            body();
            return kel::base::S_OK;
        } else {
            return body();
        }
    } catch (...) {
        return currentExceptionResult();
    }
}

}  // namespace kel::com
