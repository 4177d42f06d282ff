// Code 3 over libpng, both ways. libpng reports failures by longjmp: every libpng call runs inside
// a step function, which owns the jump buffer, holds no object with a destructor, and turns a jump
// into `false`; the exception is thrown only after libpng has returned. Warnings are ignored.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <stdexcept>

#include "CodecErrors.h"
#include "ImageCodecs.h"

namespace kel::imagecodec::detail {

namespace {

struct PngSource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
};

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSource source;
    png_bytepp rows = nullptr;  // for the read step

    PngReader() = default;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    ~PngReader() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

void readFromMemory(png_structp png, png_bytep target, png_size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->position) png_error(png, "data end early");
    std::copy(source->data + source->position, source->data + source->position + count, target);
    source->position += count;
}

void jumpOnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Runs one step of libpng calls; false when libpng failed during it.
bool runStep(PngReader& reader, void (*step)(PngReader&)) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    step(reader);
    return true;
}

void readHeader(PngReader& reader) {
    png_set_read_fn(reader.png, &reader.source, readFromMemory);
    png_read_info(reader.png, reader.info);
}

// Every sample as one byte: 16-bit samples keep their high byte, grey below 8 bits is scaled to 8
// bits, palette indices are unpacked to a byte each.
void setTransforms(PngReader& reader) {
    png_set_strip_16(reader.png);
    png_set_packing(reader.png);
    if (png_get_color_type(reader.png, reader.info) == PNG_COLOR_TYPE_GRAY)
        png_set_expand_gray_1_2_4_to_8(reader.png);
    png_set_interlace_handling(reader.png);
    png_read_update_info(reader.png, reader.info);
}

void readImage(PngReader& reader) {
    png_read_image(reader.png, reader.rows);
}

void readRow(PngReader& reader) {
    png_read_row(reader.png, reader.rows[0], nullptr);
}

void readEnd(PngReader& reader) {
    png_read_end(reader.png, nullptr);
}

void readPalette(PngReader& reader, std::vector<std::uint32_t>& palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(reader.png, reader.info, &entries, &count) == 0) return;
    palette.reserve(count);
    for (int i = 0; i < count; ++i)
        palette.push_back((std::uint32_t{entries[i].red} << 16) | (std::uint32_t{entries[i].green} << 8) |
                          entries[i].blue);
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<std::uint8_t>* out = nullptr;
    png_bytepp rows = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    std::vector<png_color> palette;

    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

void appendToOut(png_structp png, png_bytep data, png_size_t count) {
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    // A vector that cannot grow is a libpng failure, reported by the jump once the exception is
    // over.
    bool grown = true;
    try {
        writer->out->insert(writer->out->end(), data, data + count);
    } catch (...) {
        grown = false;
    }
    if (!grown) png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

bool writeAll(PngWriter& writer) {
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_write_fn(writer.png, &writer, appendToOut, flushNothing);
    png_set_IHDR(writer.png, writer.info, writer.width, writer.height, writer.depth, writer.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!writer.palette.empty())
        png_set_PLTE(writer.png, writer.info, writer.palette.data(), static_cast<int>(writer.palette.size()));
    png_write_info(writer.png, writer.info);
    png_write_image(writer.png, writer.rows);
    png_write_end(writer.png, nullptr);
    return true;
}

}  // namespace

void encodePng(const KelImagePixelInfo& image, std::vector<std::uint8_t>& out) {
    out.clear();
    PngWriter writer;
    writer.out = &out;
    writer.width = image.width;
    writer.height = image.height;
    // Indices at the picture's depth when the palette fits it and holds every index; colours
    // otherwise (an empty palette always gives RGB, whatever the depth says).
    const std::uint32_t bits = image.bitsPerPixel;
    const std::size_t entries = image.palette.size();
    const bool indexed = entries != 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
                         entries <= (std::size_t{1} << bits) &&
                         std::all_of(image.pixels.begin(), image.pixels.end(),
                                     [&](std::uint32_t index) { return index < entries; });
    const std::size_t width = image.width;
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> buffer;
    if (indexed) {
        writer.depth = static_cast<int>(bits);
        writer.colourType = PNG_COLOR_TYPE_PALETTE;
        for (std::uint32_t colour : image.palette)
            writer.palette.push_back({static_cast<png_byte>(colour >> 16), static_cast<png_byte>(colour >> 8),
                                      static_cast<png_byte>(colour)});
        rowBytes = (width * bits + 7) / 8;
        buffer.assign(rowBytes * image.height, 0);
        const std::uint32_t perByte = 8 / bits;
        const std::uint32_t mask = (1u << bits) - 1;
        for (std::size_t y = 0; y < image.height; ++y) {
            std::uint8_t* row = buffer.data() + y * rowBytes;
            const std::uint32_t* source = image.pixels.data() + y * width;
            for (std::size_t x = 0; x < width; ++x) {
                row[x / perByte] |=
                    static_cast<std::uint8_t>((source[x] & mask) << (8 - (x % perByte + 1) * bits));
            }
        }
    } else {
        const std::vector<std::uint32_t> colours = coloursOf(image);
        rowBytes = 3 * width;
        buffer.resize(rowBytes * image.height);
        coloursToRgb(colours.data(), colours.size(), buffer.data());
    }
    std::vector<png_bytep> rows(image.height);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = buffer.data() + y * rowBytes;
    writer.rows = rows.data();

    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    if (writer.png == nullptr) throw std::runtime_error(kPngFailure);
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr || !writeAll(writer)) {
        out.clear();
        throw std::runtime_error(kPngFailure);
    }
}

