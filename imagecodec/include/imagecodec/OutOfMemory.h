#pragma once
// Thrown when the pixel record or its vectors cannot be allocated.

#include <new>

namespace kel::imagecodec {

class OutOfMemory : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "Out of memory"; }
};

}  // namespace kel::imagecodec
