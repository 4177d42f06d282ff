// The GIF decoder plug-in: giflib reads the file, every frame is drawn on the canvas as GIF's
// disposal rules leave it, and the canvas after each frame is handed over as a PNG, transparent
// pixels shown over white.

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
    static int decodeFrames(GifFileType* gif, GifFrameCallback callback, void* context) {
        if (DGifSlurp(gif) != GIF_OK) return -1;
        const auto width = static_cast<std::uint32_t>(std::max(0, gif->SWidth));
        const auto height = static_cast<std::uint32_t>(std::max(0, gif->SHeight));
        if (width == 0 || height == 0 || std::uint64_t{width} * height > imagecodec::kMaxImagePixels)
            return -1;
        std::vector<std::uint32_t> canvas(std::size_t{width} * height, kTransparent);
        int handed = 0;
        for (int i = 0; i < gif->ImageCount; ++i) {
            const SavedImage& frame = gif->SavedImages[i];
            GraphicsControlBlock control{};
            control.DisposalMode = DISPOSAL_UNSPECIFIED;
            control.TransparentColor = NO_TRANSPARENT_COLOR;
            DGifSavedExtensionToGCB(gif, i, &control);
            const ColorMapObject* colours =
                frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
            if (!colours || !frame.RasterBits) continue;
            const std::vector<std::uint32_t> before = canvas;
            const int left = frame.ImageDesc.Left;
            const int top = frame.ImageDesc.Top;
            const int frameWidth = frame.ImageDesc.Width;
            const int frameHeight = frame.ImageDesc.Height;
            for (int y = 0; y < frameHeight; ++y) {
                for (int x = 0; x < frameWidth; ++x) {
                    const int cx = left + x;
                    const int cy = top + y;
                    if (cx < 0 || cy < 0 || cx >= static_cast<int>(width) || cy >= static_cast<int>(height))
                        continue;
                    const int index = frame.RasterBits[static_cast<std::size_t>(y) * frameWidth + x];
                    if (index == control.TransparentColor || index >= colours->ColorCount) continue;
                    const GifColorType c = colours->Colors[index];
                    canvas[static_cast<std::size_t>(cy) * width + cx] =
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
            std::vector<std::uint8_t> png;
            if (image.save(imagecodec::KelImageCodec::Png, png) != 0 || png.empty()) return -1;
            callback(context, png.data(), png.size());
            ++handed;
            if (control.DisposalMode == DISPOSE_BACKGROUND) {
                for (int y = std::max(0, top); y < std::min(static_cast<int>(height), top + frameHeight); ++y)
                    for (int x = std::max(0, left); x < std::min(static_cast<int>(width), left + frameWidth);
                         ++x)
                        canvas[static_cast<std::size_t>(y) * width + x] = kTransparent;
            } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
                canvas = before;
            }
        }
        return handed;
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
