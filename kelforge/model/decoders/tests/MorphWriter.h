#pragma once
// Writes "morp" streams for the tests, fuzz seeds and benchmarks from a plain description of their
// key frame and segments, and that description as JSON for the independent reference script
// (morph_reference.py). Coordinates are on the stream's 4096 x 4096 grid.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel::forge::test {

using Bytes = std::vector<std::uint8_t>;

struct MorphCoord {
    int x = 0;
    int y = 0;
};

// One attribute as written: a code and its payload bytes (after the code).
struct MorphAttribute {
    std::uint8_t code = 0;
    Bytes payload;

    static MorphAttribute width(std::uint8_t w) { return {0x01, {w}}; }
    static MorphAttribute pen(std::uint32_t colour);
    static MorphAttribute fill(std::uint32_t colour);
    static MorphAttribute reset(std::uint8_t what) { return {0x7f, {what}}; }
    // A code the engine skips: below 0x80 one byte, from 0x80 a length byte and the bytes.
    static MorphAttribute skipped(std::uint8_t code, const Bytes& bytes);
};

// One tag of a tag list: the 16-bit tag and its payload bytes.
struct MorphTag {
    std::uint16_t tag = 0;
    Bytes payload;

    static MorphTag background(std::uint32_t colour);
    static MorphTag value(std::uint16_t v) { return {0x7fff, {std::uint8_t(v >> 8), std::uint8_t(v)}}; }
    static MorphTag skipped(std::uint16_t tag, const Bytes& bytes);  // with bit 15: a length first
};

struct MorphGeometry {
    MorphCoord origin;
    std::vector<MorphCoord> points;  // delta types: each step must fit a signed byte
};

struct MorphKeyShape {
    std::uint8_t type = 4;
    std::vector<MorphAttribute> attributes;
    MorphGeometry geometry;
};

struct MorphOp {
    std::uint8_t code = 0;
    std::uint8_t source = 0;
    std::array<std::int16_t, 8> params{};
    std::optional<Bytes> map;  // operations 6 and 7
};

struct MorphSegmentShape {
    std::uint8_t type = 4;
    std::vector<MorphAttribute> attributes;
    std::uint8_t opCode = 1;                // 0-7 one operation, 111, 127, 255 several
    std::vector<MorphOp> ops;               // empty for code 1
    std::optional<MorphCoord> origin;       // codes 4, 5, 127
    std::optional<MorphGeometry> geometry;  // codes 1, 2, 3, 6, 7, 255
};

struct MorphSegment {
    std::vector<MorphTag> tags;
    unsigned steps = 1;  // 1-256, stored less one
    std::vector<MorphSegmentShape> shapes;
};

struct MorphStream {
    std::uint32_t value = 0x4b454c31;
    std::uint16_t version = 0x0200;
    std::vector<Bytes> extensions;  // the extension chain's blocks (none: the flag is 0)
    std::uint16_t frameInterval = 100;
    std::uint16_t frameCount = 1;
    std::uint16_t keyFrameCount = 1;
    std::vector<MorphTag> keyTags;
    std::vector<MorphKeyShape> keyShapes;
    std::vector<MorphSegment> segments;
};

// The stream's bytes. Throws std::invalid_argument for what the format cannot hold (a delta that
// does not fit a byte, a coordinate off the grid, a shape without its geometry).
Bytes writeMorph(const MorphStream& stream);

// The description the reference script reads: counts, and per frame its background and shapes
// with their resulting pen, fill and width, grid points, operations, values and maps.
std::string describeMorph(const MorphStream& stream);

// A stream whose frame count is the sum of its segments' steps plus one, with a key frame per
// segment and one more.
void countFrames(MorphStream& stream);

// A filled square with a red outline (no background) walking right and back, frames frames
// (at least 1) `interval` ms apart: the stream the model's, the command line's and the
// benchmark's tests place as an animation.
MorphStream walkingSquare(unsigned frames, std::uint16_t interval = 100);

}  // namespace kel::forge::test
