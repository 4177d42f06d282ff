#pragma once
// The video mixer's composition of its three layers and the RGB video types of its output.

#include <cstdint>

#include "base/HResult.h"
#include "graph/FormatBlocks.h"
#include "graph/MediaType.h"
#include "kelpicture/Picture.h"

namespace kel::picture {

// A picture (none while the layer is empty) and where its top-left corner goes.
struct Layer {
    Picture picture;
    graph::Rect position;
};

// Draws the image, animation and text layers that have a picture, in this order, onto the
// 32-bit canvas; E_FAIL when a draw fails.
kel::base::HRESULT ComposeLayers(Picture& canvas, const Layer& image, const Layer& animation,
                                 const Layer& text);

inline constexpr int kMixerOutputTypeCount = 12;

// Output type number position (0-11) for a |width| x |height| frame: RGB32, RGB555 and RGB565
// (plain and with masks) and palettised RGB8, each top-down and then bottom-up.
// VFW_S_NO_MORE_ITEMS from 12 on, E_INVALIDARG for a negative position or a size whose frame
// does not fit a 32-bit length, E_POINTER without a type.
kel::base::HRESULT GetMixerOutputType(int position, std::int32_t width, std::int32_t height,
                                      graph::MediaType* type);

// S_OK for video RGB32, RGB565, RGB555 or RGB8 with a VideoInfo block, else
// VFW_E_TYPE_NOT_ACCEPTED.
kel::base::HRESULT CheckMixerOutputType(const graph::MediaType& type);

}  // namespace kel::picture
