// Arbitrary bytes as a BMP file through LoadBmpFile, then what loaded saved under palettes of 0, 2,
// 16 and 256 entries with flexibility off and on. Nothing may throw or crash; a failure is a false
// result with its text; a saved file loads again at the palette's size with every pixel one of its
// colours (true colour: the composite itself).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pixedit/PixeditImage.h"

using namespace kel::pixedit;
using kel::raster::Bitmap32;

namespace {

// The bytes go to a file in memory, read by its /proc name as any file is.
int memoryFile() {
    static const int file = ::memfd_create("fuzz_pixedit_bmp", 0);
    if (file < 0) std::abort();
    return file;
}

std::vector<kel::raster::ColorRef> coloursOf(const Bitmap32& bitmap) {
    std::vector<kel::raster::ColorRef> colours;
    for (std::int32_t y = 0; y < bitmap.height(); ++y)
        for (std::int32_t x = 0; x < bitmap.width(); ++x)
            colours.push_back(kel::raster::getPixel(bitmap, x, y));
    return colours;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int file = memoryFile();
    if (::ftruncate(file, 0) != 0 || ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(file);

    PixeditImage image;
    const std::optional<Bitmap32> loaded = image.LoadBmpFile(path);
    if (!loaded) {
        if (image.lastError().empty()) std::abort();
        return 0;
    }
    if (loaded->width() != image.width || loaded->height() != image.height) std::abort();
    if (image.palette.entryCount > 256) std::abort();
    // Saving is the same for any size; large pictures only slow the run.
    if (std::int64_t{image.width} * image.height > 128 * 128) return 0;

    for (int colours : {0, 2, 16, 256}) {
        for (int flexibility : {0, 1}) {
            PixeditImage saver;
            saver.width = image.width;
            saver.height = image.height;
            saver.flexibility = flexibility;
            if (colours == 256 && flexibility == 0 && image.palette.entryCount != 0) {
                saver.palette = image.palette;  // the file's own palette
                if (!saver.RealizeImagePalette()) std::abort();
            } else {
                saver.newImageColours = colours;
                if (!saver.MakeNewImagePalette()) std::abort();
            }
            const std::optional<std::vector<std::uint8_t>> bytes = saver.EncodeBmp(*loaded);
            if (!bytes) std::abort();  // any picture that loaded can be saved
            PixeditImage again;
            const std::optional<Bitmap32> back = again.BitmapFromDib(std::span(*bytes).subspan(14));
            if (!back || again.width != image.width || again.height != image.height) std::abort();
            const std::vector<kel::raster::ColorRef> read = coloursOf(*back);
            if (saver.palette.entryCount == 0) {
                if (read != coloursOf(*loaded)) std::abort();
                continue;
            }
            const std::vector<kel::raster::ColorRef>& table = saver.realizedColours();
            for (kel::raster::ColorRef colour : read)
                if (std::find(table.begin(), table.end(), colour) == table.end()) std::abort();
        }
    }
    return 0;
}
