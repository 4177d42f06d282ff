#pragma once
// The JPEG engine's inverse transform and colour conversion: a portable build and, on a
// processor with 256-bit integer vectors, a build for them. The engine takes jpegStages(),
// chosen once; the portable stages stay the reference the vector ones are checked against.

#include <cstddef>
#include <cstdint>

namespace kel::animengines {

struct JpegStages {
    // Dequantises 64 zig-zag ordered coefficients and writes 8 rows of 8 samples.
    void (*idct8x8)(const std::int16_t* coefficients, const std::uint16_t* quantisation, std::uint8_t* out,
                    std::size_t stride);
    // One row of YCbCr samples to RGB; halfChroma: one chroma sample for two pixels.
    void (*yccRowToRgb)(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                        bool halfChroma, std::uint32_t width, std::uint8_t* out);
};

const JpegStages& portableJpegStages();
// The stages built for 256-bit vectors; null where the build has none.
const JpegStages* vectorJpegStages();
// The vector stages when the processor has them, else the portable ones.
const JpegStages& jpegStages();

}  // namespace kel::animengines
