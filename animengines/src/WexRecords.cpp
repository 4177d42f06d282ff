/*
 * Measures records in a byte stream without decoding their contents. One function finds where a
 * sub-record ends; the other walks from behind the file header to the end record, using that
 * function for sub-records and big-endian lengths for the rest, and picks up the frame size on the
 * way. When several screen sub-records occur, the last one wins, and a walk cut short returns what
 * it has found so far.
 */
#include "animengines/WexRecords.h"

namespace kel::animengines {

namespace {

constexpr unsigned kPaletteExplicit = 1;
constexpr unsigned kPaletteSkipped = 3;

std::uint64_t big16(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return std::uint64_t{bytes[at]} << 8 | bytes[at + 1];
}

}  // namespace

std::optional<std::uint64_t> wexSubRecordEnd(std::span<const std::uint8_t> bytes, std::uint64_t position) {
    const std::uint64_t size = bytes.size();
    // Testing `at` first keeps `size - at` from wrapping below zero.
    auto has = [&](std::uint64_t at, std::uint64_t count) { return at <= size && count <= size - at; };
    if (!has(position, 2)) return std::nullopt;
    const std::uint64_t end = position + 2 + bytes[position + 1];
    // This end is not checked against the data size, so the caller has to compare it before
    // reading there.
    if (bytes[position] != kWexSubPalette) return end;
    if (!has(position, 4)) return std::nullopt;
    const unsigned mode = (bytes[position + 3] >> 5) & 3u;
    if (mode != kPaletteExplicit && mode != kPaletteSkipped) return end;
    if (!has(end, 2)) return std::nullopt;
    // Modes 1 and 3 put a 16-bit size and that many bytes behind the declared length: with
    // position 10, length 2 and size 6, end is 14 and the result 22.
    const std::uint64_t paletteBytes = big16(bytes, end);
    if (!has(end + 2, paletteBytes)) return std::nullopt;
    return end + 2 + paletteBytes;
}

WexFrameSize wexFrameSize(std::span<const std::uint8_t> data) {
    WexFrameSize size;
    const std::uint64_t end = data.size();
    std::uint64_t p = kWexFileHeaderBytes;
    std::uint64_t groupEnd = 0;  // where the sub-records of the last header record end
    // Each step needs the bytes it reads; a record that does not fit ends the walk.
    auto has = [&](std::uint64_t at, std::uint64_t count) { return at + count <= end; };
    while (p < end) {
        const std::uint8_t type = data[p];
        std::optional<std::uint64_t> next;
        switch (type) {
            case kWexSubScreen:
                next = wexSubRecordEnd(data, p);
                if (next && has(p, 4)) {
                    size.width = data[p + 2];
                    size.height = data[p + 3];
                }
                break;
            case kWexSubPalette:
            case kWexSubFrames:
            case kWexSubTransparent:
            case kWexSubDelays:
                next = wexSubRecordEnd(data, p);
                break;
            case kWexTagObject: {
                if (!has(p, 3)) return size;
                const std::uint64_t payload = big16(data, p + 1);
                if (!has(p + 3 + payload, 2)) return size;
                next = p + 5 + payload + big16(data, p + 3 + payload);
                break;
            }
            case kWexTagFrame:
                if (has(p, 3)) next = p + 3 + big16(data, p + 1);
                break;
            case kWexTagHeader:
                if (!has(p, 5)) return size;
                next = p + 3 + big16(data, p + 1);
                // Up to this offset an unlisted tag, or the end tag, is read as a sub-record;
                // beyond it, as a record with a 16-bit length.
                groupEnd = *next + big16(data, p + 3);
                break;
            case kWexTagEnd:
                // The stream ends at its end record; what follows is not read.
                if (p + 1 >= groupEnd) return size;
                next = wexSubRecordEnd(data, p);
                break;
            default:
                if (p + 1 < groupEnd)
                    next = wexSubRecordEnd(data, p);
                else if (has(p, 3))
                    next = p + 3 + big16(data, p + 1);
                break;
        }
        if (!next) return size;
        p = *next;
    }
    return size;
}

}  // namespace kel::animengines
