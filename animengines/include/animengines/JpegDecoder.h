#pragma once
// The JPEG engine: Huffman-coded baseline, extended-sequential and progressive JPEG with one or
// three components, up to 2000 x 1200 pixels, decoded to a "P6" text header and RGB rows (see
// EngineProtocol.h for the events). Requests are served inside the callback, so a run completes
// inside its entry call; the engine's lock is held for the whole run, and an entry from inside the
// engine's own callback is refused.

#include <cstddef>
#include <cstdint>

#include "animengines/EngineProtocol.h"

namespace kel::animengines {

// Full decode: size query, data requests, header, "P6" text, one RGB row per image row, done.
void jpgdec_decode(EngineHandle handle, EngineCallback callback);

// Full decode as jpgdec_decode, but a sequential frame goes through whole-picture planes and
// its rows are sent after the last scan, as for a frame of several scans, instead of each MCU
// row as soon as it is decoded; the row-group path is checked against it.
void jpgdec_decode_whole_picture(EngineHandle handle, EngineCallback callback);

// Header-only run: ends without a further event right after JPEG_KEL_HEADER.
void jpgdec_read_header(EngineHandle handle, EngineCallback callback);

// Continues the run `runId`; runs complete inside their entry call, so a later call does nothing.
void jpgdec_run(std::uint32_t runId);

// Whether the last run's frame was progressive (SOF2).
bool jpgdec_isProgressive();

// Dequantises 64 zig-zag ordered coefficients with a zig-zag ordered table and writes the
// integer inverse DCT as 8 rows of 8 samples, `stride` bytes apart, as the decoder does;
// `portable` takes the portable build that a vector build is checked against.
void jpgdec_idct_8x8(const std::int16_t* coefficients, const std::uint16_t* quantisation, std::uint8_t* out,
                     std::size_t stride, bool portable = false);

// One row of YCbCr samples to RGB as the decoder converts it, chroma at full width or (halfChroma)
// one sample for two pixels; `plain` takes the table path that the faster one is checked against.
void jpgdec_ycc_row_to_rgb(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                           bool halfChroma, std::uint32_t width, std::uint8_t* out, bool plain = false);

}  // namespace kel::animengines
