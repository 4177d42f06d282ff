// Code 4 over libjpeg (API 62), both ways. The error manager jumps back to a step function, which
// holds no object with a destructor; exceptions are thrown only after libjpeg has returned. The
// memory source has no more data to give once its buffer is used: libjpeg then suspends, and a
// suspension is a truncated file. The encoder writes into libjpeg-turbo's growing memory buffer.

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <stdexcept>

#include "CodecErrors.h"
#include "ImageCodecs.h"

namespace kel::imagecodec::detail {

namespace {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

enum class StepResult { Done, Suspended, Failed };

struct JpegReader {
    jpeg_decompress_struct info{};
    JpegErrorManager errors{};
    jpeg_source_mgr source{};
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool created = false;
    JSAMPROW row = nullptr;  // for the scanline step

    JpegReader() = default;
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

void jumpOnError(j_common_ptr common) {
    auto* errors = reinterpret_cast<JpegErrorManager*>(common->err);
    std::longjmp(errors->jump, 1);
}

void dropMessage(j_common_ptr) {}

void initSource(j_decompress_ptr info) {
    auto* reader = static_cast<JpegReader*>(info->client_data);
    info->src->next_input_byte = reader->data;
    info->src->bytes_in_buffer = reader->size;
}

boolean noMoreData(j_decompress_ptr) {
    return FALSE;
}

void skipData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    const std::size_t skipped = std::min(static_cast<std::size_t>(count), source->bytes_in_buffer);
    source->next_input_byte += skipped;
    source->bytes_in_buffer -= skipped;
}

void termSource(j_decompress_ptr) {}

StepResult runStep(JpegReader& reader, bool (*step)(JpegReader&)) {
    if (setjmp(reader.errors.jump)) return StepResult::Failed;
    return step(reader) ? StepResult::Done : StepResult::Suspended;
}

bool create(JpegReader& reader) {
    reader.info.err = jpeg_std_error(&reader.errors.base);
    reader.errors.base.error_exit = jumpOnError;
    reader.errors.base.output_message = dropMessage;
    jpeg_create_decompress(&reader.info);
    reader.created = true;
    reader.info.client_data = &reader;
    reader.source.init_source = initSource;
    reader.source.fill_input_buffer = noMoreData;
    reader.source.skip_input_data = skipData;
    reader.source.resync_to_restart = jpeg_resync_to_restart;
    reader.source.term_source = termSource;
    reader.info.src = &reader.source;
    return true;
}

bool readHeader(JpegReader& reader) {
    return jpeg_read_header(&reader.info, TRUE) == JPEG_HEADER_OK;
}

// libjpeg-turbo writes each pixel's four bytes straight into the 32-bit pixels: blue, green, red
// and a filler byte in memory order are 0xXXRRGGBB on a little-endian machine.
constexpr J_COLOR_SPACE kPixelLayout =
    std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

bool start(JpegReader& reader) {
    reader.info.out_color_space = kPixelLayout;
    return jpeg_start_decompress(&reader.info) != FALSE;
}

bool readScanline(JpegReader& reader) {
    return jpeg_read_scanlines(&reader.info, &reader.row, 1) == 1;
}

// A file that lacks only its end marker still has every row; it is kept.
bool finish(JpegReader& reader) {
    if (!jpeg_finish_decompress(&reader.info)) jpeg_abort_decompress(&reader.info);
    return true;
}

void check(StepResult result) {
    if (result == StepResult::Failed) throw std::runtime_error(kJpegFailure);
    if (result == StepResult::Suspended) throw std::runtime_error(kJpegTruncated);
}

struct JpegWriter {
    jpeg_compress_struct info{};
    JpegErrorManager errors{};
    bool created = false;
    unsigned char* buffer = nullptr;  // malloc'd and grown by libjpeg
    unsigned long size = 0;
    const KelImagePixelInfo* image = nullptr;
    const std::uint32_t* pixels = nullptr;

    JpegWriter() = default;
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;
    ~JpegWriter() {
        if (created) jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

// Baseline JFIF at the record's quality, one scanline at a time straight from the 32-bit pixels.
bool compress(JpegWriter& writer) {
    if (setjmp(writer.errors.jump)) return false;
    writer.info.err = jpeg_std_error(&writer.errors.base);
    writer.errors.base.error_exit = jumpOnError;
    writer.errors.base.output_message = dropMessage;
    jpeg_create_compress(&writer.info);
    writer.created = true;
    jpeg_mem_dest(&writer.info, &writer.buffer, &writer.size);
    writer.info.image_width = writer.image->width;
    writer.info.image_height = writer.image->height;
    writer.info.input_components = 4;
    writer.info.in_color_space = kPixelLayout;
    jpeg_set_defaults(&writer.info);
    jpeg_set_quality(&writer.info, writer.image->jpegQuality, TRUE);
    jpeg_start_compress(&writer.info, TRUE);
    const std::size_t width = writer.image->width;
    while (writer.info.next_scanline < writer.info.image_height) {
        // libjpeg only reads the row.
        auto* row = reinterpret_cast<JSAMPROW>(
            const_cast<std::uint32_t*>(writer.pixels + std::size_t{writer.info.next_scanline} * width));
        jpeg_write_scanlines(&writer.info, &row, 1);
    }
    jpeg_finish_compress(&writer.info);
    return true;
}

}  // namespace

void encodeJpeg(const KelImagePixelInfo& image, std::vector<std::uint8_t>& out) {
    out.clear();
    std::vector<std::uint32_t> colours;
    JpegWriter writer;
    writer.image = &image;
    writer.pixels = image.pixels.data();
    if (!image.palette.empty()) {
        colours = coloursOf(image);
        writer.pixels = colours.data();
    }
    if (!compress(writer)) throw std::runtime_error(kJpegFailure);
    out.assign(writer.buffer, writer.buffer + writer.size);
}

std::size_t decodeJpeg(std::span<const std::uint8_t> data, KelImagePixelInfo& image) {
    JpegReader reader;
    reader.data = data.data();
    reader.size = data.size();
    check(runStep(reader, create));
    check(runStep(reader, readHeader));
    if (reader.info.jpeg_color_space == JCS_CMYK || reader.info.jpeg_color_space == JCS_YCCK)
        throw std::runtime_error(kJpegCmyk);
    const std::uint32_t width = reader.info.image_width;
    const std::uint32_t height = reader.info.image_height;
    checkPictureSize(width, height, kPictureTooLarge);
    check(runStep(reader, start));
    if (reader.info.output_components != 4) throw std::runtime_error(kJpegFailure);

    image.bitsPerPixel = 24;
    image.width = width;
    image.height = height;
    image.palette.clear();
    image.pixels = allocatePixels(std::uint64_t{width} * height);
    std::uint32_t* target = image.pixels.data();
    for (std::uint32_t y = 0; y < height; ++y, target += width) {
        reader.row = reinterpret_cast<JSAMPROW>(target);
        check(runStep(reader, readScanline));
    }
    // The filler byte is not part of a colour.
    for (std::uint32_t& pixel : image.pixels) pixel &= 0x00FFFFFF;
    check(runStep(reader, finish));
    return data.size() - reader.info.src->bytes_in_buffer;
}

}  // namespace kel::imagecodec::detail
