#include "FileIo.h"

#include <unistd.h>

#include <cerrno>

namespace kel::graph::filters {

HRESULT writeAllAt(int fd, const std::uint8_t* data, std::size_t bytes, std::uint64_t position) {
    while (bytes > 0) {
        const ssize_t n = ::pwrite(fd, data, bytes, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return kel::base::hresultFromErrno(errno);
        if (n == 0) return kel::base::E_FAIL;
        data += n;
        bytes -= static_cast<std::size_t>(n);
        position += static_cast<std::uint64_t>(n);
    }
    return kel::base::S_OK;
}

}  // namespace kel::graph::filters
