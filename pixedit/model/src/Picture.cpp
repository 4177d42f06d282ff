// The picture loader. BMP, DIB, JPEG and the bitmaps inside icons go through the image codec;
// GIF through giflib, one record at a time so that nothing is allocated before its size is
// checked; icon directories are read here, every entry checked against the file; metafiles are
// drawn (Metafile.h).

#include "pixeditmodel/Picture.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "Metafile.h"
#include "base/InputFile.h"
#include "imagecodec/KelImage.h"

namespace kel::pixedit {

namespace {

using imagecodec::KelImage;
using imagecodec::KelImageCodec;
using imagecodec::kMaxImagePixels;
using raster::Bitmap32;

// Thrown by the decoders below and turned into m_lastError by LoadFromMemory. It keeps only the
// pointer, so reason must be text that outlives the throw, such as a constant.
struct Failure {
    const char* reason;
};

// Little-endian, so 34 12 reads as 0x1234. There is no bounds check here: the caller must already
// know that at + 2 lies within data.
std::uint32_t readU16(std::span<const std::uint8_t> data, std::size_t at) {
    return data[at] | (std::uint32_t{data[at + 1]} << 8);
}

std::uint32_t readU32(std::span<const std::uint8_t> data, std::size_t at) {
    return readU16(data, at) | (readU16(data, at + 2) << 16);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool startsWith(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> bytes) {
    return data.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), data.begin());
}

// The codec's picture as a bitmap of this library (24-bit colours, or indices into its table).
Bitmap32 toBitmap(const KelImage& image) {
    Bitmap32 bitmap;
    if (!raster::createBitmap32(bitmap, static_cast<std::int32_t>(image.width()),
                                static_cast<std::int32_t>(image.height())))
        throw Failure{kPictureDamaged};
    const std::span<const std::uint32_t> pixels = image.pixels();
    const std::span<const std::uint32_t> table = image.palette();
    const std::uint32_t columns = image.width();
    for (std::uint32_t y = 0; y < image.height(); ++y) {
        std::uint32_t* row = raster::pixelRow(bitmap, static_cast<std::int32_t>(y));
        const std::uint32_t* source = pixels.data() + std::size_t{y} * columns;
        for (std::uint32_t x = 0; x < columns; ++x) {
            // Without a table the source values are colours and lose their top byte; with one they
            // are indices, and an index past its end gives black.
            if (table.empty())
                row[x] = source[x] & 0xFFFFFF;
            else
                row[x] = source[x] < table.size() ? table[source[x]] & 0xFFFFFF : 0;
        }
    }
    return bitmap;
}

Bitmap32 decodeWithCodec(KelImageCodec code, std::span<const std::uint8_t> data) {
    KelImage image(24, 0, 0);
    try {
        // std::bad_alloc is itself a std::exception, so its handler has to stand first. Rethrowing
        // it lets LoadFromMemory report a lack of memory instead of a damaged picture.
        image.decode(code, data, {});
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw Failure{kPictureDamaged};
    }
    if (image.width() == 0 || image.height() == 0) throw Failure{kPictureDamaged};
    return toBitmap(image);
}

// --- GIF -------------------------------------------------------------------------------------

struct GifSource {
    // The read position in the GIF bytes, which giflib hands back to readGifBytes through
    // UserData. at never passes data.size(), so the subtraction there cannot wrap.
    std::span<const std::uint8_t> data;
    std::size_t at = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(gif->UserData);
    const std::size_t left = source->data.size() - source->at;
    // A request is cut to what is left, and a negative count to 0. With 10 bytes left a request
    // for 16 returns 10, and giflib takes the short count as a read error.
    const std::size_t taken = std::min<std::size_t>(left, static_cast<std::size_t>(std::max(count, 0)));
    std::memcpy(out, source->data.data() + source->at, taken);
    source->at += taken;
    return static_cast<int>(taken);
}

// As the deleter of the unique_ptr in decodeGif, this closes the giflib handle on each way out,
// including the many throws.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The first image on its logical screen; screen pixels outside it and pixels of the transparent
// index are black.
Bitmap32 decodeGif(std::span<const std::uint8_t> data) {
    // Declared before gif so that it is destroyed after it; giflib keeps a pointer to it for as
    // long as the handle is open.
    GifSource source{data};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, readGifBytes, &error));
    if (!gif) throw Failure{kPictureDamaged};
    const int screenWidth = gif->SWidth;
    const int screenHeight = gif->SHeight;
    if (screenWidth <= 0 || screenHeight <= 0) throw Failure{kPictureDamaged};
    // Multiplied in 64 bits because 65535 x 65535 does not fit an int, and checked before the
    // bitmap is allocated.
    if (std::uint64_t(screenWidth) * std::uint64_t(screenHeight) > kMaxImagePixels)
        throw Failure{kPictureTooLarge};

    // A graphics control extension comes before the image it applies to, so its index is kept
    // across turns of the loop. The starting value matches no pixel index.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) throw Failure{kPictureDamaged};
        // The end of the file before any image means there is nothing to show, which counts as
        // damage.
        if (record == TERMINATE_RECORD_TYPE) throw Failure{kPictureDamaged};
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) throw Failure{kPictureDamaged};
            // giflib puts the length of a block in its first byte, so block[0] is the size and the
            // data starts at block + 1.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            // The remaining sub-blocks must be read up to the null that ends them; otherwise the
            // next record type would be taken from the middle of the extension.
            while (block != nullptr)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) throw Failure{kPictureDamaged};
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) throw Failure{kPictureDamaged};
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) throw Failure{kPictureDamaged};
        const GifImageDesc& desc = gif->Image;
        // putLine writes at desc.Left and desc.Top without further checks, so the image has to lie
        // wholly inside the screen.
        if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 ||
            desc.Left + desc.Width > screenWidth || desc.Top + desc.Height > screenHeight)
            throw Failure{kPictureDamaged};
        // The image's own colour map goes before the screen's. If there is neither, colours is
        // null and putLine makes each pixel black.
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;

        Bitmap32 bitmap;
        if (!raster::createBitmap32(bitmap, screenWidth, screenHeight)) throw Failure{kPictureDamaged};
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        // Takes the row just decoded into line and writes it to screen row desc.Top + row; row
        // counts from the top of the image, not of the screen.
        auto putLine = [&](int row) {
            std::uint32_t* target = raster::pixelRow(bitmap, desc.Top + row) + desc.Left;
            for (int x = 0; x < desc.Width; ++x) {
                const int index = line[static_cast<std::size_t>(x)];
                if (index == transparent || colours == nullptr || index >= colours->ColorCount) {
                    target[x] = 0;
                    continue;
                }
                const GifColorType& c = colours->Colors[index];
                target[x] = (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
            }
        };
        if (desc.Interlace) {
            // Interlaced rows arrive in four passes. For a height of 10 they are 0, 8, then 4,
            // then 2, 6, then 1, 3, 5, 7, 9.
            constexpr int kStart[] = {0, 4, 2, 1};
            constexpr int kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int row = kStart[pass]; row < desc.Height; row += kStep[pass]) {
                    if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
                        throw Failure{kPictureDamaged};
                    putLine(row);
                }
        } else {
            for (int row = 0; row < desc.Height; ++row) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
                    throw Failure{kPictureDamaged};
                putLine(row);
            }
        }
        // Returning inside the loop ends the work at the first image; later frames are not read.
        return bitmap;
    }
}

