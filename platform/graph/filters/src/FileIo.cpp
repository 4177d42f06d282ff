/*
 * Adapts the base library's positional write to a pointer and length, turning its errno result
 * into an HRESULT.
 */
#include "FileIo.h"

#include <span>

#include "base/FileDescriptor.h"
#include "base/HResult.h"

namespace kel::graph::filters {

HRESULT writeAllAt(int fd, const std::uint8_t* data, std::size_t bytes, std::uint64_t position) {
    return kel::base::hresultFromErrno(kel::base::writeAllAt(fd, std::span(data, bytes), position));
}

}  // namespace kel::graph::filters
