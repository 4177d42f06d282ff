#include "imagecodec/KelImage.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "CodecErrors.h"
#include "ImageCodecs.h"
#include "imagecodec/OutOfMemory.h"

namespace kel::imagecodec {

namespace detail {

void checkPictureSize(std::uint64_t width, std::uint64_t height, const char* text) {
    if (width * height > kMaxImagePixels) throw std::runtime_error(text);
}

std::vector<std::uint32_t> allocatePixels(std::uint64_t count) {
    try {
        return std::vector<std::uint32_t>(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        throw OutOfMemory();
    } catch (const std::length_error&) {
        throw OutOfMemory();
    }
}

void codecNotAvailable(int code) {
    throw std::runtime_error("KelImage: codec " + std::to_string(code) + " is not available in this build");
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

KelImage::KelImage(std::shared_ptr<KelImagePixelInfo> info) : m_info(std::move(info)) {}

std::uint32_t KelImage::pixel(std::uint32_t x, std::uint32_t y) const {
    if (x >= width() || y >= height()) throw std::out_of_range("KelImage: pixel outside the picture");
    return m_info->pixels[std::size_t{y} * width() + x];
}

void KelImage::setPixel(std::uint32_t x, std::uint32_t y, std::uint32_t value) {
    if (x >= width() || y >= height()) throw std::out_of_range("KelImage: pixel outside the picture");
    detach();
    m_info->pixels[std::size_t{y} * width() + x] = value;
}

std::span<std::uint32_t> KelImage::mutablePixels() {
    detach();
    return m_info->pixels;
}

void KelImage::setPalette(std::vector<std::uint32_t> colours) {
    detach();
    m_info->palette = std::move(colours);
}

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
    if (!inTable(number)) return 0;
    auto record = newRecord();
    std::size_t used = 0;
    switch (code) {
        case KelImageCodec::Dib:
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
        default:
            detail::codecNotAvailable(number);
    }
    m_info = std::move(record);
    return used;
}

int KelImage::encode(KelImageCodec code, std::vector<std::uint8_t>& out,
                     const KelImageCodecParameters& parameters) const {
    const int number = static_cast<int>(code);
    if (!inTable(number)) return number - 1;
    switch (code) {
        case KelImageCodec::Dib:
            detail::encodeDib(*m_info, parameters.topDown, out);
            break;
        case KelImageCodec::Bmp:
            detail::encodeBmp(*m_info, parameters.topDown, out);
            break;
        default:
            detail::codecNotAvailable(number);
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
    info.palette.clear();
    info.palette.shrink_to_fit();
}

}  // namespace kel::imagecodec
