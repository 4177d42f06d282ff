/*
 * Assembles Wex streams byte by byte, and makes the PNG and zlib data that goes into them. The
 * static functions return sub-records and commands as loose bytes, which header() and frame()
 * join. Records are appended to m_bytes in call order behind a 7-byte file header, so the caller
 * decides the layout of the stream. RDH objects take a longer path: compress, cut out the code
 * definitions, write a shared-tables record if the definition changed, then write the object.
 * finish() fills in the stream length last, on a copy.
 */
#include "WexWriter.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "DeflateCut.h"

namespace kel::animengines::test {
namespace {

// High byte first: 600 (0x258) becomes 02 58. Bits above the sixteenth are dropped, so a length
// over 0xffff would no longer match its data.
void putBig16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

Bytes packPixels(std::span<const std::uint8_t> values, unsigned width, unsigned height, unsigned depth) {
    // Rounded up to whole bytes: 10 pixels of 2 bits are 20 bits, so a row takes 3 bytes and its
    // last 4 bits stay zero.
    const std::size_t rowBytes = (std::size_t{width} * depth + 7) / 8;
    Bytes out(rowBytes * height, 0);
    const unsigned mask = (1u << depth) - 1;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            const std::size_t bit = std::size_t{x} * depth;
            // Counts down from the top of the byte. At depth 2, pixel 5 starts at bit 10, which is
            // byte 1 with a shift of 8 - 2 - 2 = 4. The depth must be 1, 2, 4 or 8, so that no
            // pixel straddles two bytes.
            const unsigned shift = 8 - depth - bit % 8;
            out[y * rowBytes + bit / 8] |= static_cast<std::uint8_t>((values[y * width + x] & mask) << shift);
        }
    }
    return out;
}

namespace {

// libpng hands over its output in pieces, so each call appends to the vector given to
// png_set_write_fn().
void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passed explicitly because libpng replaces a null flush function with its own, which would treat
// the vector as a FILE.
void noFlush(png_structp) {}

}  // namespace

