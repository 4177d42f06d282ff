/*
 * Stacks the mixer's layers on a canvas and describes the RGB types its output can have.
 * ComposeLayers leaves clipping and blending to DrawLayer. GetMixerOutputType splits a position
 * into a layout (position / 2) and a row direction (position % 2), fills a header, measures the
 * frame and only then builds the media type. The subtype is derived from the finished header and
 * colours, so both must be set before subtypeOf is called.
 */
#include "kelpicture/VideoCompose.h"

#include <cstdlib>
#include <vector>

#include "animengines/WexEngine.h"
#include "graph/Guids.h"
#include "kelpicture/PictureHelpers.h"

namespace kel::picture {

using kel::base::E_FAIL;
using kel::base::E_INVALIDARG;
using kel::base::E_POINTER;
using kel::base::HRESULT;
using kel::base::S_OK;
using kel::graph::VFW_E_TYPE_NOT_ACCEPTED;
using kel::graph::VFW_S_NO_MORE_ITEMS;

namespace {

// Red, green, blue, the order in which sameMasks compares them and the reader of the block takes
// them.
constexpr std::uint32_t kRgb555Masks[3] = {0x7C00, 0x03E0, 0x001F};
constexpr std::uint32_t kRgb565Masks[3] = {0xF800, 0x07E0, 0x001F};

// Rgb555 and Rgb555Masks have the same pixel bits; the second also spells out its masks with
// BI_BITFIELDS.
enum class Layout { Rgb32, Rgb555, Rgb555Masks, Rgb565Masks, Rgb8 };

// Positions in pairs, top-down first: 6 and 7 repeat 2 and 3.
constexpr Layout kLayouts[kMixerOutputTypeCount / 2] = {
    Layout::Rgb32, Layout::Rgb555, Layout::Rgb555Masks, Layout::Rgb555, Layout::Rgb565Masks, Layout::Rgb8};

// The colour table of the 8-bit types: the 256 entries of the Wex engine's default palette.
std::vector<std::uint32_t> paletteEntries() {
    const std::uint8_t* rgb = kel::animengines::wex_default_palette();
    std::vector<std::uint32_t> entries(256);
    // Three bytes per entry, the first going to bits 16 to 23: bytes 1, 2, 3 become 0x00010203.
    for (std::size_t index = 0; index < entries.size(); ++index)
        entries[index] =
            std::uint32_t{rgb[3 * index]} << 16 | std::uint32_t{rgb[3 * index + 1]} << 8 | rgb[3 * index + 2];
    return entries;
}

bool sameMasks(const std::vector<std::uint32_t>& colours, const std::uint32_t (&masks)[3]) {
    return colours.size() == 3 && colours[0] == masks[0] && colours[1] == masks[1] && colours[2] == masks[2];
}

kel::base::GUID subtypeOf(const graph::VideoInfoHeader& info) {
    switch (info.bmiHeader.biBitCount) {
        case 8:
            return graph::MEDIASUBTYPE_RGB8;
        case 16:
            // Only the exact 5-6-5 masks give RGB565. A 16-bit header without masks counts as
            // RGB555, as does one with the 5-5-5 masks.
            return sameMasks(info.colours, kRgb565Masks) ? graph::MEDIASUBTYPE_RGB565
                                                         : graph::MEDIASUBTYPE_RGB555;
        default:
            return graph::MEDIASUBTYPE_RGB32;
    }
}

}  // namespace

HRESULT ComposeLayers(Picture& canvas, const Layer& image, const Layer& animation, const Layer& text) {
    // Later layers cover earlier ones, so the order of this list puts the text on top.
    for (const Layer* layer : {&image, &animation, &text}) {
        if (!layer->picture.hasBitmap()) continue;
        // Layers drawn before a failure stay on the canvas. With no layer to draw, DrawLayer is
        // never called and the canvas's depth is not looked at.
        if (!DrawLayer(layer->picture, layer->position.left, layer->position.top, canvas)) return E_FAIL;
    }
    return S_OK;
}

HRESULT GetMixerOutputType(int position, std::int32_t width, std::int32_t height, graph::MediaType* type) {
    if (position < 0) return E_INVALIDARG;
    // Tested before the pointer, so the end of the list is reported even when type is null.
    if (position >= kMixerOutputTypeCount) return VFW_S_NO_MORE_ITEMS;
    if (type == nullptr) return E_POINTER;
    // Widened before taking the absolute value, which the lowest 32-bit number does not have in 32
    // bits. It becomes 2147483648 and is refused below.
    const std::int64_t columns = std::llabs(std::int64_t{width});
    const std::int64_t rows = std::llabs(std::int64_t{height});
    if (columns > INT32_MAX || rows > INT32_MAX) return E_INVALIDARG;

    graph::VideoInfoHeader info;
    graph::BitmapInfoHeader& header = info.bmiHeader;
    header.biWidth = static_cast<std::int32_t>(columns);
    // Even positions get a negative height, which means top-down rows.
    header.biHeight = static_cast<std::int32_t>(position % 2 == 0 ? -rows : rows);
    header.biPlanes = 1;
    header.biCompression = graph::BI_RGB;
    switch (kLayouts[position / 2]) {
        case Layout::Rgb32:
            header.biBitCount = 32;
            break;
        case Layout::Rgb555:
            header.biBitCount = 16;
            break;
        case Layout::Rgb555Masks:
            header.biBitCount = 16;
            header.biCompression = graph::BI_BITFIELDS;
            info.colours.assign(std::begin(kRgb555Masks), std::end(kRgb555Masks));
            break;
        case Layout::Rgb565Masks:
            header.biBitCount = 16;
            header.biCompression = graph::BI_BITFIELDS;
            info.colours.assign(std::begin(kRgb565Masks), std::end(kRgb565Masks));
            break;
        case Layout::Rgb8:
            header.biBitCount = 8;
            info.colours = paletteEntries();
            break;
    }
    // Needs the depth chosen above. 17 x 3 at 16 bits gives rows of 34 bytes padded to 36, so 108
    // in all.
    const std::uint64_t imageSize = graph::frameBytes(header);
    // The limit depends on the layout: 40000 x 40000 is refused as RGB32 (6.4 billion bytes) but
    // passes as RGB8 (1.6 billion). Nothing has been written to type yet, so an error leaves it as
    // it was.
    if (imageSize > UINT32_MAX) return E_INVALIDARG;
    header.biSizeImage = static_cast<std::uint32_t>(imageSize);

    *type = graph::MediaType(graph::MEDIATYPE_Video, subtypeOf(info), graph::FORMAT_VideoInfo,
                             graph::writeVideoInfoHeader(info));
    type->bFixedSizeSamples = true;
    type->bTemporalCompression = false;
    type->lSampleSize = header.biSizeImage;
    return S_OK;
}

HRESULT CheckMixerOutputType(const graph::MediaType& type) {
    // Judges by the major type, subtype and format type alone, without reading the block. A block
    // that cannot be drawn is refused later, by RenderCanvasToSample.
    const bool rgb = type.subtype == graph::MEDIASUBTYPE_RGB32 ||
                     type.subtype == graph::MEDIASUBTYPE_RGB565 ||
                     type.subtype == graph::MEDIASUBTYPE_RGB555 || type.subtype == graph::MEDIASUBTYPE_RGB8;
    if (type.majortype == graph::MEDIATYPE_Video && rgb && type.formattype == graph::FORMAT_VideoInfo)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace kel::picture
