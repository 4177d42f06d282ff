/*
 * Encodes 32-bit pixel words to PNG bytes in memory, then puts the finished bytes under a path
 * through replaceFile. encodePng owns the libpng structs and the row buffer, and writeRows feeds
 * the pixels row by row while appendBytes collects what libpng emits. An error inside libpng jumps
 * back to the setjmp in encodePng, so that must be armed before writeRows runs. PngFrameWriter
 * adds a memory of the last picture, so a repeated frame gets the earlier file's bytes without
 * another encode.
 */
#include "base/PngWriter.h"

#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <system_error>

#include "base/FileReplacement.h"

namespace kel::base {

namespace {

// A C++ exception must not unwind through libpng's C frames, so a failed insert is turned into
// png_error, which ends in encodePng's setjmp branch.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    try {
        bytes->insert(bytes->end(), data, data + length);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

// Passed explicitly because with a null flush function libpng installs its own, which takes the io
// pointer for a FILE*; here it points to a vector.
void flushNothing(png_structp) {}

// The picture through libpng, which leaves by longjmp on an error: no object with a
// destructor lives here, the row buffer belongs to the caller.
void writeRows(png_structp png, png_infop info, const PngPicture& picture, PngCompression compression,
               std::vector<png_byte>& row) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 8, picture.alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // These settings have to be in place before png_write_info and the first row. Small skips them
    // and keeps libpng's defaults.
    if (compression == PngCompression::Fast) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
        png_set_compression_strategy(png, Z_RLE);
        png_set_compression_level(png, 1);
    }
    png_write_info(png, info);
    const int channels = picture.alpha ? 4 : 3;
    for (int y = 0; y < picture.height; ++y) {
        // The cast comes before the product, so the row offset is computed in size_t and not in
        // int.
        const std::uint32_t* in = picture.pixels + static_cast<std::size_t>(y) * picture.width;
        png_byte* out = row.data();
        for (int x = 0; x < picture.width; ++x, out += channels) {
            const std::uint32_t p = in[x];
            // Shifts give the same order on any host: 0xFF2060A0 becomes 20 60 A0, followed by FF
            // when alpha is kept.
            out[0] = static_cast<png_byte>(p >> 16);
            out[1] = static_cast<png_byte>(p >> 8);
            out[2] = static_cast<png_byte>(p);
            if (picture.alpha) out[3] = static_cast<png_byte>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
}

// Frames are written beside their names under hidden names, removed again on a signal, and get
// the mode of an ordinary document.
FileReplaceOptions frameFileOptions(PngSync sync) {
    FileReplaceOptions options;
    options.hidden = true;
    options.removeOnSignal = true;
    options.documentMode = true;
    options.sync = sync == PngSync::EachFile;
    return options;
}

}  // namespace

bool encodePng(const PngPicture& picture, PngCompression compression, std::vector<std::uint8_t>& bytes) {
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        // Reached with either struct missing; info is passed on only if it was created.
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return false;
    }
    // Declared ahead of the setjmp, so a jump out of writeRows does not skip its destructor.
    std::vector<png_byte> row;
    try {
        row.resize(static_cast<std::size_t>(picture.width) * (picture.alpha ? 4 : 3));
    } catch (...) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, &appendBytes, &flushNothing);
    // Zero on the direct call; png_error comes back here with a nonzero value, and bytes may
    // already hold part of a file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    writeRows(png, info, picture, compression, row);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool writePngFile(const std::filesystem::path& path, const PngPicture& picture, PngCompression compression,
                  PngSync sync) {
    std::vector<std::uint8_t> bytes;
    if (!encodePng(picture, compression, bytes)) return false;
    // Reached only with a complete encoding, so a failed one leaves the file at path untouched.
    replaceFile(path, bytes, frameFileOptions(sync));
    return true;
}

PngFrameWriter::PngFrameWriter(PngCompression compression)
    : m_compression(compression), m_umask(currentUmask()) {}

PngFrameWriter::Bytes PngFrameWriter::encode(const PngPicture& picture) {
    // Checked before the comparison below, which reads the pixels and relies on a width above 0.
    if (picture.width <= 0 || picture.height <= 0 || picture.pixels == nullptr) return nullptr;
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    // A remembered width of 0 cannot match here, and equal dimensions mean m_pixels holds count
    // words, so memcmp stays in bounds. Whole words are compared: an RGB frame that differs only
    // in its top bytes is encoded again.
    if (picture.width == m_width && picture.height == m_height && picture.alpha == m_alpha &&
        std::memcmp(picture.pixels, m_pixels.data(), count * sizeof(std::uint32_t)) == 0)
        return m_bytes;
    // Forgotten before the new attempt, so a failure on the way leaves no old file that could be
    // matched to a later picture.
    m_width = 0;
    m_bytes.reset();
    try {
        // A new vector: files still being written may hold the one before.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>();
        if (!encodePng(picture, m_compression, *bytes)) return nullptr;
        m_bytes = std::move(bytes);
        // If this copy runs out of memory, m_bytes is already set and gets returned, while m_width
        // is still 0 and keeps the next frame from matching.
        m_pixels.assign(picture.pixels, picture.pixels + count);
        m_width = picture.width;
        m_height = picture.height;
        m_alpha = picture.alpha;
    } catch (const std::bad_alloc&) {
        // Not kept for the next frame; this one is written all the same when it was encoded.
    }
    return m_bytes;
}

void PngFrameWriter::writeFile(const std::filesystem::path& path,
                               const std::vector<std::uint8_t>& bytes) const {
    FileReplaceOptions options = frameFileOptions(PngSync::WithTheSet);
    // Hands over the umask read at construction, so files written on several threads share one
    // value.
    options.documentUmask = static_cast<int>(m_umask);
    replaceFile(path, bytes, options);
}

bool PngFrameWriter::write(const std::filesystem::path& path, const PngPicture& picture) {
    const Bytes bytes = encode(picture);
    if (!bytes) return false;
    writeFile(path, *bytes);
    return true;
}

}  // namespace kel::base