Bytes pngWithLibpng(unsigned width, unsigned height, unsigned depth, unsigned colourType,
                    std::span<const std::uint8_t> values, const Bytes& palette, const Bytes& trns,
                    std::optional<unsigned> background) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The vectors are constructed before setjmp, so a jump back from libpng does not skip over
    // their construction, and the throw below destroys them normally.
    const Bytes rows = packPixels(values, width, height, depth);
    std::vector<png_color> colours;
    png_color_16 transparent{}, backgroundColour{};
    // libpng reports an error by jumping back here with a nonzero value. The cleanup happens at
    // this point and the error goes on as a C++ exception.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng write");
    }
    png_set_write_fn(png, &out, appendToBytes, noFlush);
    png_set_IHDR(png, info, width, height, static_cast<int>(depth), static_cast<int>(colourType),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) {
        // Takes whole triples only: 7 bytes give 2 colours and the last byte is ignored.
        for (std::size_t i = 0; i + 2 < palette.size(); i += 3)
            colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
        png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    }
    if (!trns.empty()) {
        // A palette image has one alpha byte per palette entry. A grey image has a single
        // transparent sample of two bytes, high byte first, so {0, 5} makes grey 5 transparent.
        if (colourType == 3) {
            png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
        } else {
            transparent.gray = static_cast<png_uint_16>((trns[0] << 8) | trns.at(1));
            png_set_tRNS(png, info, nullptr, 0, &transparent);
        }
    }
    if (background) {
        // Both fields are set, and libpng writes the one that fits the colour type. Being
        // optional, a background of 0 still produces a chunk.
        backgroundColour.index = static_cast<png_byte>(*background);
        backgroundColour.gray = static_cast<png_uint_16>(*background);
        png_set_bKGD(png, info, &backgroundColour);
    }
    // The chunks set above are written here, so they must all be set before this call, and the
    // rows can only follow it.
    png_write_info(png, info);
    const std::size_t rowBytes = (std::size_t{width} * depth + 7) / 8;
    for (unsigned y = 0; y < height; ++y) png_write_row(png, rows.data() + y * rowBytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes zlibCompress(std::span<const std::uint8_t> image, const RdhOptions& options) {
    z_stream z{};
    if (deflateInit2(&z, options.level, Z_DEFLATED, 15, 9, options.strategy) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    Bytes out(compressBound(image.size()) + 64);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // Limited to the image size: with a 3000-byte image, a flush asked for at 5000 happens at
    // 3000, and the final call has no input left and just ends the stream.
    const std::size_t split = options.fullFlushAt != 0 ? std::min(options.fullFlushAt, image.size()) : 0;
    if (split != 0) {
        z.next_in = const_cast<Bytef*>(image.data());
        z.avail_in = static_cast<uInt>(split);
        // A full flush closes the current block and forgets the history, so the rest starts in a
        // new block without references back across the split.
        deflate(&z, Z_FULL_FLUSH);
    }
    z.next_in = const_cast<Bytef*>(image.data() + split);
    z.avail_in = static_cast<uInt>(image.size() - split);
    // All remaining input must be finished in this one call, which is why the buffer was sized
    // from compressBound() with room to spare.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

WexWriter::WexWriter(std::uint8_t version) {
    // The four magic bytes, the version, and two zero bytes that hold the place of the length
    // until finish().
    m_bytes = {0x57, 0x45, 0x58, 0x00, version, 0, 0};
}

Bytes WexWriter::subScreen(std::uint8_t width, std::uint8_t height, std::uint8_t bitsPerPixel,
                           std::uint8_t byte7) {
    return {1, 6, width, height, bitsPerPixel, 0, 0, byte7};
}

Bytes WexWriter::subPalette(unsigned mode, const Bytes& bytes) {
    // The mode sits in bits 5 and 6, so mode 3 gives 0x60. The length byte covers only these two
    // payload bytes; the palette follows with a 16-bit length of its own.
    Bytes out = {2, 2, 0, static_cast<std::uint8_t>((mode & 3u) << 5)};
    if (mode == 1 || mode == 3) {
        putBig16(out, static_cast<unsigned>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

Bytes WexWriter::subFrames(std::uint8_t count) {
    return {3, 3, count, 0, 0};
}

Bytes WexWriter::subTransparent(std::uint8_t count, const Bytes& entries) {
    Bytes out = {9, static_cast<std::uint8_t>(1 + entries.size()), count};
    out.insert(out.end(), entries.begin(), entries.end());
    return out;
}

Bytes WexWriter::subDelays(std::uint16_t uniform, const std::vector<std::uint16_t>& perFrame) {
    // The uniform delay plus two bytes per frame: three frames give 8. The byte can hold this for
    // up to 126 frames.
    Bytes out = {10, static_cast<std::uint8_t>(2 + 2 * perFrame.size())};
    putBig16(out, uniform);
    for (std::uint16_t delay : perFrame) putBig16(out, delay);
    return out;
}

Bytes WexWriter::subRecord(std::uint8_t tag, const Bytes& bytes) {
    // The length is one byte, so the content must not exceed 255 bytes.
    Bytes out = {tag, static_cast<std::uint8_t>(bytes.size())};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

Bytes WexWriter::placeCommand(const PlaceSpec& p) {
    Bytes args;
    args.push_back(p.id);
    // The flags carry the signs of x and y and announce the optional bytes at the end. The
    // positions are written as magnitudes: x = -5 sets 0x80 and is stored as 5, so either
    // coordinate must lie within -255 to 255.
    std::uint8_t flags = 0;
    if (p.x < 0) flags |= 0x80;
    if (p.y < 0) flags |= 0x40;
    if (p.mirrorH) flags |= 0x20;
    if (p.mirrorV) flags |= 0x10;
    if (p.clip) flags |= 0x02;
    if (p.rotation) flags |= 0x01;
    args.push_back(flags);
    // Three fields share this byte: horizontal mode 1, vertical mode 2 and transparency 5 give
    // 0x40 | 0x20 | 0x05 = 0x65.
    args.push_back(static_cast<std::uint8_t>((p.scaleModeH & 3u) << 6 | (p.scaleModeV & 3u) << 4 |
                                             (p.transparency & 15u)));
    args.push_back(static_cast<std::uint8_t>(std::abs(p.x)));
    args.push_back(static_cast<std::uint8_t>(std::abs(p.y)));
    // Only what the modes and flags announce is written, in this fixed order, so the arguments
    // take from 5 to 12 bytes.
    if (p.scaleModeH != 0) args.push_back(p.factorH);
    if (p.scaleModeV != 0) args.push_back(p.factorV);
    if (p.rotation) args.push_back(*p.rotation);
    if (p.clip) args.insert(args.end(), p.clip->begin(), p.clip->end());
    return subRecord(0, args);
}

Bytes WexWriter::fillOutsideCommand(std::uint8_t x0, std::uint8_t y0, std::uint8_t x1, std::uint8_t y1,
                                    std::uint8_t colour) {
    return subRecord(19, {x0, y0, x1, y1, colour});
}

Bytes WexWriter::invertCommand() {
    return subRecord(20, {});
}

std::size_t WexWriter::record(std::uint8_t tag, const Bytes& payload) {
    // Taken before the tag is appended, so a caller can find the record again in bytes() and alter
    // it.
    const std::size_t at = m_bytes.size();
    m_bytes.push_back(tag);
    putBig16(m_bytes, static_cast<unsigned>(payload.size()));
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return at;
}

void WexWriter::raw(const Bytes& bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

std::size_t WexWriter::header(const std::vector<Bytes>& subRecords, const Bytes& extraPayload) {
    Bytes block;
    for (const Bytes& sub : subRecords) block.insert(block.end(), sub.begin(), sub.end());
    Bytes payload;
    // The record's own payload holds just the size of the block and any extra bytes; the
    // sub-records follow behind the record. An 8-byte screen and a 5-byte frame count give 07 00
    // 02 00 0d, then 13 bytes.
    putBig16(payload, static_cast<unsigned>(block.size()));
    payload.insert(payload.end(), extraPayload.begin(), extraPayload.end());
    const std::size_t at = record(7, payload);
    raw(block);
    return at;
}

std::size_t WexWriter::objectData(const WexObjectSpec& object, std::uint8_t coding,
                                  std::span<const std::uint8_t> data) {
    // The id has 7 bits and the flag takes the eighth: id 10 with the flag set becomes 0x8a.
    const auto first = static_cast<std::uint8_t>((object.flag ? 0x80 : 0) | (object.id & 0x7f));
    const std::size_t at = record(4, {first, object.width, object.height, coding, object.keyColour});
    // The data lies outside the record's 5-byte payload, behind a second 16-bit length.
    putBig16(m_bytes, static_cast<unsigned>(data.size()));
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    return at;
}

bool WexWriter::objectRdh(const WexObjectSpec& object, std::span<const std::uint8_t> image,
                          const RdhOptions& options) {
    const Bytes zlib = zlibCompress(image, options);
    const auto cut = cutEveryDynamicBlock(zlib);
    if (!cut) return false;
    // An object is read with one shared definition, so all its dynamic blocks must have the same
    // one.
    for (const Bytes& definition : cut->definitions) {
        if (definition != cut->definitions.front()) return false;
    }
    // Objects in a row with equal definitions share one tables record, and an object without
    // dynamic blocks needs none. The count is tested too, because m_tables is empty until the
    // first record.
    if (!cut->definitions.empty() && (m_tablesWritten == 0 || cut->definitions.front() != m_tables)) {
        sharedTables(cut->definitions.front());
    }
    Bytes data = cut->stream;
    data.insert(data.end(), options.padding.begin(), options.padding.end());
    if (data.size() > 0xffff) return false;
    objectData(object, 1, data);
    return true;
}

std::size_t WexWriter::sharedTables(std::span<const std::uint8_t> definition) {
    // Remembered so that objectRdh() can tell whether the next object needs new tables, also after
    // a direct call.
    m_tables.assign(definition.begin(), definition.end());
    ++m_tablesWritten;
    return record(11, m_tables);
}

std::size_t WexWriter::frame(std::uint8_t background, const std::vector<Bytes>& commands) {
    // The command count is one byte, so a frame can declare at most 255 commands.
    Bytes payload = {background, static_cast<std::uint8_t>(commands.size())};
    for (const Bytes& command : commands) payload.insert(payload.end(), command.begin(), command.end());
    return record(6, payload);
}

std::size_t WexWriter::end() {
    return record(8, {});
}

Bytes WexWriter::finish(std::optional<std::uint16_t> declaredLength) const {
    // Works on a copy, so more records can be added and finish() called again.
    Bytes out = m_bytes;
    // A declared length is used even where it differs from the real size. Otherwise the size is
    // capped: 70000 bytes are declared as 0xffff.
    const unsigned length =
        declaredLength ? *declaredLength : static_cast<unsigned>(std::min<std::size_t>(out.size(), 0xffff));
    out[5] = static_cast<std::uint8_t>(length >> 8);
    out[6] = static_cast<std::uint8_t>(length);
    return out;
}

}  // namespace kel::animengines::test
