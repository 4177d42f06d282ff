#pragma once
// Where a Kel file is written as it is laid out, instead of into one buffer of the whole file: the
// bytes in file order, and the few fields filled in once known (lengths, distances), which may
// lie in bytes handed over already.

#include <cstdint>

#include "KelBytes.h"

namespace kel::model {

class KelByteSink {
public:
    virtual ~KelByteSink() = default;
    // Takes the next bytes of the file.
    virtual void append(KelByteSpan bytes) = 0;
    // Replaces bytes handed over before, from offset at of the file (at + bytes.size() is within
    // what was appended).
    virtual void overwrite(std::uint64_t at, KelByteSpan bytes) = 0;
};

}  // namespace kel::model