// --- ICO -------------------------------------------------------------------------------------

constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kIconEntrySize = 16;

// The bitmap of an icon entry: the DIB's height counts the colour rows and the mask rows; the
// codec reads the colour rows, and pixels the mask leaves out are black.
Bitmap32 decodeIconDib(std::span<const std::uint8_t> dib) {
    // The fields read below end at byte 36, inside the 40 bytes of the smallest header accepted.
    if (dib.size() < 40) throw Failure{kPictureDamaged};
    const std::uint32_t headerSize = readU32(dib, 0);
    const std::int64_t width = static_cast<std::int32_t>(readU32(dib, 4));
    // Read as signed, so a negative height fails the doubled < 2 test along with 0 and 1. A 32-row
    // icon stores 64 here.
    const std::int64_t doubled = static_cast<std::int32_t>(readU32(dib, 8));
    const std::uint32_t bits = readU16(dib, 14);
    const std::uint32_t compression = readU32(dib, 16);
    const std::uint32_t coloursUsed = readU32(dib, 32);
    if (headerSize < 40 || headerSize > dib.size() || width <= 0 || doubled < 2 || bits == 0 || bits > 32)
        throw Failure{kPictureDamaged};
    const std::int64_t height = doubled / 2;
    if (std::uint64_t(width) * std::uint64_t(height) > kMaxImagePixels) throw Failure{kPictureTooLarge};

    // Works on a copy because the header must change: with the doubled height the codec would take
    // the mask rows for colour rows. The image size at 20 may have counted the mask as well, and 0
    // is permitted for uncompressed data.
    std::vector<std::uint8_t> colourPart(dib.begin(), dib.end());
    putU32(colourPart.data() + 8, static_cast<std::uint32_t>(height));
    if (compression == 0) putU32(colourPart.data() + 20, 0);
    Bitmap32 bitmap = decodeWithCodec(KelImageCodec::Dib, colourPart);

    // The mask can be located by arithmetic only when the colour rows have a fixed stride, as with
    // compression 0 and 3; otherwise the picture is returned without masking.
    if (compression != 0 && compression != 3) return bitmap;
    // The mask follows header, colour table, bit masks and colour rows. For 32 x 32 at 8 bits with
    // a 40-byte header and a full table that is 40 + 1024 + 0 + 1024 = 2088, and the mask takes 4
    // x 32 = 128 bytes.
    const std::uint64_t tableEntries =
        bits <= 8 ? (coloursUsed != 0 ? coloursUsed : 1u << bits) : coloursUsed;
    // A 40-byte header has no room for the three colour masks, so they follow it as 12 bytes;
    // longer headers hold them inside.
    const std::uint64_t masks = (compression == 3 && headerSize == 40) ? 12 : 0;
    const std::uint64_t colourStride = (std::uint64_t(width) * bits + 31) / 32 * 4;
    const std::uint64_t maskAt = headerSize + tableEntries * 4 + masks + colourStride * height;
    const std::uint64_t maskStride = (std::uint64_t(width) + 31) / 32 * 4;
    // The first test guards the subtraction in the second, which would wrap if maskAt lay past the
    // end.
    if (maskAt > dib.size() || maskStride * height > dib.size() - maskAt) return bitmap;  // no mask
    for (std::int64_t y = 0; y < height; ++y) {
        // Mask rows are stored bottom row first.
        const std::uint8_t* mask = dib.data() + maskAt + maskStride * (height - 1 - y);
        std::uint32_t* row = raster::pixelRow(bitmap, static_cast<std::int32_t>(y));
        // The leftmost pixel is the highest bit: x = 10 looks at byte 1, bit 5. A set bit marks a
        // pixel that is left out.
        for (std::int64_t x = 0; x < width; ++x)
            if ((mask[x / 8] >> (7 - x % 8)) & 1) row[x] = 0;
    }
    return bitmap;
}

