/*
 * Maps the exception now being handled to an HRESULT; call it only inside a catch handler.
 */
#include "com/Guarded.h"

#include <exception>
#include <new>

namespace kel::com {

HRESULT currentExceptionResult() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return kel::base::E_OUTOFMEMORY;
    } catch (...) {
        return kel::base::E_FAIL;
    }
}

}  // namespace kel::com
