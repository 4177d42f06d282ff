/*
 * Builds gzip and zlib streams with zlib itself and checks that the SVG header reader and inflater
 * turn them back into the same text. The stream builders make the input, decode feeds it in chosen
 * chunk sizes and returns the text with status flags, and the tests compare both with what went
 * in. The header is read first and decides whether bytes pass through unchanged or go to an
 * inflater, which is created only at that point. The last test calls the single-buffer header
 * stripper directly, without decode.
 */
#include "SvgInflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "SvgArena.h"

namespace kel::svg {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The 400 numbered rows come to about 16,000 bytes, so even the 4096-byte chunks below need
// several feeds, and the repeated row text gives deflate plenty of back references.
const std::string kDocument = [] {
    std::string s = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
    for (int i = 0; i < 400; ++i)
        s += "  <rect x=\"" + std::to_string(i) + "\" width=\"10\" height=\"5\"/>\n";
    return s + "</svg>\n";
}();

Bytes rawDeflate(const std::string& text, int level) {
    z_stream z{};
    // Negative window bits make zlib write a bare deflate stream without header or trailer, so
    // gzipWith can put its own around it.
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, which lets the single Z_FINISH call below reach
    // Z_STREAM_END.
    Bytes out(deflateBound(&z, text.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A gzip member with the optional header fields the flags name.
Bytes gzipWith(std::uint8_t flags, const std::string& text) {
    Bytes out;
    out.reserve(256);
    for (std::uint8_t b : {std::uint8_t{0x1F}, std::uint8_t{0x8B}, std::uint8_t{8}, flags}) out.push_back(b);
    // Six filler bytes stand in for the time, extra-flags and system fields and complete the fixed
    // ten-byte header.
    for (std::uint8_t b = 0; b < 6; ++b) out.push_back(b);
    if (flags & 0x04) {
        // A little-endian length of 5, then five bytes with a zero among them: the field must be
        // skipped by its count, not by looking for a terminator.
        for (char b : {'\5', '\0', 'a', 'b', '\0', 'c', 'd'}) out.push_back(static_cast<std::uint8_t>(b));
    }
    if (flags & 0x08) {
        const std::string name = "picture-with-a-rather-long-name.svg";
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    if (flags & 0x10) {
        const std::string comment = "made for the header tests";
        out.insert(out.end(), comment.begin(), comment.end());
        out.push_back(0);
    }
    if (flags & 0x02) {
        // The header checksum is the low half of a CRC-32 over all header bytes written so far, so
        // this block has to come after the other optional fields.
        const uLong crc = crc32(0, out.data(), static_cast<uInt>(out.size()));
        out.push_back(static_cast<std::uint8_t>(crc));
        out.push_back(static_cast<std::uint8_t>(crc >> 8));
    }
    const Bytes body = rawDeflate(text, 9);
    out.insert(out.end(), body.begin(), body.end());
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    // The trailer holds the CRC-32 and the length of the uncompressed text, both with the low byte
    // first.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(text.size() >> (8 * i)));
    return out;
}

Bytes zlibWith(int level, const std::string& text) {
    uLongf size = compressBound(text.size());
    Bytes out(size);
    // The size goes in as the capacity and comes back as the length written. The level also shows
    // in the second header byte: 6 gives 9C, 9 gives DA.
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), level),
              Z_OK);
    out.resize(size);
    return out;
}

// What one decode run saw. Input that merely stops early leaves both finished and failed false.
struct Decoded {
    std::string text;
    bool compressed = false;
    bool finished = false;
    bool failed = false;
};

// Drives the header reader and the inflater over `input` cut into the given chunk sizes,
// as the parser does.
Decoded decode(const Bytes& input, const std::vector<std::size_t>& cuts) {
    // Words of 64 bits keep the arena block aligned; 32768 of them make 262,144 bytes.
    std::vector<std::uint64_t> block(1 << 15);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    auto* window = static_cast<std::uint8_t*>(svgArenaAlloc(arena, kSvgInflateWindow));
    SvgHeaderReader reader;
    svgHeaderReaderInit(&reader);
    SvgInputForm form = SvgInputForm::Undecided;
    SvgInflater* inflater = nullptr;
    Decoded result;
    std::size_t at = 0, cut = 0;
    while (at < input.size() && !result.failed) {
        // The cut list is used round and round until the input ends, so {17} means 17-byte chunks
        // throughout; the last chunk is whatever remains.
        const std::size_t size = std::min(cuts[cut++ % cuts.size()], input.size() - at);
        const std::uint8_t* data = input.data() + at;
        std::size_t length = size;
        at += size;
        if (form == SvgInputForm::Undecided) {
            std::size_t consumed = 0;
            form = svgHeaderReaderFeed(&reader, data, length, &consumed);
            // While undecided, the reader keeps the bytes it has seen. Once the input proves plain
            // they are text after all and must go out before the rest of this chunk.
            if (form == SvgInputForm::Plain) {
                result.text.append(reader.held, reader.held + reader.heldLength);
            }
            if (form == SvgInputForm::Deflate) {
                result.compressed = true;
                inflater = svgInflaterCreate(arena, nullptr, 0, window, kSvgInflateWindow, nullptr);
                EXPECT_NE(inflater, nullptr);
            }
            // Only the bytes behind the header belong to the body, and the same chunk may contain
            // both.
            data += consumed;
            length -= consumed;
        }
        if (form == SvgInputForm::Plain) result.text.append(data, data + length);
        if (form == SvgInputForm::Deflate) {
            svgInflaterSetInput(inflater, data, length);
            // One chunk can fill the window many times, so stepping goes on until nothing more is
            // produced. Each positive result must be copied out before the next step writes to the
            // window again.
            for (;;) {
                const std::int64_t produced = svgInflaterStep(inflater);
                if (produced < 0) result.failed = true;
                if (produced <= 0) break;
                result.text.append(window, window + produced);
            }
        }
    }
    // Input that ends before a decision, such as a single 78 byte, is still owed to the caller as
    // text.
    if (form == SvgInputForm::Undecided) result.text.append(reader.held, reader.held + reader.heldLength);
    if (inflater != nullptr) {
        result.finished = svgInflaterFinished(inflater);
        svgInflaterDestroy(inflater);
    }
    // The window is freed after the inflater that writes to it, and the arena is checked once both
    // are gone.
    svgArenaFree(arena, window);
    EXPECT_TRUE(svgArenaCheck(arena));
    svgArenaRelease(arena);
    return result;
}

TEST(Inflater, EveryHeaderFormAtEveryChunkSize) {
    struct Form {
        const char* what;
        Bytes bytes;
    } forms[] = {
        {"gzip", gzipWith(0, kDocument)},
        {"gzip FNAME", gzipWith(0x08, kDocument)},
        {"gzip FNAME FHCRC", gzipWith(0x08 | 0x02, kDocument)},
        {"gzip FEXTRA FNAME FCOMMENT FHCRC", gzipWith(0x1E, kDocument)},
        {"gzip FEXTRA", gzipWith(0x04, kDocument)},
        {"zlib 78 9C", zlibWith(6, kDocument)},
    };
    std::mt19937 random(7);
    for (const Form& form : forms) {
        // With all optional fields the gzip header is 81 bytes long, so each of these chunk sizes
        // splits it at least once.
        for (std::size_t chunk = 1; chunk <= 64; ++chunk) {
            const Decoded d = decode(form.bytes, {chunk});
            EXPECT_TRUE(d.compressed) << form.what << " chunk " << chunk;
            EXPECT_TRUE(d.finished) << form.what << " chunk " << chunk;
            EXPECT_FALSE(d.failed);
            ASSERT_EQ(d.text, kDocument) << form.what << " chunk " << chunk;
        }
        std::vector<std::size_t> cuts;
        // The fixed seed repeats the same cuts, from 1 to 3000 bytes, on every run.
        for (int i = 0; i < 50; ++i) cuts.push_back(1 + random() % 3000);
        EXPECT_EQ(decode(form.bytes, cuts).text, kDocument) << form.what;
    }
}

TEST(Inflater, PlainDocumentsAndOtherHeadersPassThrough) {
    const Bytes best = zlibWith(9, kDocument);
    // The case below depends on the DA byte: that header is passed through, while 78 9C is
    // inflated.
    ASSERT_EQ(best[1], 0xDA);
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"plain", Bytes(kDocument.begin(), kDocument.end())},
        {"zlib 78 DA", best},
        {"gzip, encrypted flag",
         [] {
             Bytes b = gzipWith(0, kDocument);
             b[3] = 0x20;
             return b;
         }()},
        {"gzip, other method",
         [] {
             Bytes b = gzipWith(0, kDocument);
             b[2] = 0x07;
             return b;
         }()},
        {"short", Bytes{0x1F, 0x8B, 0x08}},
        {"one byte", Bytes{0x78}},
    };
    for (const Case& c : cases) {
        for (std::size_t chunk : {1u, 2u, 3u, 5u, 4096u}) {
            const Decoded d = decode(c.bytes, {chunk});
            EXPECT_FALSE(d.compressed) << c.what;
            EXPECT_EQ(d.text, std::string(c.bytes.begin(), c.bytes.end())) << c.what << " chunk " << chunk;
        }
    }
}

