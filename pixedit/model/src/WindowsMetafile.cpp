// Windows metafiles through libwmf: its player draws an image of the metafile's size at 96 dots per
// inch, handed over as a PNG in memory, whose pixels become the picture's bitmap.

#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Metafile.h"
#include "imagecodec/KelImage.h"

namespace kel::pixedit::metafile {

namespace {

// Little-endian: the bytes 09 00 give 9. The caller must make sure that at + 1 lies inside the
// data.
std::uint32_t readU16(std::span<const std::uint8_t> data, std::size_t at) {
    return data[at] | (std::uint32_t{data[at + 1]} << 8);
}

// Closes the memory input before destroying the player it belongs to.
struct ApiCloser {
    void operator()(wmfAPI* api) const {
        wmf_mem_close(api);
        wmf_api_destroy(api);
    }
};

}  // namespace

bool isWindows(std::span<const std::uint8_t> data) {
    static constexpr std::uint8_t kPlaceable[] = {0xD7, 0xCD, 0xC6, 0x9A};
    if (data.size() >= 4 && std::memcmp(data.data(), kPlaceable, 4) == 0) return true;
    // The length is tested first, so the three reads, which end at byte 5, stay inside the data.
    return data.size() >= 18 && (readU16(data, 0) == 1 || readU16(data, 0) == 2) && readU16(data, 2) == 9 &&
           (readU16(data, 4) == 0x100 || readU16(data, 4) == 0x300);
}

// Turns the bytes into a bitmap in stages: open, scan for the box, size, play to PNG, decode,
// flatten onto white. Unusable input ends in MetafileError, lack of memory in std::bad_alloc.
raster::Bitmap32 drawWindows(std::span<const std::uint8_t> data) {
    // The player reads from a buffer of its own.
    std::vector<unsigned char> bytes(data.begin(), data.end());
    // wmf_mem_open takes the length as a long, so a larger size could not be passed on intact.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(LONG_MAX))
        throw MetafileError(kPictureDamaged);

    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    wmfAPI* created = nullptr;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&created, flags, &options) != wmf_E_None) {
        // A failed creation may still hand back a player, which no smart pointer owns yet.
        if (created) wmf_api_destroy(created);
        throw MetafileError(kPictureDamaged);
    }
    // Declared after bytes, so it is destroyed first and the buffer outlives the player that reads
    // from it.
    std::unique_ptr<wmfAPI, ApiCloser> api(created);
    if (wmf_mem_open(api.get(), bytes.data(), static_cast<long>(bytes.size())) != wmf_E_None)
        throw MetafileError(kPictureDamaged);
    wmfD_Rect box{};
    if (wmf_scan(api.get(), 0, &box) != wmf_E_None) throw MetafileError(kPictureDamaged);
    unsigned int width = 0;
    unsigned int height = 0;
    if (wmf_display_size(api.get(), &width, &height, 96, 96) != wmf_E_None)
        throw MetafileError(kPictureDamaged);
    if (width == 0 || height == 0) throw MetafileError(kPictureDamaged);
    // The product is formed in 64 bits so it cannot wrap. 4096 x 4096 is exactly the limit and
    // passes; 4097 x 4096 does not. The test comes before the player draws an image of that size.
    if (std::uint64_t{width} * height > (std::uint64_t{1} << 24)) throw MetafileError(kPictureTooLarge);

    // The player's image goes out as a PNG into memory (its image is its own to free).
    char* png = nullptr;
    std::size_t pngSize = 0;
    std::FILE* sink = ::open_memstream(&png, &pngSize);
    if (!sink) throw std::bad_alloc();
    // The device must have its format, sink and size before wmf_play starts.
    wmf_gd_t* device = WMF_GD_GetData(api.get());
    device->type = wmf_gd_png;
    device->flags |= WMF_GD_OUTPUT_FILE;
    device->file = sink;
    device->bbox = box;
    device->width = width;
    device->height = height;
    // The result is kept rather than thrown on at once, so that the stream is closed and its
    // buffer owned on the failure path too.
    const bool played = wmf_play(api.get(), 0, &box) == wmf_E_None;
    // Closing flushes the stream; only then are png and pngSize final. The buffer stays allocated
    // and is ours to free.
    std::fclose(sink);
    const std::unique_ptr<char, decltype(&std::free)> owned(png, &std::free);
    if (!played || pngSize == 0) throw MetafileError(kPictureDamaged);

    imagecodec::KelImage image(24, 0, 0);
    try {
        image.decode(imagecodec::KelImageCodec::Png,
                     std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png), pngSize), {});
    } catch (const std::bad_alloc&) {
        // Lack of memory is passed on as it is, so it is not reported as a damaged picture.
        throw;
    } catch (const std::exception&) {
        throw MetafileError(kPictureDamaged);
    }
    // The copy below steps through the pixels by the width and height asked for, so a differing
    // image would be read at the wrong places.
    if (image.width() != width || image.height() != height) throw MetafileError(kPictureDamaged);
    raster::Bitmap32 bitmap;
    if (!raster::createBitmap32(bitmap, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)))
        throw std::bad_alloc();
    const std::span<const std::uint32_t> pixels = image.pixels();
    const std::span<const std::uint32_t> table = image.palette();
    const bool alpha = image.bitsPerPixel() == 32;
    for (unsigned int y = 0; y < height; ++y) {
        std::uint32_t* row = raster::pixelRow(bitmap, static_cast<std::int32_t>(y));
        const std::uint32_t* source = pixels.data() + std::size_t{y} * width;
        // 0x00RRGGBB; what the player left transparent shows white.
        for (unsigned int x = 0; x < width; ++x) {
            std::uint32_t value = source[x];
            // With a palette the pixels are indices, and one past its end becomes 0.
            if (!table.empty()) value = value < table.size() ? table[value] : 0;
            if (alpha) {
                const std::uint32_t a = value >> 24;
                std::uint32_t blended = 0;
                for (int shift : {0, 8, 16}) {
                    const std::uint32_t c = (value >> shift) & 0xFF;
                    // Blends over white, with 127 added to round to the nearest value. Alpha 0
                    // gives 255; black at alpha 128 gives (255 * 127 + 127) / 255 = 127.
                    blended |= ((c * a + 255 * (255 - a) + 127) / 255) << shift;
                }
                value = blended;
            }
            row[x] = value & 0xFFFFFF;
        }
    }
    return bitmap;
}

}  // namespace kel::pixedit::metafile
