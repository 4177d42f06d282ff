#pragma once
// The helpers the picture filters share: filled pictures, alpha, copies between pictures,
// buffers and samples, premultiplied drawing, and the conversion of a composed canvas into
// a sample of any RGB video type. Every copy keeps to the picture, buffer and sample it is
// given.

#include <cstdint>
#include <span>

#include "graph/FormatBlocks.h"
#include "graph/Interfaces.h"
#include "graph/MediaType.h"
#include "kelpicture/Picture.h"

namespace kel::picture {

// Colours are 0x00BBGGRR.
inline constexpr std::uint32_t kWhite = 0x00FFFFFF;

enum class Transparency { Opaque, Transparent };
// Buffer row i takes picture row i (Same) or picture row height - 1 - i (Reversed), rows
// counted from the top.
enum class RowOrder { Same, Reversed };

// A 32-bit picture with an alpha channel of width x height (a negative height makes it
// top-down), every pixel the colour with alpha 0 (Transparent) or 255 (Opaque). The old bitmap
// goes first; false leaves none.
bool CreateFilledBitmap(Picture& picture, std::int32_t width, std::int32_t height, Transparency transparency,
                        std::uint32_t colour);

// Sets every pixel's alpha byte of a 32-bit picture; false for other depths.
bool SetBitmapAlpha(Picture& picture, std::uint8_t alpha);

// The 40-byte header of the picture's memory (its signed height, BI_RGB, padded image size).
void FillBitmapInfoHeader(const Picture& picture, graph::BitmapInfoHeader& header);

// Row i of width 32-bit pixels, from pixels + i x width x 4, into the picture's row i from
// the top. Nothing without a 32-bit bitmap or when pixels holds less than a whole picture.
void CopyBufferToBitmap(std::span<const std::uint8_t> pixels, Picture& picture);

// The 32-bit picture's rows into buffer in the given order; the bytes written
// (width x height x 4), or -1 when there is no 32-bit bitmap or the buffer is too small.
std::int64_t CopyBitmapToBuffer(const Picture& picture, std::span<std::uint8_t> buffer, RowOrder order);

// CopyBitmapToBuffer into the sample's buffer; its actual length becomes the bytes written.
// Nothing when the sample has no buffer or the copy fails.
void CopyBitmapToSample(const Picture& picture, graph::IMediaSample* sample, RowOrder order);

// target := source with every colour byte multiplied by its alpha / 255 (rounded down), same
// size and orientation. False when source is not 32-bit or target cannot be created.
bool PremultiplyInto(const Picture& source, Picture& target);

// Draws the premultiplied layer onto the 32-bit target with its top-left corner at (x, y),
// clipped to the target: D := S + D x (255 - As) / 255 per byte, alpha alike. False when the
// premultiplied copy cannot be made or the target is not 32-bit.
bool DrawLayer(const Picture& layer, std::int32_t x, std::int32_t y, Picture& target);

// A zeroed picture laid out as the VideoInfo type's header says (width, height, depth,
// compression, its masks or colour table). False for another format type, a block too short
// for the colours its header needs, or a layout that cannot be drawn into.
bool CreateBitmapForMediaType(const graph::MediaType& type, Picture& picture);

// The canvas at the top-left corner of a picture of the media type (uncovered pixels black,
// no scaling), converted to the type's depth, written into the sample in the type's row order;
// the actual length becomes the frame's bytes. Depths below 32 keep each channel's top bits;
// 8-bit pixels take the nearest colour of the type's table. Nothing, and false, without a canvas,
// for a type that is not VideoInfo or cannot be drawn into, or when the frame is larger than
// the sample's buffer.
bool RenderCanvasToSample(const Picture& canvas, const graph::MediaType& type, graph::IMediaSample* sample);

}  // namespace kel::picture
