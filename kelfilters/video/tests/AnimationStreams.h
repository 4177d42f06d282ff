/*
 * Builds the input and the expected output for animation tests from one StreamSpec. The spec goes
 * to animationStream, which writes the Wex bytes, and to referenceColour, which turns an index of
 * the resulting frames into a colour, so both must be given the same spec. The stream is wrapped
 * by loadSample, and frameSample then asks for one of its frames by number. For an outside check,
 * wexrenderFrame runs the tool on the same bytes and recovers the indices. Index values and
 * palette are computed from fixed formulas, so each run sees the same data.
 */
#pragma once
// Animation samples for the animation filter's tests, fuzz seeds and benchmarks: Wex streams
// made by the test writer at every depth, the samples of the parser's Animation pin, the
// colours a frame's indices stand for (written here from the rules, apart from the filter's
// own tables), and wexrender's frames as the outside reference of the engine's indices.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "WexWriter.h"
#include "animengines/WexEngine.h"
#include "kelpicture/Picture.h"
#include "testsupport/Tools.h"

namespace kel::filters::test {

using AnimBytes = std::vector<std::uint8_t>;
using kel::animengines::test::PlaceSpec;
using kel::animengines::test::WexWriter;

// The depth is used as 1, 2, 4 or 8. Transparent indices are 16 bits wide because the stream
// stores them as two bytes each.
struct StreamSpec {
    unsigned depth = 8;
    std::uint8_t width = 80;
    std::uint8_t height = 60;
    bool palette = false;  // 100 entries of the stream's own, the rest default
    std::vector<std::uint16_t> transparent{};
};

// Written into the stream header and used by tests as the loop bound, so it must equal the number
// of w.frame calls in animationStream.
inline constexpr unsigned kStreamFrames = 3;

// Deterministic index values below 2^depth.
inline AnimBytes indexValues(std::size_t count, unsigned depth, std::uint32_t seed) {
    AnimBytes values(count);
    for (auto& v : values) {
        seed = seed * 1103515245u + 12345u;
        // Takes bits from 16 upwards because the low bits of such a generator repeat after very
        // few steps. The mask then keeps the range: depth 4 gives 0 to 15.
        v = static_cast<std::uint8_t>((seed >> 16) & ((1u << depth) - 1));
    }
    return values;
}

inline AnimBytes streamPalette() {
    AnimBytes palette(300);
    // 300 bytes make 100 RGB entries, the first being 3, 10, 17. The cast wraps at 256, so byte 37
    // is 262 - 256 = 6.
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return palette;
}

// Three frames over two objects: plain, keyed, mirrored, scaled and turned placements, a fill
// outside a rectangle and an inversion, on backgrounds of several indices.
inline AnimBytes animationStream(const StreamSpec& spec) {
    WexWriter w;
    std::vector<AnimBytes> header = {
        WexWriter::subScreen(spec.width, spec.height, static_cast<std::uint8_t>(spec.depth)),
        WexWriter::subFrames(kStreamFrames)};
    if (spec.palette) header.push_back(WexWriter::subPalette(1, streamPalette()));
    // Each index is stored high byte first, so 150 becomes 0x00 0x96. With no transparent indices
    // the sub-block is left out altogether.
    if (!spec.transparent.empty()) {
        AnimBytes entries;
        for (std::uint16_t index : spec.transparent) {
            entries.push_back(static_cast<std::uint8_t>(index >> 8));
            entries.push_back(static_cast<std::uint8_t>(index));
        }
        header.push_back(
            WexWriter::subTransparent(static_cast<std::uint8_t>(spec.transparent.size()), entries));
    }
    w.header(header);
    const unsigned d = spec.depth;
    // Both objects are defined before the frames that place them by id. Different seeds give them
    // different pixels, so a mix-up of the two would show.
    w.objectRdh({.id = 0, .width = 24, .height = 12},
                kel::animengines::test::packPixels(indexValues(24 * 12, d, 7), 24, 12, d));
    w.objectRdh({.id = 1, .width = 16, .height = 16, .keyColour = 0},
                kel::animengines::test::packPixels(indexValues(16 * 16, d, 11), 16, 16, d));
    // The highest index of the depth, 255 at depth 8 and 1 at depth 1, where the first and third
    // frames therefore share a background.
    const auto top = static_cast<std::uint8_t>((1u << d) - 1);
    w.frame(1, {WexWriter::placeCommand({.id = 0, .x = 5, .y = 5}),
                WexWriter::placeCommand({.id = 1, .x = 40, .y = 30, .transparency = 1})});
    w.frame(
        0,
        {WexWriter::placeCommand({.id = 0, .x = -6, .y = 50, .mirrorH = true}),
         WexWriter::placeCommand(
             {.id = 1, .x = 30, .y = 10, .scaleModeH = 2, .scaleModeV = 2, .factorH = 128, .factorV = 128})});
    w.frame(top, {WexWriter::placeCommand({.id = 1, .x = 10, .y = 10, .rotation = 64}),
                  WexWriter::fillOutsideCommand(2, 2, 70, 50, 1), WexWriter::invertCommand()});
    w.end();
    return w.finish();
}

// 0xAARRGGBB of an index of the stream's frames.
inline std::uint32_t referenceColour(const StreamSpec& spec, unsigned index) {
    std::uint32_t rgb = 0;
    switch (spec.depth) {
        case 1:
            rgb = index == 0 ? 0xFFFFFF : 0x000000;
            break;
        case 2: {
            static const std::uint32_t ramp[4] = {0xFFFFFF, 0xAAAAAA, 0x555555, 0x000000};
            rgb = ramp[index & 3];
            break;
        }
        case 4:
            // Repeats the 4-bit value in all six hex digits: 5 gives 0x555555 and 15 gives white.
            // Index 0 is black here, the reverse of depths 1 and 2.
            rgb = index * 0x111111u;
            break;
        default: {
            const AnimBytes own = spec.palette ? streamPalette() : AnimBytes{};
            // The stream's own palette covers the low indices only: 99 starts at byte 297 of 300
            // and uses it, 100 starts at 300 and falls through to the default. Without an own
            // palette the size is 0, so the default serves each index. The pointer may lead into
            // own, so it must be read before this scope ends.
            const std::uint8_t* entry = 3 * index < own.size()
                                            ? own.data() + 3 * index
                                            : kel::animengines::wex_default_palette() + 3 * index;
            rgb = std::uint32_t(entry[0]) << 16 | std::uint32_t(entry[1]) << 8 | entry[2];
            break;
        }
    }
    // A transparent index keeps its RGB and only its alpha is 0, so a comparison of whole pixels
    // also checks the hidden colour.
    for (std::uint16_t t : spec.transparent)
        if (t == index) return rgb;
    return 0xFF000000u | rgb;
}

// Copies the four bytes in the host's order, so on a little-endian machine 80 is written as 50 00
// 00 00.
inline void appendField(AnimBytes& out, std::int32_t value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + 4);
}

