/*
 * Walks RIFF chunks in memory, and decodes single headers fetched through a caller's read
 * function, holding declared sizes against the bytes that are there. RiffChunk::at cuts one chunk
 * out of its parent, riffWalk steps from chunk to chunk, and riffChildren accepts the walk only if
 * it reaches the exact end. The soundness check repeats that through nested lists. Chunks are
 * views, so the underlying bytes must outlive them.
 */
#include "base/RiffChunk.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/ByteOrder.h"

namespace kel::base {

namespace {

constexpr std::size_t kFormTypeBytes = 4;

bool sameId(RiffBytes bytes, std::string_view id) {
    return bytes.size() >= 4 && id.size() == 4 && std::memcmp(bytes.data(), id.data(), 4) == 0;
}

// The header in the 8 bytes at `bytes`, its data starting after them at `position` + 8.
RiffChunkHeader decodeHeader(const std::uint8_t* bytes, std::uint64_t position) {
    RiffChunkHeader header;
    std::memcpy(header.id.data(), bytes, 4);
    header.size = riffLe32({bytes, kRiffHeaderBytes}, 4);
    header.dataOffset = position + kRiffHeaderBytes;
    return header;
}

// Only LIST chunks are descended into; others count as leaves. A LIST too short for its type is
// unsound, and the depth limit bounds the recursion.
bool treeIsSound(RiffBytes body, int depth) {
    if (depth > kRiffMaxDepth) return false;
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

std::optional<RiffChunk> RiffChunk::at(RiffBytes parent, std::size_t offset, RiffOverrun overrun,
                                       RiffStep step) {
    // Written as a subtraction so that a large offset cannot wrap past the check.
    if (offset > parent.size() || parent.size() - offset < kRiffHeaderBytes) return std::nullopt;
    const RiffChunkHeader header = decodeHeader(parent.data() + offset, offset);
    // The size is cut to what the parent holds. In a 20-byte parent, a chunk at 0 declaring 100
    // bytes keeps 12, or is rejected under Refuse.
    const std::uint64_t size = header.sizeBefore(parent.size());
    if (size < header.size && overrun == RiffOverrun::Refuse) return std::nullopt;
    // Capped at the parent's end, because a padded step would pass it when the last pad byte is
    // absent.
    const std::uint64_t next =
        std::min<std::uint64_t>(step == RiffStep::Padded ? header.next() : header.dataEnd(), parent.size());
    return RiffChunk(parent.subspan(offset, kRiffHeaderBytes), parent.subspan(header.dataOffset, size),
                     header.size, static_cast<std::size_t>(header.dataOffset),
                     static_cast<std::size_t>(next));
}

std::string_view RiffChunk::id() const {
    return {reinterpret_cast<const char*>(m_header.data()), 4};
}

bool RiffChunk::is(std::string_view id) const {
    return sameId(m_header, id);
}

// The type is the first four data bytes; shorter data never matches.
bool RiffChunk::isList(std::string_view type) const {
    return (is("LIST") || is("RIFF")) && sameId(m_data, type);
}

RiffBytes RiffChunk::listBody() const {
    if (m_data.size() < kFormTypeBytes) return {};
    return m_data.subspan(kFormTypeBytes);
}

// Every chunk found covers at least its 8-byte header, so the walk always advances. stop is left
// where the last good chunk ended.
RiffWalk riffWalk(RiffBytes body, RiffOverrun overrun) {
    RiffWalk walk;
    while (walk.stop < body.size()) {
        const auto chunk = RiffChunk::at(body, walk.stop, overrun);
        if (!chunk) {
            // Tells a refused chunk from a tail too short for a header: 4 leftover bytes do not
            // count as an overrun.
            walk.overran = body.size() - walk.stop >= kRiffHeaderBytes;
            break;
        }
        walk.chunks.push_back(*chunk);
        walk.stop = chunk->next();
    }
    return walk;
}

// An empty body gives an empty list, not nullopt.
std::optional<std::vector<RiffChunk>> riffChildren(RiffBytes body) {
    RiffWalk walk = riffWalk(body);
    if (walk.stop != body.size()) return std::nullopt;
    // Moved explicitly, since a member of a local is not moved on return by itself.
    return std::move(walk.chunks);
}

bool riffTreeIsSound(RiffBytes body) {
    return treeIsSound(body, 0);
}

std::optional<std::string_view> riffFormType(RiffBytes file) {
    if (file.size() < kRiffFileHeaderBytes || !sameId(file, "RIFF")) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(file.data()) + 8, 4);
}

std::uint16_t riffLe16(RiffBytes bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return 0;
    return readLe16(bytes, offset);
}

// Out of range reads as 0, which callers cannot tell from a stored zero.
std::uint32_t riffLe32(RiffBytes bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
    return readLe32(bytes, offset);
}

bool RiffChunkHeader::is(std::string_view other) const {
    return other.size() == 4 && std::memcmp(id.data(), other.data(), 4) == 0;
}

std::uint64_t RiffChunkHeader::sizeBefore(std::uint64_t end) const {
    if (dataOffset >= end) return 0;
    return std::min<std::uint64_t>(size, end - dataOffset);
}

// Only the header has to fit before the end; the declared size may still run past it, which
// sizeBefore cuts down.
std::optional<RiffChunkHeader> readRiffChunkHeader(const RiffReadFn& read, std::uint64_t position,
                                                   std::uint64_t end) {
    if (position > end || end - position < kRiffHeaderBytes) return std::nullopt;
    std::uint8_t bytes[kRiffHeaderBytes];
    if (!read(position, kRiffHeaderBytes, bytes)) return std::nullopt;
    return decodeHeader(bytes, position);
}

}  // namespace kel::base
