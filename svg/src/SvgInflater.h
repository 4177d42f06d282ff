#pragma once
// Compressed documents: recognising a gzip (RFC 1952) or zlib (RFC 1950, 78 9C only)
// header at the start of the input, and inflating the deflate data that follow through a
// caller-given window, with zlib drawing its memory from the arena. The gzip trailer and
// the zlib checksum are not checked.

#include <cstddef>
#include <cstdint>

namespace kel::svg {

struct SvgArena;
struct SvgInflater;

enum class SvgInputForm : std::uint8_t { Undecided, Plain, Deflate };

// Reads the header of a document that arrives in chunks of any size.
struct SvgHeaderReader {
    std::uint8_t held[4];  // leading bytes kept until the form is known
    std::uint8_t heldLength;
    std::uint8_t phase;
    std::uint8_t flags;        // gzip FLG
    std::uint8_t lengthBytes;  // bytes of the FEXTRA length read so far
    std::uint32_t skip;        // bytes still to skip in the current phase
};

void svgHeaderReaderInit(SvgHeaderReader* reader);
// Consumes header bytes from `data`. Undecided: all `length` bytes were consumed, more are
// needed (at the end of the input, an undecided document is plain). Plain: the held bytes,
// then `data` from `*consumed` on, are the document. Deflate: the deflate data start at
// `data + *consumed`.
SvgInputForm svgHeaderReaderFeed(SvgHeaderReader* reader, const std::uint8_t* data, std::size_t length,
                                 std::size_t* consumed);

// The whole header in one buffer: true with data and length moved past it.
bool svgStripCompressionHeader(const std::uint8_t*& data, std::size_t& length);

inline constexpr std::uint32_t kSvgInflateWindow = 16384;
// The most a compressed document may inflate to, as much as the largest plain document the
// suite reads; a document beyond it fails as one too large for memory.
inline constexpr std::uint64_t kSvgMaxInflated = 64u << 20;

SvgInflater* svgInflaterCreate(SvgArena* arena, const std::uint8_t* data, std::size_t length,
                               std::uint8_t* window, std::uint32_t windowSize, void* user);
void svgInflaterSetInput(SvgInflater* inflater, const std::uint8_t* data, std::size_t length);
// Fills the window afresh: the bytes produced (0 when the input is used up or the stream
// has ended), or -1 for corrupt data.
std::int64_t svgInflaterStep(SvgInflater* inflater);
// The deflate stream's last block was inflated; a document whose input ends before this
// is truncated.
bool svgInflaterFinished(const SvgInflater* inflater);
void* svgInflaterUser(const SvgInflater* inflater);
void svgInflaterDestroy(SvgInflater* inflater);

}  // namespace kel::svg
