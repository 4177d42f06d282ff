#pragma once
// Whole-buffer writes at a file position for the filters that write files.

#include <cstddef>
#include <cstdint>

#include "graph/Interfaces.h"

namespace kel::graph::filters {

// Writes every byte at position, resuming after signals and short writes: S_OK, or the
// system's reason (hresultFromErrno) for the failed write.
HRESULT writeAllAt(int fd, const std::uint8_t* data, std::size_t bytes, std::uint64_t position);

}  // namespace kel::graph::filters
