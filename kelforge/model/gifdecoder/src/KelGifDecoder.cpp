// The GIF decoder plug-in: giflib reads the file a frame at a time, every frame is drawn on the
// canvas as GIF's disposal rules leave it, and the canvas after each frame is handed over as a
// PNG, transparent pixels shown over white.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "imagecodec/KelImage.h"
#include "kelgifdecoder/GifDecoderObject.h"

namespace kel::gifdecoder {

namespace {

constexpr std::uint32_t kWhite = 0xFFFFFF;
// Pixels of the canvas that no frame has covered; shown as white.
constexpr std::uint32_t kTransparent = 0xFF000000u;

struct Reader {
    const std::uint8_t* data;
    std::size_t length;
    std::size_t position = 0;
};

int readBytes(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<Reader*>(gif->UserData);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(count), reader->length - reader->position);
    std::memcpy(out, reader->data + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

class GifDecoder : public GifDecoderObject {
public:
    int version() const override { return 1; }

    int decode(GifFrameCallback callback, const std::uint8_t* data, std::size_t length,
               void* context) override {
        Reader reader{data, length};
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, readBytes, &error);
        if (!gif) return -1;
        const int frames = decodeFrames(gif, callback, context);
        DGifCloseFile(gif, &error);
        return frames;
    }

private:
    // The frames are read one at a time: each is held to the pixel cap before its pixels are
    // read, and only one frame's pixels are held at once. Nothing is handed over unless the
    // whole file reads.
    static int decodeFrames(GifFileType* gif, GifFrameCallback callback, void* context) {
        const auto width = static_cast<std::uint32_t>(std::max(0, gif->SWidth));
        const auto height = static_cast<std::uint32_t>(std::max(0, gif->SHeight));
        if (width == 0 || height == 0 || std::uint64_t{width} * height > imagecodec::kMaxImagePixels)
            return -1;
        std::vector<std::uint32_t> canvas(std::size_t{width} * height, kTransparent);
        std::vector<std::vector<std::uint8_t>> pngs;
        std::vector<GifByteType> raster;
        GraphicsControlBlock control = noControl();
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif, &type) == GIF_ERROR) return -1;
            if (type == TERMINATE_RECORD_TYPE) break;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return -1;
                if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                    DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
                    return -1;
                while (block != nullptr)
                    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return -1;
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE) continue;
            if (DGifGetImageDesc(gif) == GIF_ERROR) return -1;
            const GifImageDesc desc = gif->Image;
            if (desc.Width <= 0 || desc.Height <= 0 ||
                std::uint64_t(desc.Width) * std::uint64_t(desc.Height) > imagecodec::kMaxImagePixels)
                return -1;
            raster.assign(std::size_t(desc.Width) * std::size_t(desc.Height), 0);
            if (!readRaster(gif, desc, raster)) return -1;
            const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            if (colours) {
                std::vector<std::uint8_t> png;
                if (!drawFrame(canvas, width, height, desc, raster, *colours, control, png)) return -1;
                pngs.push_back(std::move(png));
            }
            // giflib keeps a record of every frame read, its list grown by one each time: let
            // go of it, so that a GIF of many frames costs neither a copy of the list per frame
            // nor a colour table kept per frame.
            GifFreeSavedImages(gif);
            gif->ImageCount = 0;
            control = noControl();
        }
        for (const auto& png : pngs) callback(context, png.data(), png.size());
        return static_cast<int>(pngs.size());
    }

    static GraphicsControlBlock noControl() {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        return control;
    }

    // The frame's rows in their order on the screen, also for an interlaced frame.
    static bool readRaster(GifFileType* gif, const GifImageDesc& desc, std::vector<GifByteType>& raster) {
        const auto row = [&](int y) {
            return DGifGetLine(gif, raster.data() + std::size_t(y) * std::size_t(desc.Width), desc.Width) !=
                   GIF_ERROR;
        };
        if (!desc.Interlace) {
            for (int y = 0; y < desc.Height; ++y)
                if (!row(y)) return false;
            return true;
        }
        static constexpr int kOffsets[] = {0, 4, 2, 1};
        static constexpr int kJumps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kOffsets[pass]; y < desc.Height; y += kJumps[pass])
                if (!row(y)) return false;
        return true;
    }

    // Draws the frame on the canvas as GIF's disposal rules leave it, and the canvas as a PNG.
    static bool drawFrame(std::vector<std::uint32_t>& canvas, std::uint32_t width, std::uint32_t height,
                          const GifImageDesc& desc, const std::vector<GifByteType>& raster,
                          const ColorMapObject& colours, const GraphicsControlBlock& control,
                          std::vector<std::uint8_t>& png) {
        const std::vector<std::uint32_t> before =
            control.DisposalMode == DISPOSE_PREVIOUS ? canvas : std::vector<std::uint32_t>{};
        const int left = desc.Left;
        const int top = desc.Top;
        // Only the part of the frame on the screen is drawn.
        const int fromX = std::max(0, -left), toX = std::min(desc.Width, static_cast<int>(width) - left);
        const int fromY = std::max(0, -top), toY = std::min(desc.Height, static_cast<int>(height) - top);
        for (int y = fromY; y < toY; ++y) {
            for (int x = fromX; x < toX; ++x) {
                const int index = raster[std::size_t(y) * std::size_t(desc.Width) + std::size_t(x)];
                if (index == control.TransparentColor || index >= colours.ColorCount) continue;
                const GifColorType c = colours.Colors[index];
                canvas[std::size_t(top + y) * width + std::size_t(left + x)] =
                    static_cast<std::uint32_t>(c.Red) << 16 | static_cast<std::uint32_t>(c.Green) << 8 |
                    c.Blue;
            }
        }
        imagecodec::KelImage image(24, width, height);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t pixel = canvas[std::size_t{y} * width + x];
                image.setPixel(x, y, pixel == kTransparent ? kWhite : pixel);
            }
        if (image.save(imagecodec::KelImageCodec::Png, png) != 0 || png.empty()) return false;
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, top); y < std::min(static_cast<int>(height), top + desc.Height); ++y)
                for (int x = std::max(0, left); x < std::min(static_cast<int>(width), left + desc.Width); ++x)
                    canvas[static_cast<std::size_t>(y) * width + x] = kTransparent;
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
        return true;
    }
};

}  // namespace

}  // namespace kel::gifdecoder

extern "C" __attribute__((visibility("default"))) kel::gifdecoder::GifDecoderObject* getDecoder() {
    return new kel::gifdecoder::GifDecoder();
}

extern "C" __attribute__((visibility("default"))) void freeDecoder(
    kel::gifdecoder::GifDecoderObject* decoder) {
    delete decoder;
}
