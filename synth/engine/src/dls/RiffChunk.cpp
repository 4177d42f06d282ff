/*
 * Splits RIFF data into chunks that are views into their parent's bytes, so the image must outlive
 * them. RiffChunk::at refuses a chunk that runs past its parent, riffChildren walks siblings with
 * it and gives nothing if one is refused, and riffTreeIsSound repeats that walk through nested
 * lists.
 */
#include "synthengine/dls/RiffChunk.h"

#include <algorithm>

namespace kel::synth::engine {

namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kFormTypeBytes = 4;
// DLS nests six lists deep; anything far deeper is not a bank.
constexpr int kMaxDepth = 32;

bool sameId(RiffBytes bytes, std::string_view id) {
    if (bytes.size() < 4 || id.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i)
        if (bytes[i] != static_cast<std::uint8_t>(id[i])) return false;
    return true;
}

bool treeIsSound(RiffBytes body, int depth) {
    if (depth > kMaxDepth) return false;
    const auto children = riffChildren(body);
    if (!children) return false;
    for (const RiffChunk& chunk : *children) {
        if (!chunk.is("LIST")) continue;
        if (chunk.data().size() < kFormTypeBytes) return false;
        if (!treeIsSound(chunk.listBody(), depth + 1)) return false;
    }
    return true;
}

}  // namespace

std::optional<RiffChunk> RiffChunk::at(RiffBytes parent, std::size_t offset) {
    // Subtracting after the offset check avoids a sum that could wrap for a huge offset.
    if (offset > parent.size() || parent.size() - offset < kHeaderBytes) return std::nullopt;
    const std::uint64_t size = riffLe32(parent, offset + 4);
    const std::uint64_t begin = offset + kHeaderBytes;
    if (size > parent.size() - begin) return std::nullopt;
    const std::uint64_t end = begin + size;
    // Odd-sized data is followed by a pad byte: size 5 at offset 0 ends at 13 and the next chunk
    // starts at 14. The min accepts a last chunk whose pad byte is absent.
    const std::uint64_t next = std::min<std::uint64_t>(end + (size & 1), parent.size());
    return RiffChunk(parent.subspan(offset, kHeaderBytes), parent.subspan(begin, size),
                     static_cast<std::size_t>(next));
}

bool RiffChunk::is(std::string_view id) const {
    return sameId(m_header, id);
}

bool RiffChunk::isList(std::string_view type) const {
    return (is("LIST") || is("RIFF")) && sameId(m_data, type);
}

RiffBytes RiffChunk::listBody() const {
    if (m_data.size() < kFormTypeBytes) return {};
    return m_data.subspan(kFormTypeBytes);
}

std::optional<std::vector<RiffChunk>> riffChildren(RiffBytes body) {
    std::vector<RiffChunk> children;
    std::size_t offset = 0;
    // Each step advances by at least the 8 header bytes, so the walk ends. An empty body gives an
    // empty vector, while 1 to 7 stray bytes at the end give nullopt.
    while (offset < body.size()) {
        const auto chunk = RiffChunk::at(body, offset);
        if (!chunk) return std::nullopt;
        children.push_back(*chunk);
        offset = chunk->next();
    }
    return children;
}

bool riffTreeIsSound(RiffBytes body) {
    return treeIsSound(body, 0);
}

// Returns 0 out of range, which looks like a stored zero, so a caller that must tell them apart
// checks the size first.
std::uint16_t riffLe16(RiffBytes bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return 0;
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t riffLe32(RiffBytes bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace kel::synth::engine
