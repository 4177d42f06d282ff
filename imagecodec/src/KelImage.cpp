/*
 * Lets image handles share a pixel record and separates them when one changes. Edits in place go
 * through detach, which copies the record first if something else holds it. decode, fromBitmap and
 * quantize instead fill a new record and swap it in as their last step, so an exception leaves the
 * old picture in place. toBitmap and fromBitmap go by way of an in-memory DIB, which leaves the
 * conversion of depths, masks and row order to the DIB codec.
 */
#include "imagecodec/KelImage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "CodecErrors.h"
#include "ImageCodecs.h"
#include "KelOctreeQuantizer.h"
#include "imagecodec/OutOfMemory.h"

namespace kel::imagecodec {

namespace detail {

// Exactly kMaxImagePixels passes. Both sides are expected to fit 32 bits, so that their product
// fits 64.
void checkPictureSize(std::uint64_t width, std::uint64_t height, const char* text) {
    if (width * height > kMaxImagePixels) throw std::runtime_error(text);
}

// A count beyond what a vector can hold raises length_error rather than bad_alloc, so both are
// turned into the one exception callers expect. A count of 0 gives an empty vector.
std::vector<std::uint32_t> allocatePixels(std::uint64_t count) {
    try {
        return std::vector<std::uint32_t>(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    } catch (const std::length_error&) {
        throw OutOfMemory();
    }
}

std::vector<std::uint32_t> coloursOf(const KelImagePixelInfo& image) {
    if (image.palette.empty()) return image.pixels;
    std::vector<std::uint32_t> colours = allocatePixels(image.pixels.size());
    lookUpColours(image, 0, colours.size(), colours.data());
    return colours;
}

// first + count must not pass the end of the pixels; this is not checked. With a two-entry palette
// the values 0 and 1 are looked up and 2 gives 0.
void lookUpColours(const KelImagePixelInfo& image, std::size_t first, std::size_t count,
                   std::uint32_t* colours) {
    const std::uint32_t* pixels = image.pixels.data() + first;
    const std::size_t entries = image.palette.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t value = pixels[i];
        colours[i] = value < entries ? image.palette[value] : 0;
    }
}

}  // namespace detail

namespace {

std::shared_ptr<KelImagePixelInfo> newRecord() {
    try {
        return std::make_shared<KelImagePixelInfo>();
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    }
}

bool inTable(int code) {
    return code >= 1 && code <= 10;
}

}  // namespace

KelImage::KelImage(std::uint32_t bitsPerPixel, std::uint32_t width, std::uint32_t height)
    : m_info(newRecord()) {
    m_info->bitsPerPixel = bitsPerPixel;
    m_info->width = width;
    m_info->height = height;
    m_info->pixels = detail::allocatePixels(std::uint64_t{width} * height);
}

// Takes a share in the record instead of copying it. The pointer must not be null, because the
// methods use m_info without testing it.
KelImage::KelImage(std::shared_ptr<KelImagePixelInfo> info) : m_info(std::move(info)) {}

std::uint32_t KelImage::pixel(std::uint32_t x, std::uint32_t y) const {
    if (x >= width() || y >= height()) throw std::out_of_range("KelImage: pixel outside the picture");
    return m_info->pixels[std::size_t{y} * width() + x];
}

void KelImage::setPixel(std::uint32_t x, std::uint32_t y, std::uint32_t value) {
    if (x >= width() || y >= height()) throw std::out_of_range("KelImage: pixel outside the picture");
    // Comes after the range check, so a call that fails does not cost a copy of the picture.
    detach();
    m_info->pixels[std::size_t{y} * width() + x] = value;
}

// The span points into the record held at this moment. decode, fromBitmap and quantize put another
// record in place, so a span obtained before them no longer shows this picture.
std::span<std::uint32_t> KelImage::mutablePixels() {
    detach();
    return m_info->pixels;
}

// Pixels and depth stay as they are. With a non-empty palette the pixel values count as indices
// from now on, with an empty one as colours.
void KelImage::setPalette(std::vector<std::uint32_t> colours) {
    detach();
    m_info->palette = std::move(colours);
}

// Has to precede every write in place. A sole owner keeps its record; otherwise both vectors are
// copied and the other holders keep the old record. m_info changes only once the copy has
// succeeded.
void KelImage::detach() {
    if (m_info.use_count() < 2) return;
    try {
        m_info = std::make_shared<KelImagePixelInfo>(*m_info);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    }
}

std::size_t KelImage::decode(KelImageCodec code, std::span<const std::uint8_t> data,
                             const KelImageCodecParameters& parameters) {
    const int number = static_cast<int>(code);
    // A code outside the table returns 0 and leaves the picture untouched.
    if (!inTable(number)) return 0;
    auto record = newRecord();
    std::size_t used = 0;
    switch (code) {
        case KelImageCodec::Dib:
            // DIB, BMP and the raw codes carry the JPEG quality over. The PNG, JPEG and TIFF cases
            // do not, so their record starts from the default of 50.
            record->jpegQuality = m_info->jpegQuality;
            used = detail::decodeDib(data, *record);
            break;
        case KelImageCodec::Bmp:
            record->jpegQuality = m_info->jpegQuality;
            used = detail::decodeBmp(data, *record);
            break;
        case KelImageCodec::Png:
            used = detail::decodePng(data, *record);
            break;
        case KelImageCodec::Jpeg:
            used = detail::decodeJpeg(data, *record);
            break;
        case KelImageCodec::Tiff:
            used = detail::decodeTiff(data, *record);
            break;
        default:
            // The raw codes keep the picture's size, depth, palette and quality.
            record->bitsPerPixel = m_info->bitsPerPixel;
            // decodeRaw needs the size before it runs, so it is set here and not taken from the
            // data.
            record->width = m_info->width;
            record->height = m_info->height;
            record->jpegQuality = m_info->jpegQuality;
            try {
                record->palette = m_info->palette;
            } catch (const std::bad_alloc&) {
                throw OutOfMemory();
            }
            used = detail::decodeRaw(code, data, parameters, *record);
            break;
    }
    m_info = std::move(record);
    return used;
}

int KelImage::encode(KelImageCodec code, std::vector<std::uint8_t>& out,
                     const KelImageCodecParameters& parameters) const {
    const int number = static_cast<int>(code);
    // Code 0 gives -1 and code 11 gives 10. The result cannot be mistaken for the 0 of success,
    // since only code 1 would produce it and that is in the table.
    if (!inTable(number)) return number - 1;
    switch (code) {
        case KelImageCodec::Dib:
            detail::encodeDib(*m_info, parameters.topDown, out);
            break;
        case KelImageCodec::Bmp:
            detail::encodeBmp(*m_info, parameters.topDown, out);
            break;
        case KelImageCodec::Png:
            detail::encodePng(*m_info, out);
            break;
        case KelImageCodec::Jpeg:
            detail::encodeJpeg(*m_info, out);
            break;
        case KelImageCodec::Tiff:
            detail::encodeTiff(*m_info, out);
            break;
        default:
            detail::encodeRaw(code, *m_info, parameters, out);
            break;
    }
    return 0;
}

void KelImage::expandPalette() {
    detach();
    KelImagePixelInfo& info = *m_info;
    info.bitsPerPixel = 24;
    if (!info.palette.empty()) {
        const std::size_t entries = info.palette.size();
        for (std::uint32_t& value : info.pixels) value = value < entries ? info.palette[value] : 0;
    }
    // The pixels are colours now, so the palette has to go, or coloursOf would look them up a
    // second time.
    info.palette.clear();
    info.palette.shrink_to_fit();
}

void KelImage::toBitmap(kel::picture::Picture& bitmap) const {
    // The picture as its DIB holds it: a 16-bit picture shows its colours at 5 bits a channel.
    std::vector<std::uint8_t> dib;
    detail::encodeDib(*m_info, false, dib);
    KelImagePixelInfo shown;
    detail::decodeDib(dib, shown);
    const std::vector<std::uint32_t> colours = detail::coloursOf(shown);
    // Only after the DIB round trip, so an exception there leaves the bitmap's old contents. A
    // picture without width or height ends here with the bitmap destroyed.
    bitmap.destroy();
    if (shown.width == 0 || shown.height == 0) return;
    // decodeDib has limited both sides to 65535, so the casts keep their values.
    if (!bitmap.create(static_cast<std::int32_t>(shown.width), -static_cast<std::int32_t>(shown.height),
                       kel::picture::PixelFormat{}, kel::picture::AlphaChannel::No, 0xFF))
        throw OutOfMemory();
    for (std::uint32_t y = 0; y < shown.height; ++y) {
        std::uint8_t* row = bitmap.row(static_cast<std::int32_t>(y));
        const std::uint32_t* source = colours.data() + std::size_t{y} * shown.width;
        for (std::uint32_t x = 0; x < shown.width; ++x, row += 4) {
            row[0] = static_cast<std::uint8_t>(source[x]);
            row[1] = static_cast<std::uint8_t>(source[x] >> 8);
            row[2] = static_cast<std::uint8_t>(source[x] >> 16);
        }
    }
}

void KelImage::fromBitmap(const kel::picture::Picture& bitmap) {
    if (!bitmap.hasBitmap()) throw std::runtime_error(detail::kBitmapEmpty);
    // The bitmap's own rows behind a DIB header of its format, read as any DIB is.
    const kel::picture::PixelFormat& format = bitmap.format();
    const bool masks = format.compression == kel::picture::kBiBitfields;
    const std::size_t tableSize = 4 * format.colours.size();
    // Must match the bytes put below, since the rows are copied right behind them and decodeDib
    // looks for them there: 52 with masks and no colours, 40 + 1024 = 1064 with 256 colours and no
    // masks.
    const std::size_t headerSize = 40 + (masks ? 12 : 0) + tableSize;
    std::vector<std::uint8_t> dib;
    try {
        dib.assign(headerSize + bitmap.memory().size(), 0);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    }
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) dib[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 40, 4);
    put(4, static_cast<std::uint32_t>(bitmap.width()), 4);
    // The sign carries the row order, so the rows can be copied as they lie in memory and
    // decodeDib turns them top first.
    put(8, static_cast<std::uint32_t>(bitmap.signedHeight()), 4);
    put(12, 1, 2);
    put(14, format.bitCount, 2);
    put(16, format.compression, 4);
    put(32, static_cast<std::uint32_t>(format.colours.size()), 4);
    std::size_t at = 40;
    if (masks) {
        for (std::uint32_t mask : format.masks) put(at, mask, 4), at += 4;
    }
    for (std::uint32_t colour : format.colours) put(at, colour, 4), at += 4;
    std::copy(bitmap.memory().begin(), bitmap.memory().end(), dib.begin() + static_cast<std::ptrdiff_t>(at));