TEST(Inflater, TruncatedAndCorruptStreamsEndWithAStatus) {
    Bytes truncated = gzipWith(0x08, kDocument);
    truncated.resize(truncated.size() / 2);
    // Running out of input is not an error: the stream is simply not finished.
    const Decoded cut = decode(truncated, {17});
    EXPECT_FALSE(cut.finished);
    EXPECT_FALSE(cut.failed);

    Bytes corrupt = zlibWith(6, kDocument);
    corrupt[2] = 0xFF;  // first block header: reserved block type
    // One-byte and whole-buffer feeding must both report the bad block, wherever the chunk border
    // falls.
    EXPECT_TRUE(decode(corrupt, {1}).failed);
    EXPECT_TRUE(decode(corrupt, {4096}).failed);
}

TEST(Inflater, StripCompressionHeaderInOneBuffer) {
    const Bytes gz = gzipWith(0x1E, kDocument);
    const std::uint8_t* data = gz.data();
    std::size_t length = gz.size();
    ASSERT_TRUE(svgStripCompressionHeader(data, length));
    // Fixed header 10, extra field 7, name 35 plus its zero, comment 25 plus its zero, checksum 2:
    // 81 bytes in all.
    EXPECT_EQ(data, gz.data() + 10 + 7 + 36 + 26 + 2);
    EXPECT_EQ(length + static_cast<std::size_t>(data - gz.data()), gz.size());
    // A header whose name runs past the buffer is not a header.
    data = gz.data();
    // Twenty bytes cover the fixed header, the extra field and three letters of the name. The
    // refusal must leave the data pointer where it was.
    length = 20;
    EXPECT_FALSE(svgStripCompressionHeader(data, length));
    EXPECT_EQ(data, gz.data());
    const std::uint8_t plain[] = "<svg/>";
    data = plain;
    length = sizeof plain - 1;
    EXPECT_FALSE(svgStripCompressionHeader(data, length));
}

}  // namespace
}  // namespace kel::svg
