#pragma once
// RIFF chunks of an image in memory: a four-character id, a 32-bit little-endian size, the
// data, and a pad byte after data of odd size. A chunk is only ever made for bytes that lie
// inside its parent, so nothing that walks chunks can leave the image.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kel::synth::engine {

using RiffBytes = std::span<const std::uint8_t>;

class RiffChunk {
public:
    // The chunk at `offset` of `parent`: none when its header or data run past the parent. A
    // missing pad byte at the parent's end is tolerated.
    static std::optional<RiffChunk> at(RiffBytes parent, std::size_t offset);

    bool is(std::string_view id) const;
    // A "LIST" (or "RIFF") chunk of this form type.
    bool isList(std::string_view type) const;
    RiffBytes data() const { return m_data; }
    // The data after a list's form type; empty for a chunk too short to have one.
    RiffBytes listBody() const;
    // Offset of the next chunk in the parent, after the pad byte.
    std::size_t next() const { return m_next; }

private:
    RiffChunk(RiffBytes header, RiffBytes data, std::size_t next)
        : m_header(header), m_data(data), m_next(next) {}

    RiffBytes m_header;
    RiffBytes m_data;
    std::size_t m_next;
};

// The chunks of a list body in order; none when one of them runs past the body.
std::optional<std::vector<RiffChunk>> riffChildren(RiffBytes body);

// Whether every chunk under `body`, at any depth of "LIST" nesting, lies inside its parent
// (lists are at least four bytes long, and nesting stops at a sane depth).
bool riffTreeIsSound(RiffBytes body);

// Little-endian fields; the caller has checked that they lie inside `bytes`.
std::uint16_t riffLe16(RiffBytes bytes, std::size_t offset);
std::uint32_t riffLe32(RiffBytes bytes, std::size_t offset);

}  // namespace kel::synth::engine
