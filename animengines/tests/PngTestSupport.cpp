/*
 * Builds PNG byte streams from a spec, takes them apart again, and decodes them through either
 * libpng or the engine into the same result type, so that tests can compare the two. Writing runs
 * from filtered rows through zlib compression to chunks, which are then framed with lengths and
 * checksums. The engine route pumps the decoder to its end, gathers its events and then parses the
 * output, a text header followed by binary data. Engine runs share one static window buffer, so
 * they must not overlap.
 */
#include "PngTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "EnginePump.h"
#include "animengines/PngDecoder.h"
#include "testsupport/ImageTestData.h"

namespace kel::animengines::test {
namespace {

void putBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t big32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Greyscale (0) and palette (3) images both have one channel, so they share the fallback.
std::uint32_t channelsOf(std::uint32_t colourType) {
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// Picks whichever neighbour lies closest to a + b - c, with ties going to left, then above, then
// upper left. Decoders use the same tie order, so changing it would corrupt rows. With a=10, b=20,
// c=15 the estimate is 15, the distances are 5, 5 and 0, and c wins.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : pb <= pc ? b : c);
}

}  // namespace

// Skips the 8 signature bytes without checking them, then walks chunk by chunk. The 12 is the
// fixed cost of a chunk: 4 bytes each for length, type and CRC. CRCs are neither verified nor
// kept, and a chunk cut off by the end of the data ends the walk without being returned.
std::vector<PngChunk> splitChunks(std::span<const std::uint8_t> png) {
    std::vector<PngChunk> chunks;
    std::size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const std::uint32_t length = big32(png.data() + pos);
        // Widening the length keeps a huge value from wrapping the sum and slipping past the
        // bounds check.
        if (pos + 12 + std::uint64_t{length} > png.size()) break;
        chunks.push_back({std::string(reinterpret_cast<const char*>(png.data() + pos + 4), 4),
                          std::vector<std::uint8_t>(png.begin() + pos + 8, png.begin() + pos + 8 + length)});
        pos += 12 + length;
    }
    return chunks;
}

// Lengths and CRCs are computed afresh, so chunks a test has edited still come out correctly
// framed.
std::vector<std::uint8_t> joinChunks(const std::vector<PngChunk>& chunks) {
    std::vector<std::uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const PngChunk& chunk : chunks) {
        putBig32(out, static_cast<std::uint32_t>(chunk.data.size()));
        // The CRC covers type and data but not the length, so its start is marked after the length
        // is written.
        const std::size_t typeAt = out.size();
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        putBig32(out, static_cast<std::uint32_t>(
                          crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt))));
    }
    return out;
}

// Pools the data of the IDAT chunks and writes it back at the position of the first one, cut to
// the sizes nextSize returns. Ten bytes with a constant 4 become chunks of 4, 4 and 2. A size of 0
// adds an empty IDAT without advancing, so nextSize must not return 0 forever.
std::vector<std::uint8_t> resplitIdat(std::span<const std::uint8_t> png,
                                      const std::function<std::size_t()>& nextSize) {
    const std::vector<PngChunk> chunks = splitChunks(png);
    std::vector<std::uint8_t> data;
    for (const PngChunk& chunk : chunks) {
        if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
    }
    std::vector<PngChunk> out;
    bool placed = false;
    for (const PngChunk& chunk : chunks) {
        if (chunk.type != "IDAT") {
            out.push_back(chunk);
        } else if (!placed) {
            placed = true;
            std::size_t pos = 0;
            // Testing at the end gives an image with empty IDAT data one empty chunk rather than
            // none.
            do {
                const std::size_t n = std::min(nextSize(), data.size() - pos);
                out.push_back(
                    {"IDAT", std::vector<std::uint8_t>(data.begin() + pos, data.begin() + pos + n)});
                pos += n;
            } while (pos < data.size());
        }
    }
    return joinChunks(out);
}

