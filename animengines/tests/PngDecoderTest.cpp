/*
 * Checks the PNG engine against libpng and against its own event protocol. Valid images are
 * generated from a spec, decoded by both decoders and compared field by field. Malformed ones come
 * from editing the chunk list, replacing the zlib stream or flipping single bytes of a finished
 * image, and must end with the expected final event. The last tests call the engine's entry points
 * directly to check superseded, aborted and reentrant runs. Those share one window buffer and an
 * engine with global state, so a test that sets an unusable window has to put a valid one back.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "EnginePump.h"
#include "PngTestSupport.h"
#include "animengines/PngDecoder.h"

namespace kel::animengines {
namespace {

using test::decodeWithEngine;
using test::decodeWithLibpng;
using test::PngChunk;
using test::PngSpec;
using Bytes = std::vector<std::uint8_t>;

struct ColourDepth {
    std::uint32_t colourType;
    std::uint32_t depth;
};

// These are the 15 combinations of colour type and bit depth that the PNG standard allows.
constexpr ColourDepth kLegalPairs[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                       {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// The three components follow different formulas, so swapped components or shifted entries show
// up: entry 2 is 2, 253, 14. Values wrap at 256, which lets a test ask for 257 entries.
Bytes paletteOf(std::uint32_t entries) {
    Bytes palette(std::size_t{entries} * 3);
    for (std::uint32_t i = 0; i < entries; ++i) {
        palette[3 * i] = static_cast<std::uint8_t>(i);
        palette[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<std::uint8_t>(i * 7);
    }
    return palette;
}

PngSpec specFor(ColourDepth pair, std::uint32_t width, std::uint32_t height, int filters) {
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = pair.colourType;
    spec.depth = pair.depth;
    spec.filters = filters;
    // The seed depends on size and depth, so the content differs between cases yet stays the same
    // from run to run.
    spec.seed = width * 31 + height + pair.depth;
    // A palette image gets as many entries as its depth can index, for example 16 at depth 4, so
    // no pixel value can point past the palette.
    if (pair.colourType == 3) spec.palette = paletteOf(std::min(256u, 1u << pair.depth));
    return spec;
}

// A failed ASSERT leaves only this function, and the calling test goes on with its next case. The
// reference is checked first, so an image that libpng refuses is not mistaken for an engine
// failure. Size, depth and colour type are compared twice, once from the header event and once
// from the parsed output, because the engine reports them by both routes.
void expectSameImage(const test::EngineRun& ours, const test::DecodedPng& reference) {
    ASSERT_TRUE(reference.ok);
    ASSERT_EQ(ours.finalKind, PNG_KEL_DONE) << ours.error;
    ASSERT_TRUE(ours.image.ok);
    ASSERT_TRUE(ours.header.has_value());
    EXPECT_EQ(ours.header->width, reference.width);
    EXPECT_EQ(ours.header->height, reference.height);
    EXPECT_EQ(ours.header->bitDepth, reference.depth);
    EXPECT_EQ(ours.header->colourType, reference.colourType);
    EXPECT_EQ(ours.header->interlaceMethod, 0u);
    EXPECT_EQ(ours.image.width, reference.width);
    EXPECT_EQ(ours.image.height, reference.height);
    EXPECT_EQ(ours.image.depth, reference.depth);
    EXPECT_EQ(ours.image.colourType, reference.colourType);
    EXPECT_EQ(ours.image.palette, reference.palette);
    EXPECT_EQ(ours.image.trns, reference.trns);
    EXPECT_EQ(ours.image.bkgd, reference.bkgd);
    EXPECT_EQ(ours.image.texts, reference.texts);
    ASSERT_EQ(ours.image.rows.size(), reference.rows.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole images; the size check
    // above already reports a wrong length.
    EXPECT_TRUE(ours.image.rows == reference.rows);
}

TEST(PngDecoder, MatchesLibpngForEveryColourTypeDepthSizeAndFilter) {
    // The sizes run from a single pixel to 321x321, the largest width the engine accepts. Odd
    // widths leave unused bits at the end of a row at low depths: 37 pixels of 1 bit take 5 bytes
    // with 3 bits over.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {1, 9}, {7, 5}, {37, 13}, {321, 321}};
    for (ColourDepth pair : kLegalPairs) {
        for (auto [width, height] : sizes) {
            for (int filters = 0; filters <= test::kMixedFilters; ++filters) {
                SCOPED_TRACE(testing::Message() << "colour " << pair.colourType << " depth " << pair.depth
                                                << " " << width << "x" << height << " filters " << filters);
                const Bytes png = test::writePng(specFor(pair, width, height, filters));
                expectSameImage(decodeWithEngine(png), decodeWithLibpng(png));
            }
        }
    }
}

TEST(PngDecoder, ReportsPaletteTransparencyBackgroundAndTextLikeLibpng) {
    struct Case {
        ColourDepth pair;
        Bytes palette, trns, bkgd;
    };
    // Outside palette images, tRNS and bKGD hold 16-bit big-endian samples even at low depths, so
    // {0, 9} is the grey value 9. In palette images tRNS holds one alpha byte per entry and may be
    // shorter than the palette, as with 3 bytes for 4 entries, and bKGD is a single index.
    const Case cases[] = {
        {{0, 4}, {}, {0, 9}, {0, 3}},
        {{0, 16}, {}, {0x12, 0x34}, {0xff, 0xfe}},
        {{2, 8}, {}, {0, 1, 0, 2, 0, 3}, {0, 10, 0, 20, 0, 30}},
        {{2, 16}, paletteOf(7), {1, 1, 2, 2, 3, 3}, {0xab, 0xcd, 0, 20, 0xff, 0xff}},
        {{3, 2}, paletteOf(4), {0, 128, 255}, {3}},
        {{3, 8}, paletteOf(256), Bytes(256, 77), {200}},
        {{4, 8}, {}, {}, {0, 99}},
        {{6, 8}, paletteOf(16), {}, {0, 1, 0, 2, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.pair.colourType << " depth " << c.pair.depth);
        PngSpec spec = specFor(c.pair, 9, 4, test::kMixedFilters);
        if (!c.palette.empty()) spec.palette = c.palette;
        spec.trns = c.trns;
        spec.bkgd = c.bkgd;
        // The explicit lengths keep the NUL between keyword and text, where a plain literal would
        // stop: 5 + 1 + 3 = 9 and 7 + 1 + 9 = 17.
        spec.texts = {std::string("Title\0Kel", 9), std::string("Comment\0two words", 17)};
        const Bytes png = test::writePng(spec);
        const auto ours = decodeWithEngine(png);
        expectSameImage(ours, decodeWithLibpng(png));
        // RGB images may carry a suggested palette. This makes sure that it really reached the
        // output, which the comparison alone would not show if both decoders had dropped it.
        if (c.pair.colourType != 3 && !c.palette.empty()) {
            EXPECT_EQ(ours.image.palette.size(), c.palette.size());
        }
    }
}

TEST(PngDecoder, DecodesImageDataSplitIntoChunksOfAnySize) {
    // The fixed seed makes the random chunk lengths repeatable.
    std::mt19937 random(5);
    // Level 0 stores the data without compression and level 9 compresses it, so the splits fall
    // into both kinds of deflate block.
    for (int level : {0, 9}) {
        PngSpec spec = specFor({6, 16}, 321, 40, test::kMixedFilters);
        spec.level = level;
        const Bytes png = test::writePng(spec);
        // Splitting moves only chunk borders and leaves the zlib stream as it is, so one reference
        // serves all the sizes.
        const auto reference = decodeWithLibpng(png);
        // The sizes lie on and next to 1024 and 2048. The 0 stands for a new random length per
        // chunk, from 0 to 5000, so empty IDAT chunks can occur too.
        for (std::size_t size : {1, 1023, 1024, 1025, 2048, 2049, 0}) {
            SCOPED_TRACE(testing::Message() << "level " << level << " chunks of " << size);
            const Bytes split = test::resplitIdat(png, [&] {
                return size != 0 ? size : std::uniform_int_distribution<std::size_t>(0, 5000)(random);
            });
            expectSameImage(decodeWithEngine(split), reference);
        }
    }
}

// Edits the chunk list of a small valid image.
Bytes edited(const PngSpec& spec, const std::function<void(std::vector<PngChunk>&)>& edit) {
    std::vector<PngChunk> chunks = test::splitChunks(test::writePng(spec));
    edit(chunks);
    return test::joinChunks(chunks);
}

// Returns the list size when the type is absent. insertBefore then appends, but callers that erase
// or index with the result need the chunk to be present.
std::size_t indexOf(const std::vector<PngChunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (chunks[i].type == type) return i;
    }
    return chunks.size();
}

// The chunk is taken by value, so a caller may pass an element of the same list although the
// insertion can move the elements. Repeated calls with the same type keep their order, each new
// chunk landing directly in front of the first match.
void insertBefore(std::vector<PngChunk>& chunks, const std::string& type, PngChunk chunk) {
    chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(indexOf(chunks, type)), std::move(chunk));
}

Bytes zlibOf(const Bytes& data) {
    // compressBound gives the worst case, so the buffer is large enough. compress2 then replaces
    // size with the real length, to which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// Puts a hand-made zlib stream into an image, for cases in which the chunks are fine and only the
// stream is wrong.
Bytes withImageData(const PngSpec& spec, const Bytes& zlibData) {
    return test::pngFromImageData(spec, zlibData);
}

struct ProtocolCase {
    const char* name;
    Bytes png;
    unsigned finalKind;
};

std::vector<ProtocolCase> protocolCases() {
    // A row of this image is one filter byte plus 5 samples, so its 3 rows take 18 bytes
    // uncompressed. The zlib cases below rely on that number.
    const PngSpec grey = specFor({0, 8}, 5, 3, test::kMixedFilters);
    const PngSpec palette = specFor({3, 4}, 5, 3, 0);
    std::vector<ProtocolCase> cases;
    // The offsets count within the IHDR data: width at 0 to 3, height at 4 to 7, then depth at 8,
    // colour type at 9, compression at 10, filter method at 11 and interlace at 12.
    auto ihdrByte = [&](std::size_t at, std::uint8_t value) {
        return edited(grey, [=](auto& c) { c[0].data[at] = value; });
    };
    // This and the next two cases pin the size limit: 321 passes, and 322 is refused in either
    // direction.
    cases.push_back({"width 321 decodes", test::writePng(specFor({2, 8}, 321, 2, 4)), PNG_KEL_DONE});
    cases.push_back({"width 322", test::writePng(specFor({2, 8}, 322, 2, 4)), PNG_KEL_FAIL});
    cases.push_back({"height 322", test::writePng(specFor({0, 1}, 2, 322, 4)), PNG_KEL_FAIL});
    // Offset 3 is the low byte of the width. The width is 5, so its upper bytes are zero already
    // and clearing this one makes it 0.
    cases.push_back({"width 0", ihdrByte(3, 0), PNG_KEL_FAIL});
    cases.push_back({"interlaced", ihdrByte(12, 1), PNG_KEL_FAIL});
    cases.push_back({"colour type 1", ihdrByte(9, 1), PNG_KEL_FAIL});
    cases.push_back({"colour type 5", ihdrByte(9, 5), PNG_KEL_FAIL});
    cases.push_back({"grey depth 3", ihdrByte(8, 3), PNG_KEL_FAIL});
    cases.push_back(
        {"RGB depth 4", edited(specFor({2, 8}, 2, 2, 0), [](auto& c) { c[0].data[8] = 4; }), PNG_KEL_FAIL});
    cases.push_back({"palette depth 16", edited(palette, [](auto& c) { c[0].data[8] = 16; }), PNG_KEL_FAIL});
    cases.push_back({"filter method 1", ihdrByte(11, 1), PNG_KEL_FAIL});
    // Together with the next case this fixes the largest skipped length: 2044 data bytes pass and
    // one more fails the run.
    cases.push_back({"iCCP of 2044 bytes is skipped",
                     edited(grey,
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"iCCP", Bytes(2044, 1)});
                            }),
                     PNG_KEL_DONE});
    cases.push_back({"iCCP of 2045 bytes",
                     edited(grey,
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"iCCP", Bytes(2045, 1)});
                            }),
                     PNG_KEL_FAIL});
    cases.push_back(
        {"palette image without PLTE",
         edited(palette,
                [](auto& c) { c.erase(c.begin() + static_cast<std::ptrdiff_t>(indexOf(c, "PLTE"))); }),
         PNG_KEL_FAIL});
    cases.push_back({"PLTE without entries",
                     edited(palette, [](auto& c) { c[indexOf(c, "PLTE")].data.clear(); }), PNG_KEL_FAIL});
    // 257 entries are 771 bytes, still a multiple of 3, so only the count is wrong. RGB is used
    // because no palette index depth sets a lower limit there.
    cases.push_back({"PLTE of 257 entries",
                     edited(specFor({2, 8}, 2, 2, 0),
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"PLTE", paletteOf(257)});
                            }),
                     PNG_KEL_FAIL});
    // Depth 4 can index 16 entries, so 17 is the smallest count that is too large.
    cases.push_back({"PLTE above 2^depth entries",
                     edited(palette, [](auto& c) { c[indexOf(c, "PLTE")].data = paletteOf(17); }),
                     PNG_KEL_FAIL});
    cases.push_back({"PLTE not a multiple of 3",
                     edited(palette, [](auto& c) { c[indexOf(c, "PLTE")].data.pop_back(); }), PNG_KEL_FAIL});
    cases.push_back({"PLTE in a grey image",
                     edited(grey,
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"PLTE", paletteOf(2)});
                            }),
                     PNG_KEL_FAIL});
    cases.push_back({"second PLTE",
                     edited(palette,
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"PLTE", paletteOf(2)});
                            }),
                     PNG_KEL_FAIL});
    // One alpha byte would be a valid length for the 16 entries, which leaves the order as the
    // only error.
    cases.push_back({"tRNS before PLTE",
                     edited(palette,
                            [](auto& c) {
                                insertBefore(c, "PLTE", {"tRNS", {1}});
                            }),
                     PNG_KEL_FAIL});
    cases.push_back({"tRNS longer than the palette",
                     edited(palette,
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"tRNS", Bytes(17, 1)});
                            }),
                     PNG_KEL_FAIL});
    cases.push_back({"tRNS in grey with alpha",
                     edited(specFor({4, 8}, 2, 2, 0),
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"tRNS", {0, 1}});
                            }),
                     PNG_KEL_FAIL});
    // The sample reads as 16, one above the largest 4-bit value of 15.
    cases.push_back({"tRNS grey value above the depth",
                     edited(specFor({0, 4}, 2, 2, 0),
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"tRNS", {0, 16}});
                            }),
                     PNG_KEL_FAIL});
    cases.push_back({"second tRNS",
                     edited(grey,
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"tRNS", {0, 1}});
                                insertBefore(c, "IDAT", {"tRNS", {0, 1}});
                            }),
                     PNG_KEL_FAIL});
    // An accepted case is also compared with libpng, so the empty chunk must lead to the same
    // transparency there.
    cases.push_back({"empty tRNS is accepted",
                     edited(grey,
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"tRNS", {}});
                            }),
                     PNG_KEL_DONE});
    cases.push_back({"bKGD of the wrong length",
                     edited(grey,
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"bKGD", {0, 1, 2}});
                            }),
                     PNG_KEL_FAIL});
    // Index 16 needs five bits, while depth 4 ends at 15.
    cases.push_back({"bKGD index above the depth",
                     edited(palette,
                            [](auto& c) {
                                insertBefore(c, "IDAT", {"bKGD", {16}});
                            }),
                     PNG_KEL_FAIL});
    cases.push_back(
        {"second IHDR", edited(grey, [](auto& c) { insertBefore(c, "IDAT", c[0]); }), PNG_KEL_FAIL});
    cases.push_back(
        {"wrong CRC of an ancillary chunk",
         [&] {
             Bytes png = edited(grey, [](auto& c) { insertBefore(c, "IDAT", {"tEXt", {'a', 0, 'b'}}); });
             // The signature takes 8 bytes and the IHDR chunk 25, so the inserted tEXt starts at
             // 33. Past its 8 bytes of length and type and 3 bytes of data lies the first CRC
             // byte, at 44.
             png[33 + 8 + 3] ^= 1;
             return png;
         }(),
         PNG_KEL_FAIL});
    cases.push_back(
        {"IEND without image data",
         edited(grey, [](auto& c) { c.erase(c.begin() + static_cast<std::ptrdiff_t>(indexOf(c, "IDAT"))); }),
         PNG_KEL_FAIL});
    cases.push_back({"image data after the stream ended",
                     edited(grey,
                            [](auto& c) {
                                // A copy is taken because the insertions below can move the
                                // elements. The final order is IDAT, tEXt, IDAT, IEND, so the
                                // second IDAT does not directly follow the first.
                                const PngChunk idat = c[indexOf(c, "IDAT")];
                                insertBefore(c, "IEND", {"tEXt", {'a', 0}});
                                insertBefore(c, "IEND", idat);
                            }),
                     PNG_KEL_FAIL});
    // With all 18 bytes set to 5, each row starts with filter type 5, while PNG defines only 0 to
    // 4.
    cases.push_back({"filter type 5", withImageData(grey, zlibOf(Bytes(18, 5))), PNG_KEL_FAIL});
    // 12 bytes fill two of the three rows. The stream itself is complete and has a correct
    // checksum, so the row count must reveal the error.
    cases.push_back(
        {"stream ends before the last row", withImageData(grey, zlibOf(Bytes(12, 0))), PNG_KEL_FAIL});
    // 24 bytes make a fourth row in an image that has three.
    cases.push_back({"more image data than rows", withImageData(grey, zlibOf(Bytes(24, 0))), PNG_KEL_FAIL});
    cases.push_back({"preset dictionary",
                     [&] {
                         Bytes data = zlibOf(Bytes(18, 0));
                         // Sets the preset dictionary bit while keeping the header check valid:
                         // 0x78bb is 30907, which is 31 * 997. The engine therefore cannot refuse
                         // the stream merely for a bad header checksum.
                         data[1] = 0xbb;
                         // The four bytes fill the place of the dictionary identifier, which
                         // follows the two header bytes when that bit is set.
                         data.insert(data.begin() + 2, {0, 0, 0, 1});
                         return withImageData(grey, data);
                     }(),
                     PNG_KEL_FAIL});
    cases.push_back({"wrong Adler-32",
                     [&] {
                         Bytes data = zlibOf(Bytes(18, 0));
                         // The Adler-32 value is the last part of a zlib stream, so this leaves
                         // the compressed data intact.
                         data.back() ^= 1;
                         return withImageData(grey, data);
                     }(),
                     PNG_KEL_FAIL});
    cases.push_back({"corrupt Huffman data",
                     [&] {
                         Bytes data = zlibOf(Bytes(18, 0));
                         // Byte 2 is the first deflate byte after the zlib header. Its bits 1 and
                         // 2 hold the block type, and deflate reserves the value 3.
                         data[2] |= 6;  // block type 3
                         return withImageData(grey, data);
                     }(),
                     PNG_KEL_FAIL});
    // The CRC of an IDAT chunk followed by another IDAT chunk is checked too.
    const Bytes split = test::resplitIdat(test::writePng(grey), [] { return std::size_t{4}; });
    cases.push_back({"wrong CRC of an inner IDAT",
                     [&] {
                         Bytes png = split;
                         // The first IDAT starts at 33 and takes 12 bytes of framing plus 4 of
                         // data, so 48 is the last byte of its CRC.
                         png[33 + 12 + 4 - 1] ^= 1;
                         return png;
                     }(),
                     PNG_KEL_FAIL});
    cases.push_back({"wrong CRC of the last IDAT",
                     [&] {
                         Bytes png = split;
                         // IEND takes the last 12 bytes, so the byte before them ends the CRC of
                         // the last IDAT.
                         png[png.size() - 12 - 1] ^= 1;
                         return png;
                     }(),
                     PNG_KEL_FAIL});
    const Bytes whole = test::writePng(grey);
    cases.push_back({"no IEND", Bytes(whole.begin(), whole.end() - 12), PNG_KEL_FAIL});
    // 20 bytes are the 12 of IEND, the 4 of the IDAT CRC and the last 4 of the image data, which
    // hold the Adler-32.
    cases.push_back({"cut inside the image data", Bytes(whole.begin(), whole.end() - 20), PNG_KEL_FAIL});
    cases.push_back({"cut inside the signature", Bytes(whole.begin(), whole.begin() + 10), PNG_KEL_FAIL});
    cases.push_back({"bad signature",
                     [&] {
                         Bytes png = whole;
                         png[1] = 'p';
                         return png;
                     }(),
                     PNG_KEL_FAIL});
    return cases;
}

TEST(PngDecoder, RefusesMalformedImagesAndAcceptsTheBorderCases) {
    for (const ProtocolCase& c : protocolCases()) {
        SCOPED_TRACE(c.name);
        const auto run = decodeWithEngine(c.png);
        EXPECT_EQ(run.finalKind, c.finalKind);
        // The error text must stay empty for refused images too: a refusal is an ordinary final
        // event.
        EXPECT_EQ(run.error, "");
        for (const EngineEvent& event : run.events) {
            if (event.kind == PNG_KEL_GET_DATA) {
                // Requests must stay within the file even when a chunk is damaged or cut off.
                EXPECT_LE(event.offset + event.count, c.png.size());
            }
        }
        if (c.finalKind == PNG_KEL_DONE) {
            expectSameImage(run, decodeWithLibpng(c.png));
        }
    }
}

TEST(PngDecoder, FailsAtIhdrWithoutHeaderEvent) {
    // One image is too wide and the other has its interlace byte set. Both must be refused before
    // the header event, so a client is not told a size it will not receive.
    for (const Bytes& png : {test::writePng(specFor({2, 8}, 322, 2, 0)),
                             edited(specFor({0, 8}, 4, 4, 0), [](auto& c) { c[0].data[12] = 1; })}) {
        const auto run = decodeWithEngine(png);
        EXPECT_EQ(run.finalKind, PNG_KEL_FAIL);
        EXPECT_FALSE(run.header.has_value());
    }
}

TEST(PngDecoder, NeverReadsBeyondTheReportedTotal) {
    const Bytes png = test::writePng(specFor({0, 8}, 40, 40, test::kMixedFilters));
    // Each total is smaller than the real file. Size minus 12 drops exactly IEND, 40 ends one byte
    // before the first IDAT's length and type are complete, 33 ends right after IHDR, and 20 ends
    // inside it.
    const std::size_t claimed[] = {png.size() - 1, png.size() - 12, png.size() / 2, 40, 33, 20};
    for (std::size_t total : claimed) {
        SCOPED_TRACE(total);
        const auto run = decodeWithEngine(png, static_cast<std::uint32_t>(total));
        EXPECT_EQ(run.finalKind, PNG_KEL_FAIL);
        for (const EngineEvent& event : run.events) {
            if (event.kind == PNG_KEL_GET_DATA) {
                EXPECT_LE(event.offset + event.count, total);
            }
        }
    }
}

TEST(PngDecoder, CopiesAStoredBlockOf258Bytes) {
    // A row of 257 grey samples plus its filter byte makes the 258 bytes of the stored block.
    PngSpec spec = specFor({0, 8}, 257, 1, 0);
    Bytes row(258, 0);
    for (std::size_t i = 1; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 3);
    // After the two zlib header bytes comes a final stored block. Its length is little-endian,
    // 0x0102 = 258, followed by the complement 0xfefd.
    Bytes data = {0x78, 0x01, 0x01, 0x02, 0x01, 0xfd, 0xfe};
    data.insert(data.end(), row.begin(), row.end());
    const auto adler = static_cast<std::uint32_t>(adler32(1, row.data(), static_cast<uInt>(row.size())));
    // zlib stores the Adler-32 with its high byte first, unlike the block length above.
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(adler >> shift));
    const Bytes png = withImageData(spec, data);
    const auto run = decodeWithEngine(png);
    expectSameImage(run, decodeWithLibpng(png));
    // Filter type 0 leaves samples unchanged, so the output must equal the row without its first
    // byte.
    EXPECT_TRUE(run.image.rows == Bytes(row.begin() + 1, row.end()));
}

TEST(PngDecoder, SendsEventsInProtocolOrder) {
    PngSpec spec = specFor({3, 8}, 3, 2, 0);
    spec.palette = paletteOf(3);
    spec.trns = {9, 8};
    spec.bkgd = {1};
    spec.texts = {std::string("k\0v", 3)};
    const auto run = decodeWithEngine(test::writePng(spec));
    std::vector<unsigned> kinds;
    for (const EngineEvent& event : run.events) {
        // Data requests are left out, so the expected list does not depend on how the engine
        // divides its reading.
        if (event.kind != PNG_KEL_GET_DATA) kinds.push_back(event.kind);
    }
    const std::vector<unsigned> expected = {
        PNG_KEL_GET_SIZE, PNG_KEL_HEADER, PNG_KEL_TEXT,
        // line block, tran line, tRNS bytes, newline, bkgd, plte line, palette
        0, 0, 0, 0, 0, 0, 0,
        // a row and a yield each
        PNG_KEL_PUT_DATA, PNG_KEL_YIELD, PNG_KEL_PUT_DATA, PNG_KEL_YIELD, PNG_KEL_DONE};
    EXPECT_EQ(kinds, expected);
    // Looks at the unfiltered list, which shows that no data request came before the size request
    // either.
    EXPECT_EQ(run.events.front().kind, PNG_KEL_GET_SIZE);
}

// 32768 bytes is the largest distance deflate can refer back. Static storage keeps the buffer
// valid for the whole program, whichever test handed it to the engine.
std::uint8_t g_window[32768];

TEST(PngDecoder, SupersededRunGetsAbortAndItsLateContinuationIsHarmless) {
    ASSERT_EQ(pngdec_set_window(g_window, sizeof g_window), 0);
    const Bytes first = test::writePng(specFor({0, 8}, 10, 10, 1));
    const Bytes second = test::writePng(specFor({2, 8}, 12, 6, 4));
    EnginePump a(first, pngKinds());
    EnginePump b(second, pngKinds());
    pngdec_decode(a.handle(), EnginePump::callback);
    // The run must still be waiting for its data here; a finished run could not be superseded.
    ASSERT_FALSE(a.finalKind().has_value());
    // Saved before the second run starts, so that it still carries the first run's identifier.
    const EngineResumePoint stale = a.lastContinuation();
    pngdec_decode(b.handle(), EnginePump::callback);
    EXPECT_EQ(a.finalKind(), PNG_KEL_ABORT);
    const std::size_t eventsOfB = b.events().size();
    // Resumes with the old identifier. Neither pump may receive another event, which the two
    // checks below confirm.
    stale.continuation(stale.runId);
    EXPECT_EQ(b.events().size(), eventsOfB);
    EXPECT_EQ(a.events().back().kind, PNG_KEL_ABORT);
    ASSERT_TRUE(b.pump());
    EXPECT_EQ(b.finalKind(), PNG_KEL_DONE);
    // Starts only after b has finished, because a new decode would abort b. Equal output shows
    // that the superseded run left no trace in b's result.
    EnginePump alone(second, pngKinds());
    pngdec_decode(alone.handle(), EnginePump::callback);
    ASSERT_TRUE(alone.pump());
    EXPECT_EQ(b.output(), alone.output());
}

TEST(PngDecoder, AbortEndsTheRunAtItsNextContinuation) {
    ASSERT_EQ(pngdec_set_window(g_window, sizeof g_window), 0);
    EnginePump pump(test::writePng(specFor({0, 8}, 10, 10, 1)), pngKinds());
    pngdec_decode(pump.handle(), EnginePump::callback);
    // The abort is requested between two continuations, and the final event arrives once the pump
    // resumes the run.
    pngdec_abort();
    ASSERT_TRUE(pump.pump());
    EXPECT_EQ(pump.finalKind(), PNG_KEL_ABORT);
    EXPECT_EQ(pump.events().size(), 3u);  // size, one request, abort
}

TEST(PngDecoder, WindowBelow32KiBAbortsEveryRun) {
    // One byte too few is refused with 1. The run below then ends during the decode call itself,
    // right after asking for the size, so no pumping is needed.
    EXPECT_EQ(pngdec_set_window(g_window, 32767), 1);
    EnginePump pump(test::writePng(specFor({0, 8}, 4, 4, 0)), pngKinds());
    pngdec_decode(pump.handle(), EnginePump::callback);
    EXPECT_EQ(pump.finalKind(), PNG_KEL_ABORT);
    ASSERT_EQ(pump.events().size(), 2u);
    EXPECT_EQ(pump.events()[0].kind, PNG_KEL_GET_SIZE);
    // Restores a usable window, since the setting belongs to the engine and would carry over into
    // tests that run later.
    EXPECT_EQ(pngdec_set_window(g_window, sizeof g_window), 0);
}

// A client that tries to start or resume the engine from inside its callback.
struct ReentrantClient {
    EnginePump pump;
    int attempts = 0;
    static void callback(unsigned kind, EngineHandle handle, void* data) {
        // The handle is this client's address, whereas the pump's callback expects the pump's own
        // handle, so the event is forwarded with that one.
        auto* self = reinterpret_cast<ReentrantClient*>(handle);
        EnginePump::callback(kind, self->pump.handle(), data);
        if (kind == PNG_KEL_PUT_DATA && self->attempts < 3) {
            // Counted before the calls, so the recursion would stay bounded if the engine did
            // start a run and call back from here.
            ++self->attempts;
            pngdec_decode(handle, callback);
            pngdec_run(self->pump.lastContinuation().runId);
            // A window change during a callback must report 1, even though the same buffer and
            // size are accepted outside one.
            EXPECT_EQ(pngdec_set_window(g_window, sizeof g_window), 1);
        }
    }
};

TEST(PngDecoder, RefusesEntriesFromInsideItsOwnCallback) {
    ASSERT_EQ(pngdec_set_window(g_window, sizeof g_window), 0);
    const Bytes png = test::writePng(specFor({0, 8}, 6, 6, 2));
    ReentrantClient client{EnginePump(png, pngKinds())};
    pngdec_decode(reinterpret_cast<EngineHandle>(&client), ReentrantClient::callback);
    ASSERT_TRUE(client.pump.pump());
    // The 6 rows supply enough row events to reach the limit of 3 attempts.
    EXPECT_EQ(client.attempts, 3);
    EXPECT_EQ(client.pump.finalKind(), PNG_KEL_DONE);
    // The plain run starts after the client's run has ended. Identical output shows that the
    // refused calls did not disturb the decoding.
    EXPECT_EQ(client.pump.output(), [&] {
        EnginePump plain(png, pngKinds());
        pngdec_decode(plain.handle(), EnginePump::callback);
        plain.pump();
        return plain.output();
    }());
}

}  // namespace
}  // namespace kel::animengines
