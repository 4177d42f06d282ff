// The RIFF chunk view over any bytes: every chunk it hands out lies inside its parent, walks
// end, the tree check stops at the nesting cap, and the stream reader agrees with the view.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/RiffChunk.h"

namespace {

using kel::base::RiffBytes;
using kel::base::RiffChunk;
using kel::base::RiffOverrun;

void check(bool ok) {
    if (!ok) std::abort();
}

bool inside(RiffBytes part, RiffBytes whole) {
    return part.empty() ||
           (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Walks lists below `body` down to the cap, as a bank loader would.
void walkTree(RiffBytes body, RiffOverrun overrun, int depth) {
    if (depth > kel::base::kRiffMaxDepth) return;
    const kel::base::RiffWalk walk = kel::base::riffWalk(body, overrun);
    check(walk.stop <= body.size());
    std::size_t previous = 0;
    for (const RiffChunk& chunk : walk.chunks) {
        check(inside(chunk.data(), body));
        check(chunk.dataOffset() >= previous + kel::base::kRiffHeaderBytes);
        check(chunk.next() <= body.size());
        check(chunk.data().size() <= chunk.declaredSize());
        previous = chunk.next();
        if (chunk.is("LIST") || chunk.is("RIFF")) walkTree(chunk.listBody(), overrun, depth + 1);
    }
    if (overrun == RiffOverrun::Clamp) check(!walk.overran);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const RiffBytes bytes(data, size);
    walkTree(bytes, RiffOverrun::Refuse, 0);
    walkTree(bytes, RiffOverrun::Clamp, 0);
    (void)kel::base::riffTreeIsSound(bytes);
    (void)kel::base::riffFormType(bytes);

    // The stream reader sees the same chunks as the view.
    const kel::base::RiffReadFn read = [&](std::uint64_t position, std::uint32_t n, std::uint8_t* out) {
        if (position > size || n > size - position) return false;
        std::memcpy(out, data + position, n);
        return true;
    };
    std::uint64_t position = 0;
    std::size_t offset = 0;
    while (const auto header = kel::base::readRiffChunkHeader(read, position, size)) {
        const auto chunk = RiffChunk::at(bytes, offset, RiffOverrun::Clamp);
        check(chunk.has_value());
        check(std::memcmp(header->id.data(), chunk->id().data(), 4) == 0);
        check(header->sizeBefore(size) == chunk->data().size());
        check(header->dataOffset == chunk->dataOffset());
        if (header->next() >= size) break;
        check(header->next() == chunk->next());
        position = header->next();
        offset = chunk->next();
    }
    return 0;
}