// A file that cannot be opened yields an empty vector, not an error.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Returns the bytes that go into zlib: for each row a filter-type byte, then the row with its
// predictor subtracted. Given samples are taken as packed, unfiltered rows and must cover rowBytes
// * height bytes; otherwise an image is generated from the seed, the same one for the same spec.
std::vector<std::uint8_t> filteredRows(const PngSpec& spec) {
    const std::uint32_t channels = channelsOf(spec.colourType);
    // Rounds up to whole bytes: 5 one-bit pixels give (5 + 7) / 8 = 1.
    const std::uint32_t rowBytes = (spec.depth * spec.width * channels + 7) / 8;
    // Filters look back whole bytes, at least one: 4-bit grey gives 4 / 8 = 0, raised to 1, while
    // 16-bit RGB gives 6.
    const std::uint32_t bpp = std::max<std::uint32_t>(1, spec.depth * channels / 8);
    std::vector<std::uint8_t> raw = spec.samples;
    if (raw.empty()) {
        // Image-like values: gradients with noise, so every filter has something to predict.
        std::uint32_t state = spec.seed * 2654435761u + 12345;
        // Generated palette indices must stay below the number of entries; 0 marks an image
        // without a palette.
        const std::uint32_t levels =
            spec.colourType == 3 ? std::max<std::size_t>(1, spec.palette.size() / 3) : 0;
        raw.resize(std::size_t{rowBytes} * spec.height);
        for (std::uint32_t y = 0; y < spec.height; ++y) {
            for (std::uint32_t x = 0; x < spec.width * channels; ++x) {
                state = state * 1103515245u + 12345u;
                const std::uint32_t noise = (state >> 16) & 15;
                std::uint32_t value = x * 7 + y * 3 + noise;
                if (spec.depth < 8) {
                    const std::uint32_t limit =
                        levels != 0 ? std::min(levels, 1u << spec.depth) : 1u << spec.depth;
                    value %= limit;
                    const std::uint32_t bit = x * spec.depth;
                    // Packs the leftmost sample into the highest bits. At depth 2, x=5 starts at
                    // bit 10, so it goes into byte 1 shifted left by 4. The OR relies on resize
                    // having zeroed the buffer.
                    raw[y * rowBytes + bit / 8] |=
                        static_cast<std::uint8_t>(value << (8 - spec.depth - bit % 8));
                } else if (spec.depth == 8) {
                    if (levels != 0) value %= levels;
                    raw[y * rowBytes + x] = static_cast<std::uint8_t>(value);
                } else {
                    // Samples of 16 bits are big-endian: the gradient is the high byte, generator
                    // noise the low one.
                    raw[y * rowBytes + 2 * x] = static_cast<std::uint8_t>(value);
                    raw[y * rowBytes + 2 * x + 1] = static_cast<std::uint8_t>(state >> 8);
                }
            }
        }
    }
    std::vector<std::uint8_t> out;
    // The row above the first one counts as zeros.
    std::vector<std::uint8_t> previous(rowBytes, 0);
    for (std::uint32_t y = 0; y < spec.height; ++y) {
        const std::uint8_t* row = raw.data() + std::size_t{y} * rowBytes;
        // Mixed mode cycles through the five filter types by row, so row 7 uses type 2. At least
        // five rows are needed to reach them all.
        const int type = spec.filters == kMixedFilters ? static_cast<int>(y % 5) : spec.filters;
        out.push_back(static_cast<std::uint8_t>(type));
        for (std::uint32_t i = 0; i < rowBytes; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = previous[i];
            const int c = i >= bpp ? previous[i - bpp] : 0;
            int predictor = 0;
            if (type == 1) predictor = a;
            if (type == 2) predictor = b;
            // Summing as int keeps the carry: 200 and 100 average to 150.
            if (type == 3) predictor = (a + b) / 2;
            if (type == 4) predictor = paeth(a, b, c);
            // The difference wraps modulo 256: 5 - 10 is stored as 251, and a decoder adding 10
            // gets 5 back.
            out.push_back(static_cast<std::uint8_t>(row[i] - predictor));
        }
        // Prediction uses unfiltered bytes, because those are what a decoder has rebuilt by then.
        previous.assign(row, row + rowBytes);
    }
    return out;
}

// Places zlibData in a single IDAT untouched, so a caller can supply a stream that does not match
// the spec. PLTE has to come before tRNS and bKGD, and all three before IDAT.
std::vector<std::uint8_t> pngFromImageData(const PngSpec& spec, const std::vector<std::uint8_t>& zlibData) {
    std::vector<PngChunk> chunks;
    std::vector<std::uint8_t> ihdr;
    putBig32(ihdr, spec.width);
    putBig32(ihdr, spec.height);
    // The trailing zeros are the compression, filter and interlace methods, so images built here
    // are not interlaced.
    ihdr.insert(ihdr.end(),
                {static_cast<std::uint8_t>(spec.depth), static_cast<std::uint8_t>(spec.colourType), 0, 0, 0});
    chunks.push_back({"IHDR", ihdr});
    // Each text goes in as it stands, so it must already hold keyword, zero byte and value.
    for (const std::string& text : spec.texts)
        chunks.push_back({"tEXt", std::vector<std::uint8_t>(text.begin(), text.end())});
    if (!spec.palette.empty()) chunks.push_back({"PLTE", spec.palette});
    if (!spec.trns.empty()) chunks.push_back({"tRNS", spec.trns});
    if (!spec.bkgd.empty()) chunks.push_back({"bKGD", spec.bkgd});
    chunks.push_back({"IDAT", zlibData});
    chunks.push_back({"IEND", {}});
    return joinChunks(chunks);
}

