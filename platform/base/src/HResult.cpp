#include "base/HResult.h"

#include <cerrno>

namespace kel::base {

HRESULT hresultFromErrno(int error) {
    switch (error) {
        case 0:
            return S_OK;
        case ENOENT:
            return E_FILE_NOT_FOUND;
        case ENOTDIR:
            return E_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
            return E_ACCESSDENIED;
        case ENOMEM:
            return E_OUTOFMEMORY;
        case EINVAL:
            return E_INVALIDARG;
        case EBADF:
            return E_HANDLE;
        case ENOEXEC:
            return E_BAD_EXE_FORMAT;
        case ENOTSUP:
            return E_NOT_SUPPORTED;
        default:
            return E_FAIL;
    }
}

}  // namespace kel::base