// The first field tells the kind of sample: 1 loads, 2 shows a frame, 0 is a control. The stream's
// bytes start right after the 16-byte header.
inline AnimBytes loadSample(std::int32_t engine, const AnimBytes& data) {
    AnimBytes out;
    for (std::int32_t v : {1, engine, 0, 0}) appendField(out, v);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline AnimBytes frameSample(std::int32_t engine, std::int32_t horizontal, std::int32_t vertical,
                             std::int32_t x, std::int32_t y, std::int32_t frame) {
    AnimBytes out;
    for (std::int32_t v : {2, engine, horizontal, vertical, x, y, frame}) appendField(out, v);
    return out;
}

inline AnimBytes controlSample(std::int32_t action) {
    AnimBytes out;
    for (std::int32_t v : {0, action}) appendField(out, v);
    return out;
}

// Palette indices, top row first.
struct IndexFrame {
    unsigned width = 0;
    unsigned height = 0;
    AnimBytes indices;
};

// wexrender's PGM of the frame, turned back into the indices it scaled to 0-255.
inline std::optional<IndexFrame> wexrenderFrame(const std::string& wexrender, const AnimBytes& stream,
                                                unsigned depth, unsigned frame,
                                                const std::filesystem::path& dir) {
    // The input name is fixed, so calls that share a directory overwrite each other's stream and
    // must not run at the same time.
    const auto in = dir / "stream.wex";
    const auto out = dir / ("frame" + std::to_string(frame) + ".pgm");
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the tool opens the file.
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    if (kel::testsupport::runTool({wexrender, in.string(), std::to_string(frame), out.string()}).exitCode !=
        0)
        return std::nullopt;
    std::ifstream pgm(out, std::ios::binary);
    std::string magic;
    unsigned maxValue = 0;
    IndexFrame result;
    pgm >> magic >> result.width >> result.height >> maxValue;
    // Takes the single whitespace byte after the maximum value. Left in place, it would be read as
    // the first pixel and shift the whole picture by one.
    pgm.get();
    if (magic != "P5" || maxValue != 255) return std::nullopt;
    result.indices.resize(std::size_t(result.width) * result.height);
    pgm.read(reinterpret_cast<char*>(result.indices.data()),
             static_cast<std::streamsize>(result.indices.size()));
    // A file shorter than its header promises sets the fail state, so a partly filled frame is not
    // returned.
    if (!pgm) return std::nullopt;
    const unsigned top = (1u << depth) - 1;
    // The division is exact for values that are multiples of 255 / top. At depth 2 the greys 0,
    // 85, 170 and 255 give 0, 1, 2 and 3, as 170 * 3 / 255 = 2.
    for (auto& v : result.indices) v = static_cast<std::uint8_t>(v * top / 255);
    return result;
}

// 0xAARRGGBB pixels of a 32-bit picture, top row first.
inline std::vector<std::uint32_t> picturePixels(const kel::picture::Picture& picture) {
    std::vector<std::uint32_t> pixels;
    for (std::int32_t y = 0; y < picture.height(); ++y) {
        // The row pointer is fetched afresh for each y, so nothing is assumed about padding or row
        // order in memory. Bytes lie as blue, green, red, alpha.
        const std::uint8_t* row = picture.row(y);
        for (std::int32_t x = 0; x < picture.width(); ++x, row += 4)
            pixels.push_back(std::uint32_t(row[3]) << 24 | std::uint32_t(row[2]) << 16 |
                             std::uint32_t(row[1]) << 8 | row[0]);
    }
    return pixels;
}

}  // namespace kel::filters::test