std::vector<std::uint8_t> writePng(const PngSpec& spec) {
    const std::vector<std::uint8_t> rows = filteredRows(spec);
    // compressBound gives the worst-case size; compress2 then overwrites it with the real length,
    // to which the buffer is trimmed.
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<std::uint8_t> packed(size);
    compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), spec.level);
    packed.resize(size);
    return pngFromImageData(spec, packed);
}

namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t pos = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // png_error jumps away and does not return, so the copy below runs only when enough bytes
    // remain.
    if (reader->pos + count > reader->bytes.size()) png_error(png, "read past the end");
    std::memcpy(out, reader->bytes.data() + reader->pos, count);
    reader->pos += count;
}

void quietWarning(png_structp, png_const_charp) {}

void readLibpng(std::span<const std::uint8_t> bytes, DecodedPng& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quietWarning);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{bytes};
    std::vector<png_bytep> pointers;
    // A libpng error lands here with a nonzero value, possibly after part of the output has been
    // filled in. The reader and the pointer vector are declared above this point so that the jump
    // does not skip their destructors.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        out.ok = false;
        return;
    }
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    out.width = width;
    out.height = height;
    out.depth = static_cast<std::uint32_t>(depth);
    out.colourType = static_cast<std::uint32_t>(colourType);
    out.interlace = static_cast<std::uint32_t>(interlace);
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0) {
        for (int i = 0; i < entries; ++i)
            out.palette.insert(out.palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
    }
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p trnsColour = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &trnsColour) != 0) {
        // Rebuilds the byte layout of the tRNS chunk from libpng's parsed form: one alpha per
        // palette entry, or big-endian 16-bit values for one or three channels. A grey of 300
        // becomes 1, 44.
        if (colourType == 3) {
            out.trns.assign(alpha, alpha + alphaCount);
        } else if (colourType == 0) {
            out.trns = {static_cast<std::uint8_t>(trnsColour->gray >> 8),
                        static_cast<std::uint8_t>(trnsColour->gray)};
        } else {
            for (png_uint_16 v : {trnsColour->red, trnsColour->green, trnsColour->blue}) {
                out.trns.insert(out.trns.end(),
                                {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
            }
        }
    }
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background) != 0) {
        if (colourType == 3) {
            out.bkgd = {background->index};
        } else if (colourType == 0 || colourType == 4) {
            out.bkgd = {background->gray};
        } else {
            out.bkgd = {background->red, background->green, background->blue};
        }
    }
    // Unpacks samples below 8 bits to one per byte and cuts 16-bit ones to their high byte. Both
    // must be requested before png_read_update_info, or the row size read after it would not
    // reflect them.
    png_set_packing(png);
    png_set_strip_16(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    out.rows.assign(rowBytes * height, 0);
    // The pointers lead into out.rows, which must not be resized until the image has been read.
    for (png_uint_32 y = 0; y < height; ++y) pointers.push_back(out.rows.data() + y * rowBytes);
    png_read_image(png, pointers.data());
    // Text chunks may follow the image data, so they are collected only after reading to the end.
    png_read_end(png, info);
    png_textp texts = nullptr;
    int textCount = 0;
    png_get_text(png, info, &texts, &textCount);
    // Joins keyword, zero byte and value, the same layout a tEXt chunk has.
    for (int i = 0; i < textCount; ++i) out.texts.push_back(std::string(texts[i].key) + '\0' + texts[i].text);
    png_destroy_read_struct(&png, &info, nullptr);
    out.ok = true;
}

// Reads a decimal number up to `end`; false on anything else.
bool parseNumber(const std::vector<std::uint8_t>& bytes, std::size_t& pos, char end, std::uint32_t& value) {
    value = 0;
    std::size_t digits = 0;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
        value = value * 10 + (bytes[pos++] - '0');
        ++digits;
    }
    // Needs at least one digit and the exact terminator, which is consumed on success. Reading
    // "640 480" up to a space yields 640 and leaves pos at 4. On failure pos may already have
    // moved.
    if (digits == 0 || pos >= bytes.size() || bytes[pos] != end) return false;
    ++pos;
    return true;
}

