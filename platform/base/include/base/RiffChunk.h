#pragma once
// RIFF chunks: a four-character id, a 32-bit little-endian size, the data, and a pad byte after
// data of odd size. RiffChunk views a chunk of an image in memory and is only ever made for bytes
// inside its parent, so nothing that walks chunks can leave the image. readRiffChunkHeader reads
// one header through a read function, for streams that are not held in memory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kel::base {

using RiffBytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kRiffHeaderBytes = 8;
// The "RIFF" header and its form type.
inline constexpr std::size_t kRiffFileHeaderBytes = 12;
// Walks of nested lists give up below this depth.
inline constexpr int kRiffMaxDepth = 32;

// What becomes of a chunk whose data runs past its parent: refused, or cut at the parent's end
// (streams written before their sizes were known).
enum class RiffOverrun { Refuse, Clamp };
// Where the next chunk starts: after the pad byte of odd-sized data, as RIFF writes it, or right
// after the data as its size field says (walks that some readers make over declared sizes).
enum class RiffStep { Padded, AsStored };

class RiffChunk {
public:
    // The chunk at `offset` of `parent`: none when its header does not fit in the parent, or when
    // its data runs past it and `overrun` refuses that. A missing pad byte at the parent's end is
    // tolerated.
    static std::optional<RiffChunk> at(RiffBytes parent, std::size_t offset,
                                       RiffOverrun overrun = RiffOverrun::Refuse,
                                       RiffStep step = RiffStep::Padded);

    std::string_view id() const;
    bool is(std::string_view id) const;
    // A "LIST" (or "RIFF") chunk of this form type.
    bool isList(std::string_view type) const;
    RiffBytes data() const { return m_data; }
    // The size field; larger than data() for a chunk cut at its parent's end.
    std::uint32_t declaredSize() const { return m_declared; }
    // Offset of the data in the parent.
    std::size_t dataOffset() const { return m_dataOffset; }
    // The data after a list's form type; empty for a chunk too short to have one.
    RiffBytes listBody() const;
    // Offset of the next chunk in the parent (after the pad byte unless made with
    // RiffStep::AsStored); at most the parent's size.
    std::size_t next() const { return m_next; }

private:
    RiffChunk(RiffBytes header, RiffBytes data, std::uint32_t declared, std::size_t dataOffset,
              std::size_t next)
        : m_header(header), m_data(data), m_declared(declared), m_dataOffset(dataOffset), m_next(next) {}

    RiffBytes m_header;
    RiffBytes m_data;
    std::uint32_t m_declared;
    std::size_t m_dataOffset;
    std::size_t m_next;
};

// The chunks of `body` in order, up to the first one that does not fit.
struct RiffWalk {
    std::vector<RiffChunk> chunks;
    std::size_t stop = 0;  // where the walk ended: the bad chunk, a short tail, or the end
    bool overran = false;  // it ended at a chunk whose data runs past the body
};
// Fewer bytes than a header at the end of `body` end the walk without a complaint.
RiffWalk riffWalk(RiffBytes body, RiffOverrun overrun = RiffOverrun::Refuse);

// The chunks of a list body in order; none when one of them, or a short tail, does not fit.
std::optional<std::vector<RiffChunk>> riffChildren(RiffBytes body);

// Whether every chunk under `body`, at any depth of "LIST" nesting, lies inside its parent
// (lists are at least four bytes long, and nesting stops at kRiffMaxDepth).
bool riffTreeIsSound(RiffBytes body);

// The form type of a "RIFF" file header at the start of `file`; none without one.
std::optional<std::string_view> riffFormType(RiffBytes file);

// Little-endian fields; 0 when they do not lie inside `bytes`.
std::uint16_t riffLe16(RiffBytes bytes, std::size_t offset);
std::uint32_t riffLe32(RiffBytes bytes, std::size_t offset);

// A chunk header read from a stream, with the stream's offsets.
struct RiffChunkHeader {
    std::array<char, 4> id{};
    std::uint32_t size = 0;
    std::uint64_t dataOffset = 0;

    bool is(std::string_view other) const;
    std::uint64_t dataEnd() const { return dataOffset + size; }
    // Where the next chunk starts, after the pad byte.
    std::uint64_t next() const { return dataEnd() + (size & 1); }
    // The data bytes before `end`: all of them, or those left when the data runs past it.
    std::uint64_t sizeBefore(std::uint64_t end) const;
};

// Reads n bytes at a position; false when they are not all there.
using RiffReadFn = std::function<bool(std::uint64_t position, std::uint32_t n, std::uint8_t* out)>;

// The chunk header at `position`: none when its 8 bytes do not lie before `end` or cannot be
// read. The data may run past `end`; the caller decides what that means.
std::optional<RiffChunkHeader> readRiffChunkHeader(const RiffReadFn& read, std::uint64_t position,
                                                   std::uint64_t end);

}  // namespace kel::base
