#pragma once
// A resumable zlib/deflate decoder (RFC 1950, RFC 1951) that hands out one byte per call, or a run
// of them. Its state
// lives in the Inflater record, so several can run side by side; the 32 KiB window belongs to the
// owner. Input is lent in pieces; when a piece is used up the decoder says so and resumes exactly
// where it stopped once the next piece is lent.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kel::animengines {

inline constexpr std::size_t kInflateWindowSize = 32768;

// Results of inflaterNextByte besides a byte value 0-255.
inline constexpr int kInflateNeedInput = -1;  // lend more input and call again
inline constexpr int kInflateEnd = -2;        // the stream ended (and its check value matched)
inline constexpr int kInflateError = -3;      // the stream is corrupt; the decoder stays failed

enum class InflateFormat : std::uint8_t {
    Zlib,  // RFC 1950 header and Adler-32 trailer around the deflate blocks
    Raw,   // bare deflate blocks
};

// One canonical Huffman code: codes up to kInflateFastBits long resolve with one table look-up.
inline constexpr unsigned kInflateFastBits = 10;
struct InflaterCode {
    std::uint16_t count[16];                     // number of codes of each length
    std::uint16_t symbol[288];                   // symbols in code order
    std::uint16_t fast[1u << kInflateFastBits];  // (symbol << 4) | length, 0 when longer or unused
};

// The literal/length and distance codes of a dynamic block.
struct InflaterTables {
    InflaterCode lengths;
    InflaterCode distances;
};

struct Inflater {
    std::uint8_t* window;
    const std::uint8_t* next;
    std::size_t avail;
    std::uint64_t bits;
    unsigned bitCount;
    std::uint8_t mode;
    std::uint8_t format;
    bool finalBlock;
    bool tablesOnly;
    std::uint32_t storedLeft;
    std::uint32_t matchLeft;
    std::uint32_t distance;
    std::uint32_t writePos;
    bool windowFilled;        // every distance up to the window size is in the stream
    std::uint32_t adlerFrom;  // window bytes before this one are in the check value
    std::uint32_t adlerA;
    std::uint32_t adlerB;
    // Reading a dynamic-table definition.
    unsigned litCount;
    unsigned distCount;
    unsigned codeLengthCount;
    unsigned lengthsRead;
    std::uint8_t codeLengths[288 + 32];
    const InflaterTables* preset;  // dynamic blocks use these codes and carry no definition
    const InflaterTables* current;
    InflaterTables dynamic;
    InflaterCode codeLengthCode;
};

// Starts a new stream. `window` must hold kInflateWindowSize bytes.
void inflaterInit(Inflater& inflater, std::uint8_t* window, InflateFormat format);

// Lends the next piece of input; any piece not yet used up is replaced.
void inflaterSetInput(Inflater& inflater, const std::uint8_t* data, std::size_t size);

// The next output byte (0-255), or kInflateNeedInput, kInflateEnd or kInflateError.
int inflaterNextByte(Inflater& inflater);

// Up to count output bytes into out, as count calls of inflaterNextByte would give them;
// answers how many were written. When fewer than count, status is what inflaterNextByte
// answered for the next byte (kInflateNeedInput, kInflateEnd or kInflateError); else 0.
std::size_t inflaterRead(Inflater& inflater, std::uint8_t* out, std::size_t count, int& status);

// Input bytes of the current piece not consumed, including whole bytes already taken into the bit
// buffer but not used; meaningful once the stream has ended.
std::size_t inflaterUnusedInput(const Inflater& inflater);

// Dynamic blocks of this stream carry no code definition and decode with `tables` (null: normal
// blocks). Set after inflaterInit; the tables must outlive their use.
void inflaterUsePresetTables(Inflater& inflater, const InflaterTables* tables);

// Reads a bare dynamic-table definition (what follows BTYPE in a dynamic block header: HLIT, HDIST,
// HCLEN, the code-length code and the code lengths). Returns 0 when read, -1 when the bytes end
// first, -2 when the definition is invalid.
int inflaterReadTables(InflaterTables& tables, std::span<const std::uint8_t> definition);

}  // namespace kel::animengines
