#pragma once
// The record layout of a Wex stream, read without the engine: the record and header sub-record
// codes, the step from one header sub-record to the next, and the frame size scan that the
// media parser runs over animation data before any engine is started.

#include <cstdint>
#include <optional>
#include <span>

namespace kel::animengines {

// Records: a code, a 16-bit big-endian length and the payload.
enum WexRecordTag : std::uint8_t {
    kWexTagObject = 4,
    kWexTagFrame = 6,
    kWexTagHeader = 7,
    kWexTagEnd = 8,
    kWexTagTables = 11,
};

// Sub-records of the header block: a code, a length byte L and L bytes.
enum WexSubRecordTag : std::uint8_t {
    kWexSubScreen = 1,
    kWexSubPalette = 2,
    kWexSubFrames = 3,
    kWexSubTransparent = 9,
    kWexSubDelays = 10,
};

// The bytes between a Wex stream's magic and its first record.
inline constexpr std::uint64_t kWexFileHeaderBytes = 7;

// Where the header sub-record at `position` of `bytes` ends: after its L bytes and, for a palette
// of mode 1 or 3 (bits 6-5 of its second byte), after the 16-bit length and the bytes that follow
// them. None when what the step reads, or a palette's bytes, do not lie inside `bytes`.
std::optional<std::uint64_t> wexSubRecordEnd(std::span<const std::uint8_t> bytes, std::uint64_t position);

struct WexFrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size in the last screen record of Wex animation data, walked from the end of the stream
// header: screen, palette and other sub-records anywhere, header, object and frame records by
// their lengths, and other codes by a length byte inside a header group or a 16-bit length
// outside it, up to the end record. 0 x 0 without a screen record; the walk stops at a record
// that does not fit. Every step reads only inside `data`. The Wex adapter configures the engine
// with this size and the media parser sizes the screen by it.
WexFrameSize wexFrameSize(std::span<const std::uint8_t> data);

}  // namespace kel::animengines
