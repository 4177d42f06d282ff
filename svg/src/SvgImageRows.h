#pragma once
// The fast bilinear picture row: an axis-aligned, opaque, fully covered frame row filled from a
// picture without the general per-pixel loop. A portable build and, on a processor with 256-bit
// vectors, a build for them (the same code: they differ in instructions only); the picture sweep
// takes svgImageRows(), chosen once.

#include <cstdint>

namespace kel::svg {

struct SvgImagePaint;

// The fast rows' columns: picture column, its right neighbour and the weight (four times) of each
// frame column from `from` on, for the row start (x0, u) they were made for.
struct SvgImageColumns {
    std::int32_t* left;
    std::int32_t* right;
    std::uint32_t* weight;
    std::uint32_t* between;  // a picture row mixed with the one below, for the columns in use
    std::int32_t capacity;
    std::int32_t betweenCapacity;
    std::int32_t from, to;  // to < from: none yet
    std::int64_t u;
};

struct SvgImageRows {
    // Fills line[x0..x1] from picture position (u, v) at x0, u stepping by du (16.16 pixels);
    // false, with nothing written, when the row needs the general loop.
    bool (*row)(const SvgImagePaint* image, SvgImageColumns* columns, std::uint32_t* line, std::int32_t x0,
                std::int32_t x1, std::int64_t u, std::int64_t v, std::int64_t du);
};

const SvgImageRows& svgImageRowsPortable();
// Null where the build has no vector rows.
const SvgImageRows* svgImageRowsVector();
const SvgImageRows& svgImageRows();

}  // namespace kel::svg