std::size_t decodePng(std::span<const std::uint8_t> data, KelImagePixelInfo& image) {
    PngReader reader;
    reader.source = PngSource{data.data(), data.size(), 0};
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, ignoreWarning);
    if (reader.png == nullptr) throw std::runtime_error(kPngFailure);
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) throw std::runtime_error(kPngFailure);
    // Only the critical chunks are read: libpng would otherwise allocate (and clear) whatever length
    // an ancillary chunk claims, a gigabyte for a few bytes of data, before finding the data short.
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

    if (!runStep(reader, readHeader)) throw std::runtime_error(kPngFailure);
    const std::uint32_t width = png_get_image_width(reader.png, reader.info);
    const std::uint32_t height = png_get_image_height(reader.png, reader.info);
    checkPictureSize(width, height, kPictureTooLarge);
    const int colourType = png_get_color_type(reader.png, reader.info);
    const std::uint32_t depth = png_get_bit_depth(reader.png, reader.info);

    if (!runStep(reader, setTransforms)) throw std::runtime_error(kPngFailure);
    const std::size_t rowBytes = png_get_rowbytes(reader.png, reader.info);
    const std::uint32_t channels = png_get_channels(reader.png, reader.info);
    const bool interlaced = png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE;

    image.width = width;
    image.height = height;
    image.palette.clear();
    image.pixels = allocatePixels(std::uint64_t{width} * height);
    // Samples of one row to pixels: palette indices, RGB colours (alpha dropped) or grey.
    auto convertRow = [&](const std::uint8_t* sample, std::uint32_t* target) {
        if (colourType & PNG_COLOR_MASK_PALETTE) {
            for (std::uint32_t x = 0; x < width; ++x) target[x] = sample[x];
        } else if (colourType & PNG_COLOR_MASK_COLOR) {
            for (std::uint32_t x = 0; x < width; ++x, sample += channels)
                target[x] = (std::uint32_t{sample[0]} << 16) | (std::uint32_t{sample[1]} << 8) | sample[2];
        } else {
            for (std::uint32_t x = 0; x < width; ++x, sample += channels) target[x] = sample[0] * 0x010101u;
        }
    };

    // An interlaced picture is complete only after the last pass; any other is read a row at a time.
    std::vector<std::uint8_t> buffer(rowBytes * (interlaced ? height : 1));
    std::vector<png_bytep> rows(interlaced ? height : 1);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = buffer.data() + y * rowBytes;
    reader.rows = rows.data();
    if (interlaced) {
        if (!runStep(reader, readImage)) throw std::runtime_error(kPngFailure);
        for (std::uint32_t y = 0; y < height; ++y)
            convertRow(rows[y], image.pixels.data() + std::size_t{y} * width);
    } else {
        for (std::uint32_t y = 0; y < height; ++y) {
            if (!runStep(reader, readRow)) throw std::runtime_error(kPngFailure);
            convertRow(rows[0], image.pixels.data() + std::size_t{y} * width);
        }
    }
    if (!runStep(reader, readEnd)) throw std::runtime_error(kPngFailure);

    if (colourType & PNG_COLOR_MASK_PALETTE) {
        readPalette(reader, image.palette);
        image.bitsPerPixel = depth;
    } else {
        image.bitsPerPixel = (colourType & PNG_COLOR_MASK_COLOR) ? 24 : 8;
    }
    return reader.source.position;
}

}  // namespace kel::imagecodec::detail