    auto record = newRecord();
    record->jpegQuality = m_info->jpegQuality;
    detail::decodeDib(dib, *record);
    // Indices become colours before the palette is cleared; the other way round they would be
    // taken for colours. The result is true colour whatever format the bitmap had.
    record->pixels = detail::coloursOf(*record);
    record->palette.clear();
    record->bitsPerPixel = 24;
    m_info = std::move(record);
}

void KelImage::quantize(bool dither) {
    detail::KelOctreeQuantizer::Result result;
    try {
        // A picture that already has a palette is quantized by its colours, not by its index
        // numbers.
        const std::vector<std::uint32_t> colours = detail::coloursOf(*m_info);
        result = detail::KelOctreeQuantizer::run(colours, m_info->width, dither);
    } catch (const std::bad_alloc&) {
        // OutOfMemory from coloursOf is itself a bad_alloc, so it passes through here and leaves
        // as the same type.
        throw OutOfMemory();
    }
    // A record of its own: the old pixels are not copied only to be replaced.
    auto record = newRecord();
    record->bitsPerPixel = 8;
    record->width = m_info->width;
    record->height = m_info->height;
    record->jpegQuality = m_info->jpegQuality;
    record->pixels = std::move(result.indices);
    record->palette = std::move(result.palette);
    m_info = std::move(record);
}

}  // namespace kel::imagecodec