// The largest entry of the directory, the deepest among equals, the first among those.
Bitmap32 decodeIcon(std::span<const std::uint8_t> data) {
    if (data.size() < kIconDirSize) throw Failure{kPictureDamaged};
    const std::uint32_t count = readU16(data, 4);
    // Checks the whole directory at once, so the loop can read any entry freely: two entries need
    // 6 + 32 = 38 bytes.
    if (count == 0 || kIconDirSize + std::size_t{count} * kIconEntrySize > data.size())
        throw Failure{kPictureDamaged};
    std::optional<std::size_t> best;
    std::uint64_t bestArea = 0;
    std::uint32_t bestDepth = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kIconDirSize + i * kIconEntrySize;
        // One byte cannot hold 256, so 0 stands for it.
        const std::uint64_t w = data[entry] == 0 ? 256 : data[entry];
        const std::uint64_t h = data[entry + 1] == 0 ? 256 : data[entry + 1];
        const std::uint32_t depth = readU16(data, entry + 6);
        // Both comparisons are strict, so a later equal entry does not replace an earlier one.
        // Among 16 x 16 at 32 bits, 32 x 32 at 4 and 32 x 32 at 8, the last wins.
        if (!best || w * h > bestArea || (w * h == bestArea && depth > bestDepth)) {
            best = entry;
            bestArea = w * h;
            bestDepth = depth;
        }
    }
    const std::uint64_t size = readU32(data, *best + 8);
    const std::uint64_t offset = readU32(data, *best + 12);
    // offset is tested first so that data.size() - offset cannot wrap; adding offset and size is
    // avoided altogether.
    if (size == 0 || offset > data.size() || size > data.size() - offset) throw Failure{kPictureDamaged};
    const std::span<const std::uint8_t> image = data.subspan(offset, size);
    // An entry holds either a whole PNG file, known by its signature, or a DIB without a file
    // header.
    if (startsWith(image, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}))
        return decodeWithCodec(KelImageCodec::Png, image);
    return decodeIconDib(image);
}

}  // namespace

