#pragma once
// A chunk of a Kel file that is not a track: a DLS instrument bank or an
// animation. Chunks sit between the header area and the first track.

#include <cstddef>
#include <memory>

#include "KelBytes.h"

namespace kel::model {

class KelChunk {
public:
    // Kind codes answered by getType.
    static constexpr int kTypeDLS = 1;
    static constexpr int kTypeAnimation = 2;

    virtual ~KelChunk() = default;
    virtual std::unique_ptr<KelChunk> clone() const = 0;
    virtual int getType() const = 0;
    // Replaces out with the complete framed chunk: id, 32-bit length, data.
    virtual void getData(KelBytes& out) const = 0;

    // Reads the framed chunk at pos and moves pos past it; the chunk must end by
    // limit. Returns nullptr for chunks other than "DLS " and "ANIM".
    static std::unique_ptr<KelChunk> parse(KelByteSpan file, std::size_t& pos, std::size_t limit);

protected:
    KelChunk() = default;
    KelChunk(const KelChunk&) = default;
    KelChunk& operator=(const KelChunk&) = default;
};

}  // namespace kel::model
