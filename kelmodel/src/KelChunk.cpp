/*
 * Reads one chunk: a 4-byte id, a 32-bit big-endian length and the data. The id picks the class,
 * and an unknown id gives nullptr while pos still moves past the chunk, so a caller can step over
 * it. When parse throws, pos is unchanged.
 */
#include "kelmodel/KelChunk.h"

#include <cstdint>

#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelError.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrShortData = 10000;
constexpr std::size_t kFrameSize = 8;

}  // namespace

std::unique_ptr<KelChunk> KelChunk::parse(KelByteSpan file, std::size_t& pos, std::size_t limit) {
    const std::size_t end = limit < file.size() ? limit : file.size();
    if (pos > end || end - pos < kFrameSize) throw KelRuntimeError(kErrShortData, pos);
    const std::size_t start = pos;
    const std::uint64_t length = kelbytes::readBe32(file, pos + 4);
    const std::size_t dataPos = pos + kFrameSize;
    // Compared with the room left instead of added to dataPos, so that a huge length cannot wrap
    // around.
    if (length > end - dataPos) throw KelRuntimeError(kErrShortData, start);
    const KelByteSpan data = file.subspan(dataPos, static_cast<std::size_t>(length));

    std::unique_ptr<KelChunk> chunk;
    try {
        if (kelbytes::idEquals(file, start, "DLS ")) {
            chunk = std::make_unique<KelChunkDLS>(data);
        } else if (kelbytes::idEquals(file, start, "ANIM")) {
            chunk = std::make_unique<KelChunkAnimation>(data);
        }
    } catch (KelRuntimeError& error) {
        // The chunk constructors see only the data, so the file position is added here.
        error.setOffsetIfUnknown(start);
        throw;
    }
    pos = dataPos + data.size();
    return chunk;
}

}  // namespace kel::model