CPicture::~CPicture() {
    Free();
}

// Leaves m_lastError and m_fileLength alone, so LoadFromMemory can call it after setting the error
// text.
void CPicture::Free() {
    m_picture.destroy();
    m_width = 0;
    m_height = 0;
}

bool CPicture::Load(const std::filesystem::path& path) {
    Free();
    std::vector<std::uint8_t> bytes;
    try {
        bytes = base::readInputFile(path, kMaxPictureFileBytes);
    } catch (const std::exception& error) {
        m_fileLength = 0;
        m_lastError = error.what();
        return false;
    }
    // Set before decoding, so the length stays known when the file was read but is not a usable
    // picture. LoadFromMemory does not touch it.
    m_fileLength = static_cast<std::int32_t>(bytes.size());
    return LoadFromMemory(bytes);
}

// Picks the decoder by the leading bytes, not by a file name. The result is built in a local
// bitmap and moved into the object only on success; after a reported failure the object is empty
// and m_lastError says why.
bool CPicture::LoadFromMemory(std::span<const std::uint8_t> data) {
    Free();
    m_lastError.clear();
    try {
        Bitmap32 bitmap;
        if (startsWith(data, {'B', 'M'}))
            bitmap = decodeWithCodec(KelImageCodec::Bmp, data);
        else if (startsWith(data, {0xFF, 0xD8, 0xFF}))
            bitmap = decodeWithCodec(KelImageCodec::Jpeg, data);
        else if (startsWith(data, {'G', 'I', 'F', '8', '7', 'a'}) ||
                 startsWith(data, {'G', 'I', 'F', '8', '9', 'a'}))
            bitmap = decodeGif(data);
        else if (startsWith(data, {0, 0, 1, 0}))
            bitmap = decodeIcon(data);
        else if (metafile::isEnhanced(data))
            bitmap = metafile::drawEnhanced(data);
        else if (metafile::isWindows(data))
            bitmap = metafile::drawWindows(data);
        else
            throw Failure{kPictureNotPicture};
        // The size has to be taken before the move on the line that follows these two.
        m_width = bitmap.width();
        m_height = bitmap.height();
        m_picture = std::move(bitmap);
        return true;
    } catch (const Failure& failure) {
        m_lastError = failure.reason;
    } catch (const metafile::MetafileError& failure) {
        m_lastError = failure.what();
    } catch (const std::bad_alloc&) {
        m_lastError = "Out of memory";
    }
    Free();
    return false;
}

bool CPicture::Render(raster::DeviceContext* pDC, const raster::Point* pPoint) const {
    if (pDC == nullptr || pPoint == nullptr || !HasPicture()) return false;
    // Copies at one picture pixel to one unit of pDC, with pPoint as the top left corner; nothing
    // is scaled.
    return pDC->BitBlt(pPoint->x, pPoint->y, m_width, m_height, m_picture, 0, 0);
}

}  // namespace kel::pixedit