bool startsWith(const std::vector<std::uint8_t>& bytes, std::size_t pos, const char* word) {
    const std::size_t n = std::strlen(word);
    return pos + n <= bytes.size() && std::memcmp(bytes.data() + pos, word, n) == 0;
}

// The engine's output: the text header, optional tran/bkgd/plte records, then the rows.
bool parseEngineOutput(const std::vector<std::uint8_t>& bytes, DecodedPng& out) {
    std::size_t pos = 0;
    // The order is fixed, and || evaluates left to right: colour type, width and height on one
    // line, then depth, as in "2\n640 480\n8\n".
    if (!parseNumber(bytes, pos, '\n', out.colourType) || !parseNumber(bytes, pos, ' ', out.width) ||
        !parseNumber(bytes, pos, '\n', out.height) || !parseNumber(bytes, pos, '\n', out.depth)) {
        return false;
    }
    std::uint32_t n = 0;
    if (startsWith(bytes, pos, "tran ")) {
        pos += 5;
        // The n raw bytes are followed by a newline, which is checked and skipped; the palette
        // record below has none.
        if (!parseNumber(bytes, pos, '\n', n) || pos + n + 1 > bytes.size() || bytes[pos + n] != '\n')
            return false;
        out.trns.assign(bytes.begin() + pos, bytes.begin() + pos + n);
        pos += n + 1;
    }
    if (startsWith(bytes, pos, "bkgd ")) {
        pos += 5;
        // RGB colours carry three numbers, the rest one; only the last ends in a newline.
        const int count = (out.colourType == 2 || out.colourType == 6) ? 3 : 1;
        for (int i = 0; i < count; ++i) {
            if (!parseNumber(bytes, pos, i + 1 == count ? '\n' : ' ', n)) return false;
            out.bkgd.push_back(n);
        }
    }
    if (startsWith(bytes, pos, "plte ")) {
        pos += 5;
        if (!parseNumber(bytes, pos, '\n', n) || pos + n > bytes.size()) return false;
        out.palette.assign(bytes.begin() + pos, bytes.begin() + pos + n);
        pos += n;
    }
    // Whatever remains is taken as rows, without comparing its length to width and height.
    out.rows.assign(bytes.begin() + pos, bytes.end());
    return true;
}

}  // namespace

DecodedPng decodeWithLibpng(std::span<const std::uint8_t> png) {
    DecodedPng out;
    readLibpng(png, out);
    return out;
}

EngineRun decodeWithEngine(std::span<const std::uint8_t> png, std::optional<std::uint32_t> reportedSize) {
    static std::uint8_t window[32768];
    pngdec_set_window(window, sizeof window);
    EnginePump pump(std::vector<std::uint8_t>(png.begin(), png.end()), pngKinds());
    if (reportedSize) pump.setReportedSize(*reportedSize);
    // Decoding is started first and then driven by the pump; the result, error and events are read
    // only after that.
    pngdec_decode(pump.handle(), EnginePump::callback);
    pump.pump();
    EngineRun run;
    run.finalKind = pump.finalKind();
    run.error = pump.error();
    run.events = pump.events();
    for (const EngineEvent& event : run.events) {
        if (event.kind == PNG_KEL_HEADER) {
            PngHeader header;
            // The event's bytes are copied into a real PngHeader, so they must hold at least that
            // many. If several header events arrive, the last one is kept.
            std::memcpy(&header, event.bytes.data(), sizeof header);
            run.header = header;
        } else if (event.kind == PNG_KEL_TEXT) {
            run.image.texts.emplace_back(event.bytes.begin(), event.bytes.end());
        }
    }
    // Output is parsed only after a successful finish, so a failed run leaves rows and dimensions
    // unset but keeps the texts gathered above.
    run.image.ok = run.finalKind == PNG_KEL_DONE && parseEngineOutput(pump.output(), run.image);
    return run;
}

std::string imageTestdataDir() {
    // Turns a missing data directory into a recorded test failure plus an empty path, which
    // callers must check before using it.
    try {
        return kel::testsupport::imageTestData().string();
    } catch (const std::runtime_error& missing) {
        ADD_FAILURE() << missing.what();
        return {};
    }
}

}  // namespace kel::animengines::test
