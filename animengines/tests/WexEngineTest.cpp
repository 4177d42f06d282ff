/*
 * Drives the Wex engine from the outside: a WexWriter builds a stream, a WexTestClient loads it,
 * and the test compares the final event, the header copy, the object buffer or a rendered frame
 * with values worked out separately. The engine's entry points take no instance, so loads share
 * one engine and several tests check that nothing carries over from one run to the next. Decoded
 * objects lie back to back in the object buffer in stream order, which is how expected bytes are
 * put together. Rendering needs a load that ended with WEX_KEL_LOADED. The last test calls the
 * inflate code without the engine around it.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "DeflateCut.h"
#include "PngTestSupport.h"
#include "WexTestClient.h"
#include "WexWriter.h"
#include "animengines/WexEngine.h"
#include "animengines/WexInflate.h"

namespace kel::animengines {
namespace {

using test::Bytes;
using test::WexTestClient;
using test::WexWriter;

// maxBits is the deepest animation the load accepts: an 8-bit stream loads with the default, but
// fails when the limit is 4.
WexConfig config(int width = 32, int height = 32, int maxBits = 8) {
    return WexConfig{width, height, maxBits, nullptr, nullptr};
}

// Pixel values below 2^depth; `levels` limits them further so that zlib finds codes worth sharing.
Bytes pixelValues(std::size_t count, unsigned depth, std::uint32_t seed, unsigned levels = 256) {
    std::mt19937 random(seed);
    // The smaller bound wins: depth 2 with the default levels gives values 0 to 3, and depth 8
    // with 12 levels gives 0 to 11. The generator is seeded by the caller, so equal arguments give
    // equal pixels on each run.
    const unsigned limit = std::min(1u << depth, levels);
    Bytes values(count);
    for (auto& v : values) v = static_cast<std::uint8_t>(random() % limit);
    return values;
}

Bytes packedImage(unsigned width, unsigned height, unsigned depth, std::uint32_t seed,
                  unsigned levels = 256) {
    return test::packPixels(pixelValues(std::size_t{width} * height, depth, seed, levels), width, height,
                            depth);
}

// Reads from the start of the object buffer. With several objects the caller passes their total
// size and compares against their pixels joined in stream order, so a gap or a wrong offset
// between objects shows up as a difference.
Bytes objectArea(WexTestClient& client, std::size_t bytes) {
    return Bytes(client.objectBuffer(), client.objectBuffer() + bytes);
}

void writeHeader(WexWriter& w, std::uint8_t width, std::uint8_t height, std::uint8_t depth,
                 std::uint8_t frames = 1) {
    w.header({WexWriter::subScreen(width, height, depth), WexWriter::subFrames(frames)});
}

// --- header -----------------------------------------------------------------------------------------

TEST(WexHeader, SubRecordsFillTheHeaderInfo) {
    // 300 bytes make 100 colours, so entries 0 to 99 come from the stream and 100 to 255 do not.
    // The values wrap modulo 256 in the cast.
    Bytes palette(300);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
    struct Case {
        const char* name;
        std::vector<Bytes> subs;
        std::function<void(const test::WexHeaderCopy&)> check;
    };
    // The cases also vary the order of the sub-records: the second one puts the frame count before
    // the palette. A first delay argument of 120 applies to each frame, while 0 is followed by a
    // list with one delay per frame.
    const std::vector<Case> cases = {
        {"no palette, uniform delay",
         {WexWriter::subScreen(40, 30, 4, 0x5a), WexWriter::subPalette(0), WexWriter::subFrames(3),
          WexWriter::subDelays(120)},
         [](const test::WexHeaderCopy& h) {
             EXPECT_EQ(h.info.width, 40u);
             EXPECT_EQ(h.info.height, 30u);
             EXPECT_EQ(h.info.bitsPerPixel, 4u);
             EXPECT_EQ(h.info.screenByte7, 0x5au);
             EXPECT_EQ(h.info.frameCount, 3u);
             EXPECT_EQ(h.info.paletteEntries, 0u);
             EXPECT_EQ(h.info.transparentCount, 0u);
             for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(h.info.frameDelays[i], 120u);
         }},
        {"explicit palette, per-frame delays, transparent entries",
         {WexWriter::subScreen(8, 8, 8), WexWriter::subFrames(4), WexWriter::subPalette(1, palette),
          WexWriter::subTransparent(2, {0, 7, 0, 9}), WexWriter::subDelays(0, {10, 20, 30, 40})},
         [&](const test::WexHeaderCopy& h) {
             ASSERT_EQ(h.info.paletteEntries, 256u);
             EXPECT_TRUE(std::equal(palette.begin(), palette.end(), h.palette.begin()));
             // Entries the stream leaves out keep the default palette's colours.
             EXPECT_TRUE(std::equal(h.palette.begin() + 300, h.palette.end(), wex_default_palette() + 300));
             // An entry takes two bytes, so the four bytes 0, 7, 0, 9 count as two entries.
             EXPECT_EQ(h.info.transparentCount, 2u);
             EXPECT_EQ(h.transparent, (Bytes{0, 7, 0, 9}));
             EXPECT_EQ(h.info.frameDelays[0], 10u);
             EXPECT_EQ(h.info.frameDelays[3], 40u);
         }},
        {"grey palette reports 256 entries",
         {WexWriter::subScreen(8, 8, 8), WexWriter::subPalette(2)},
         [](const test::WexHeaderCopy& h) {
             ASSERT_EQ(h.info.paletteEntries, 256u);
             // Index 3 * i + 1 is the middle byte of colour i, which in a grey ramp equals i like
             // its neighbours.
             for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(h.palette[3 * i + 1], i);
         }},
        {"skipped palette reports none, later sub-records still read",
         {WexWriter::subScreen(8, 8, 2), WexWriter::subPalette(3, Bytes(30, 1)), WexWriter::subFrames(7),
          WexWriter::subRecord(77, {1, 2, 3})},
         [](const test::WexHeaderCopy& h) {
             // The loader has to step over the 30 skipped palette bytes by their length, or it
             // would not find the frame count behind them. The unknown sub-record 77 is passed
             // over in the same way.
             EXPECT_EQ(h.info.paletteEntries, 0u);
             EXPECT_EQ(h.info.frameCount, 7u);
         }},
        {"frame count above 128 is cut",
         {WexWriter::subScreen(8, 8, 1), WexWriter::subFrames(200), WexWriter::subDelays(5)},
         [](const test::WexHeaderCopy& h) {
             // The stream asks for 200 frames. Index 127 is the last one kept, so the uniform
             // delay must reach exactly that far.
             EXPECT_EQ(h.info.frameCount, 128u);
             EXPECT_EQ(h.info.frameDelays[127], 5u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WexWriter w;
        w.header(c.subs);
        w.end();
        WexTestClient client(w.finish());
        // A failed load has to stop the test here, because the checks below dereference the header
        // copy.
        ASSERT_EQ(client.load(config()), WEX_KEL_LOADED);
        ASSERT_TRUE(client.header().has_value());
        c.check(*client.header());
    }
}

// The first load leaves 256 palette entries and one transparent entry behind. The second stream
// skips its palette and has no transparent sub-record, so a value that is not reset between loads
// would show in its header.
TEST(WexHeader, EachLoadStartsFromACleanHeader) {
    WexWriter first;
    first.header({WexWriter::subScreen(8, 8, 8), WexWriter::subPalette(1, Bytes(768, 3)),
                  WexWriter::subTransparent(1, {0, 1})});
    first.end();
    WexTestClient a(first.finish());
    ASSERT_EQ(a.load(config()), WEX_KEL_LOADED);
    WexWriter second;
    second.header({WexWriter::subScreen(8, 8, 8), WexWriter::subPalette(3, Bytes(6, 1))});
    second.end();
    WexTestClient b(second.finish());
    ASSERT_EQ(b.load(config()), WEX_KEL_LOADED);
    EXPECT_EQ(b.header()->info.paletteEntries, 0u);
    EXPECT_EQ(b.header()->info.transparentCount, 0u);
    EXPECT_EQ(b.header()->info.transparentEntries, nullptr);
}

// Entries 0 to 215 are a 6 x 6 x 6 cube in steps of 51, at index 36 * r + 6 * g + b. The levels 1,
// 2, 3 give index 36 + 12 + 3 = 51 and the colour 51, 102, 153. Entry 215 is white, and the grey
// ramp runs from black at 216 to white at 255.
TEST(WexHeader, DefaultPaletteIsTheCubeAndAGreyRamp) {
    const std::uint8_t* p = wex_default_palette();
    EXPECT_EQ(p[3 * 0], 0);
    EXPECT_EQ(p[3 * 215 + 0], 255);
    EXPECT_EQ(p[3 * 215 + 2], 255);
    EXPECT_EQ(p[3 * (36 * 1 + 6 * 2 + 3) + 0], 51);
    EXPECT_EQ(p[3 * (36 * 1 + 6 * 2 + 3) + 1], 102);
    EXPECT_EQ(p[3 * (36 * 1 + 6 * 2 + 3) + 2], 153);
    EXPECT_EQ(p[3 * 216], 0);
    EXPECT_EQ(p[3 * 255 + 1], 255);
}

// --- objects ----------------------------------------------------------------------------------------

struct ObjectCase {
    unsigned width, height, depth;
    test::RdhOptions options;
    unsigned levels = 256;
};

TEST(WexObjects, RdhObjectsDecodeToTheWritersImages) {
    std::vector<ObjectCase> cases;
    for (unsigned depth : {1u, 2u, 4u, 8u}) {
        cases.push_back({13, 7, depth, {}});             // rows not a whole number of bytes at 1, 2, 4
        // Width and height are single bytes in the stream, so 255 by 255 is the limit; at 8 bits
        // that is 65025 bytes of pixels.
        cases.push_back({255, 255, depth, {}, 3});       // the largest object
        // Stored blocks carry no Huffman codes and fixed blocks use the ones deflate defines, so
        // neither kind needs a shared-tables record. The other cases leave the choice of block to
        // zlib.
        cases.push_back({64, 40, depth, {.level = 0}});  // stored blocks
        cases.push_back({64, 40, depth, {.strategy = Z_FIXED}});  // fixed codes
        cases.push_back({1, 1, depth, {}});
    }
    // Data lengths below, at and above multiples of 1024, the stream ending at and before them.
    for (std::size_t target : {1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 3072u}) {
        const Bytes image = packedImage(40, 40, 8, 5, 12);
        const Bytes stream = test::cutEveryDynamicBlock(test::zlibCompress(image, {}))->stream;
        // The smallest target is 1023, so this keeps the unsigned subtraction for the padding
        // below from wrapping round to a huge length.
        ASSERT_LT(stream.size(), 1023u);
        cases.push_back({40, 40, 8, {.padding = Bytes(target - stream.size(), 0xee)}, 12});
    }
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.depth << " level "
                                        << c.options.level << " padding " << c.options.padding.size());
        const Bytes image = packedImage(c.width, c.height, c.depth, c.width * 31 + c.depth, c.levels);
        WexWriter w;
        // The screen is as large as it can be, so one header suits each object size; the depth is
        // the animation's and applies to the object's pixels too.
        writeHeader(w, 255, 255, static_cast<std::uint8_t>(c.depth));
        // The writer returns false when one set of shared tables cannot serve the whole image, and
        // then there would be no valid object to load.
        ASSERT_TRUE(w.objectRdh({.id = 3,
                                 .width = static_cast<std::uint8_t>(c.width),
                                 .height = static_cast<std::uint8_t>(c.height)},
                                image, c.options));
        w.end();
        WexTestClient client(w.finish());
        ASSERT_EQ(client.load(config()), WEX_KEL_LOADED);
        EXPECT_EQ(objectArea(client, image.size()), image);
        EXPECT_TRUE(client.guardsIntact());
    }
}

// Streams whose RDH data ends exactly where a 1024-byte piece ends.
TEST(WexObjects, RdhStreamEndingOnAPieceBoundaryDecodes) {
    int found = 0;
    for (unsigned height = 1; height <= 255 && found < 2; ++height) {
        // The compressed length cannot be chosen directly, so heights are tried in turn until two
        // streams have a suitable one. The height is also the seed, which gives each attempt
        // different pixels.
        const Bytes image = packedImage(100, height, 8, height, 20);
        const Bytes stream = test::cutEveryDynamicBlock(test::zlibCompress(image, {}))->stream;
        // Remainder 0 means that the stream fills its last piece exactly, and 1023 that it stops
        // one byte before the boundary. A length of 2048 or 2047 is kept, while 2049 is passed
        // over.
        if (stream.size() % 1024 != 0 && stream.size() % 1024 != 1023) continue;
        ++found;
        WexWriter w;
        writeHeader(w, 255, 255, 8);
        ASSERT_TRUE(w.objectRdh({.id = 1, .width = 100, .height = static_cast<std::uint8_t>(height)}, image));
        w.end();
        WexTestClient client(w.finish());
        ASSERT_EQ(client.load(config()), WEX_KEL_LOADED);
        EXPECT_EQ(objectArea(client, image.size()), image);
    }
    // If no height matched, the loop would have decoded nothing and the test would pass without
    // checking anything.
    EXPECT_GT(found, 0);
}

TEST(WexObjects, SharedTablesSwitchAndAreShared) {
    // Two objects with equal tables share one record; a third with other statistics brings its own.
    const Bytes a = packedImage(50, 30, 8, 1, 6);
    const Bytes c = packedImage(50, 30, 8, 2, 200);
    // Two dynamic blocks of equal content and so equal codes, split by a full flush.
    Bytes twice = packedImage(50, 15, 8, 3, 9);
    twice.insert(twice.end(), twice.begin(), twice.end());
    WexWriter w;
    writeHeader(w, 255, 255, 8);
    ASSERT_TRUE(w.objectRdh({.id = 1, .width = 50, .height = 30}, a));
    ASSERT_TRUE(w.objectRdh({.id = 2, .width = 50, .height = 30}, a));
    // The second object needs the codes that were written for the first, so the count stays at 1.
    // Object 3 and then object 4 each bring new statistics and raise it by one.
    EXPECT_EQ(w.tablesWritten(), 1u);
    ASSERT_TRUE(w.objectRdh({.id = 3, .width = 50, .height = 30}, c));
    EXPECT_EQ(w.tablesWritten(), 2u);
    ASSERT_TRUE(w.objectRdh({.id = 4, .width = 50, .height = 30}, twice, {.fullFlushAt = twice.size() / 2}));
    EXPECT_EQ(w.tablesWritten(), 3u);
    w.end();
    WexTestClient client(w.finish());
    ASSERT_EQ(client.load(config()), WEX_KEL_LOADED);
    // Each object's pixels must come out right although the codes change twice on the way, so a
    // decoder that kept the old tables would fail at the third or fourth object.
    Bytes expected = a;
    expected.insert(expected.end(), a.begin(), a.end());
    expected.insert(expected.end(), c.begin(), c.end());
    expected.insert(expected.end(), twice.begin(), twice.end());
    EXPECT_EQ(objectArea(client, expected.size()), expected);
}

TEST(WexObjects, WriterRefusesBlocksNeedingDifferentTables) {
    // The first 20000 bytes use 4 values and the next 20000 use up to 250. The flush at 20000 puts
    // them into separate blocks with different codes, and an object can rely on just one set of
    // shared tables, so the writer has to return false.
    Bytes mixed = packedImage(200, 100, 8, 4, 4);
    const Bytes other = packedImage(200, 100, 8, 5, 250);
    mixed.insert(mixed.end(), other.begin(), other.end());
    WexWriter w;
    EXPECT_FALSE(w.objectRdh({.id = 1, .width = 200, .height = 200}, mixed, {.fullFlushAt = 20000}));
}

// PNG objects come from libpng.
Bytes pngObject(unsigned width, unsigned height, unsigned pngDepth, unsigned colourType, const Bytes& values,
                bool extras) {
    // Three bytes for each colour the depth can address: a 4-bit image gets 3 * 16 = 48 bytes.
    const Bytes palette = colourType == 3 ? Bytes(3u << pngDepth, 0x40) : Bytes{};
    if (!extras) return test::pngWithLibpng(width, height, pngDepth, colourType, values, palette);
    // In PNG the meaning of tRNS depends on the colour type. For palette images these are the
    // alpha values of entries 0 and 1; for grey images the two bytes form one 16-bit sample, here
    // the value 1.
    const Bytes trns = colourType == 3 ? Bytes{0, 128} : Bytes{0, 1};
    return test::pngWithLibpng(width, height, pngDepth, colourType, values, palette, trns, 1u);
}

TEST(WexObjects, PngObjectsArePackedAtTheAnimationDepth) {
    struct Case {
        unsigned animationDepth, pngDepth, colourType;
        bool extras;
    };
    const Case cases[] = {{8, 8, 0, false}, {8, 8, 3, true},  {8, 8, 0, true},
                          {8, 4, 3, true},  {4, 4, 0, false}, {4, 2, 3, false},
                          {2, 2, 3, true},  {1, 1, 0, true},  {2, 1, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.animationDepth << " png " << c.pngDepth << " type " << c.colourType);
        // At 4, 2 and 1 bits a width of 37 ends its rows inside a byte: 37 * 4 = 148 bits, or 18.5
        // bytes.
        const unsigned width = 37, height = 11;
        const Bytes values = pixelValues(width * height, c.pngDepth, c.pngDepth * 7 + c.colourType);
        WexWriter w;
        writeHeader(w, 255, 255, static_cast<std::uint8_t>(c.animationDepth));
        // Coding 16 marks the data as a PNG, while 1 is the coding of RDH data. The PNG may be
        // shallower than the animation, but not deeper.
        w.objectData({.id = 9, .width = width, .height = height}, 16,
                     pngObject(width, height, c.pngDepth, c.colourType, values, c.extras));
        w.end();
        WexTestClient client(w.finish());
        ASSERT_EQ(client.load(config()), WEX_KEL_LOADED);
        // Samples and palette indices are repacked without scaling: a 1-bit value of 1 is still 1
        // in a 2-bit animation, not 3. Transparency and the other extras must leave these values
        // alone too.
        const Bytes expected = test::packPixels(values, width, height, c.animationDepth);
        EXPECT_EQ(objectArea(client, expected.size()), expected);
        EXPECT_TRUE(client.guardsIntact());
    }
}

// Shared tables, an RDH object, a PNG object (which decodes in the work buffer), then an RDH object
// that still needs the first codes.
TEST(WexObjects, TablesSurviveAPngObjectBetweenRdhObjects) {
    const Bytes a = packedImage(60, 20, 8, 11, 7);
    // The image is 8-bit grey in an 8-bit animation, so its values are already the bytes expected
    // in the object buffer.
    const Bytes values = pixelValues(30 * 30, 8, 12);
    WexWriter w;
    writeHeader(w, 255, 255, 8);
    ASSERT_TRUE(w.objectRdh({.id = 1, .width = 60, .height = 20}, a));
    w.objectData({.id = 2, .width = 30, .height = 30}, 16, pngObject(30, 30, 8, 0, values, false));
    ASSERT_TRUE(w.objectRdh({.id = 3, .width = 60, .height = 20}, a));
    // The count of 1 shows that object 3 brings no tables of its own. It decodes correctly only if
    // the loader still has the codes it read before the PNG object.
    EXPECT_EQ(w.tablesWritten(), 1u);
    w.end();
    WexTestClient client(w.finish());
    ASSERT_EQ(client.load(config()), WEX_KEL_LOADED);
    Bytes expected = a;
    expected.insert(expected.end(), values.begin(), values.end());
    expected.insert(expected.end(), a.begin(), a.end());
    EXPECT_EQ(objectArea(client, expected.size()), expected);
}

// --- failures ---------------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::function<Bytes()> stream;
    WexConfig config = WexConfig{32, 32, 8, nullptr, nullptr};
};

// Wraps the body in a valid 32 by 32 header and an end record, so that a refused load comes from
// what the body adds or from bytes the case changes afterwards.
Bytes simpleStream(const std::function<void(WexWriter&)>& body, std::uint8_t depth = 8) {
    WexWriter w;
    writeHeader(w, 32, 32, depth);
    body(w);
    w.end();
    return w.finish();
}

TEST(WexFailures, EveryRefusalEndsTheLoadWithFail) {
    const Bytes image = packedImage(20, 20, 8, 1, 9);
    const std::vector<FailureCase> cases = {
        {"magic",
         [] {
             Bytes s = simpleStream([](WexWriter&) {});
             // The finished stream is patched in place: byte 3 belongs to the magic, and byte 4,
             // changed in the next two cases, is the version.
             s[3] = 1;
             return s;
         }},
        {"version 3",
         [] {
             Bytes s = simpleStream([](WexWriter&) {});
             s[4] = 3;
             return s;
         }},
        {"version 0",
         [] {
             Bytes s = simpleStream([](WexWriter&) {});
             s[4] = 0;
             return s;
         }},
        {"depth above the maximum", [] { return simpleStream([](WexWriter&) {}, 8); },
         WexConfig{32, 32, 4, nullptr, nullptr}},
        {"palette over 768 bytes",
         [] {
             // 771 bytes are 257 colours, one more than the 256 that fit in 768 bytes.
             WexWriter w;
             w.header({WexWriter::subScreen(8, 8, 8), WexWriter::subPalette(1, Bytes(771, 1))});
             w.end();
             return w.finish();
         }},
        {"transparent entries over 40 bytes",
         [] {
             // 21 entries of two bytes each make 42 bytes, one entry more than the 20 that fit in
             // 40.
             WexWriter w;
             w.header({WexWriter::subScreen(8, 8, 8), WexWriter::subTransparent(21, Bytes(42, 1))});
             w.end();
             return w.finish();
         }},
        {"sub-record past its block",
         [] {
             WexWriter w;
             Bytes screen = WexWriter::subScreen(8, 8, 8);
             screen.resize(5);
             screen[1] = 3;
             w.header({screen});
             w.end();
             return w.finish();
         }},
        {"header block over 2048 bytes",
         [] {
             WexWriter w;
             // Each sub-record is small, but 20 of them with 110 data bytes come to at least 2200
             // bytes, so it is the size of the whole header block that goes over the limit.
             std::vector<Bytes> subs(20, WexWriter::subRecord(99, Bytes(110, 0)));
             w.header(subs);
             w.end();
             return w.finish();
         }},
        {"zero width",
         [&] {
             return simpleStream(
                 [&](WexWriter& w) { w.objectData({.width = 0, .height = 4}, 1, Bytes(20, 0)); });
         }},
        {"zero height",
         [&] {
             return simpleStream(
                 [&](WexWriter& w) { w.objectData({.width = 4, .height = 0}, 1, Bytes(20, 0)); });
         }},
        {"object beyond the object buffer",
         [&] {
             return simpleStream([&](WexWriter& w) {
                 const Bytes big = packedImage(255, 255, 8, 2, 2);
                 // Five objects of 255 * 255 = 65025 bytes would take 325125 bytes together. The
                 // running total has to be checked, since a single object of this size loads
                 // without trouble elsewhere.
                 for (std::uint8_t id = 0; id < 5; ++id)
                     w.objectRdh({.id = id, .width = 255, .height = 255}, big);
             });
         }},
        {"unknown coding",
         [&] {
             return simpleStream(
                 [&](WexWriter& w) { w.objectData({.width = 4, .height = 4}, 2, Bytes(20, 0)); });
         }},
        {"RDH stream giving fewer bytes than the image",
         [&] {
             // The image has 20 * 20 = 400 bytes but the record announces 420, so the stream ends
             // 20 bytes early. The next case announces 380, and the stream still has output left
             // when the object is full.
             return simpleStream(
                 [&](WexWriter& w) { w.objectRdh({.id = 1, .width = 20, .height = 21}, image); });
         }},
        {"RDH stream giving more bytes than the image",
         [&] {
             return simpleStream(
                 [&](WexWriter& w) { w.objectRdh({.id = 1, .width = 20, .height = 19}, image); });
         }},
        {"RDH dynamic block before any shared tables",
         [&] {
             return simpleStream([&](WexWriter& w) {
                 // The cut stream has its code definitions taken out, and no shared-tables record
                 // is written here. The two cases before this one used the same image with its
                 // tables, so codes left over from an earlier load must not be accepted.
                 const auto cut = test::cutEveryDynamicBlock(test::zlibCompress(image, {}));
                 w.objectData({.id = 1, .width = 20, .height = 20}, 1, cut->stream);
             });
         }},
        {"RDH with a preset dictionary flag",
         [&] {
             return simpleStream([&](WexWriter& w) {
                 Bytes zlib = test::zlibCompress(image, {.level = 0});
                 // Sets the dictionary bit 0x20 and renews the header check, which wants the first
                 // two bytes, read as one number, to be a multiple of 31. With a first byte of
                 // 0x78, 0x7820 leaves remainder 0, so 31 is added and the byte becomes 0x3f;
                 // 0x783f is 31 * 993. The load then has to fail because of the dictionary bit,
                 // not the check.
                 zlib[1] = 0x20 | static_cast<std::uint8_t>(31 - (zlib[0] * 256 + 0x20) % 31);
                 w.objectData({.id = 1, .width = 20, .height = 20}, 1, zlib);
             });
         }},
        {"RDH with a bad Adler-32",
         [&] {
             return simpleStream([&](WexWriter& w) {
                 Bytes zlib = test::zlibCompress(image, {.level = 0});
                 // The last four bytes of a zlib stream are the Adler-32 of the output. The pixels
                 // themselves are intact, so nothing but the comparison at the very end can reject
                 // this object.
                 zlib.back() ^= 1;
                 w.objectData({.id = 1, .width = 20, .height = 20}, 1, zlib);
             });
         }},
        {"bad shared-tables record",
         [] { return simpleStream([](WexWriter& w) {
                  w.sharedTables(Bytes{0xff, 0xff, 0xff, 0xff});
              }); }},
        {"short shared-tables record",
         [] { return simpleStream([](WexWriter& w) { w.sharedTables(Bytes{0x05}); }); }},
        {"shared-tables record over 2048 bytes",
         [] { return simpleStream([](WexWriter& w) { w.record(11, Bytes(2049, 0)); }); }},
        {"frame record over 2048 bytes",
         [] { return simpleStream([](WexWriter& w) { w.record(6, Bytes(2046, 0)); }); }},
        {"object payload over 2048 bytes",
         [] { return simpleStream([](WexWriter& w) { w.record(4, Bytes(2049, 1)); }); }},
        {"unknown record at the declared length",
         [] {
             WexWriter w;
             writeHeader(w, 32, 32, 8);
             const std::size_t at = w.record(0x55, {1, 2});
             w.end();
             return w.finish(static_cast<std::uint16_t>(at + 3));
         }},
        {"PNG object of another size",
         [] {
             return simpleStream([](WexWriter& w) {
                 w.objectData({.id = 1, .width = 10, .height = 10}, 16,
                              pngObject(10, 11, 8, 0, Bytes(110, 1), false));
             });
         }},
        {"PNG object in colour",
         [] {
             test::PngSpec spec;
             spec.width = 10;
             spec.height = 10;
             spec.colourType = 2;
             const Bytes png = test::writePng(spec);
             return simpleStream(
                 [&](WexWriter& w) { w.objectData({.id = 1, .width = 10, .height = 10}, 16, png); });
         }},
        {"PNG object deeper than the animation",
         [] {
             // The 4 at the end is the animation's depth, against 8 bits per sample in the PNG.
             // Its values would fit in 4 bits, but the refusal goes by the declared depth.
             return simpleStream(
                 [](WexWriter& w) {
                     w.objectData({.id = 1, .width = 10, .height = 10}, 16,
                                  pngObject(10, 10, 8, 0, Bytes(100, 1), false));
                 },
                 4);
         }},
        {"PNG requests past the data length",
         [] {
             return simpleStream([](WexWriter& w) {
                 const Bytes png = pngObject(10, 10, 8, 0, Bytes(100, 1), false);
                 // The 20 missing bytes are the 12-byte IEND chunk and the 8 bytes before it. The
                 // PNG decoder therefore asks for more than the object holds, and must not be
                 // given bytes of the record that follows.
                 w.objectData({.id = 1, .width = 10, .height = 10}, 16, Bytes(png.begin(), png.end() - 20));
             });
         }},
        {"corrupt PNG object",
         [] {
             return simpleStream([](WexWriter& w) {
                 Bytes png = pngObject(10, 10, 8, 0, Bytes(100, 1), false);
                 // The signature takes 8 bytes and IHDR 25, so the next chunk starts at byte 33
                 // with its length and has its type at 37 to 40. Byte 40 is the last letter of
                 // that type.
                 png[40] ^= 0xff;
                 w.objectData({.id = 1, .width = 10, .height = 10}, 16, png);
             });
         }},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        WexTestClient client(c.stream());
        EXPECT_EQ(client.load(c.config), WEX_KEL_FAIL);
        const std::vector<unsigned> kinds = client.kinds();
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), WEX_KEL_FAIL);
        // A refusal is reported once and as the last event, whichever layer noticed it, so a
        // client can clean up on the first final event it sees.
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), WEX_KEL_FAIL), 1);
        EXPECT_TRUE(client.guardsIntact());
        // The engine is idle again: a late continuation does nothing.
        const EngineResumePoint late = client.lastContinuation();
        // A load that is refused before it has asked for data may leave no continuation to call.
        if (late.continuation != nullptr) late.continuation(late.runId);
        EXPECT_EQ(client.kinds().size(), kinds.size());
    }
}

TEST(WexFailures, RdhDataShorterThanItsStreamFails) {
    const Bytes image = packedImage(20, 20, 8, 1, 9);
    const auto cut = test::cutEveryDynamicBlock(test::zlibCompress(image, {}));
    // Dropping 1 or 4 bytes removes just part or all of the 4-byte Adler-32, when the pixels are
    // already complete; dropping 10 also takes 6 bytes of the compressed data. Each must end in a
    // failure rather than in a wait for more input.
    for (std::size_t drop : {1u, 4u, 10u}) {
        WexWriter w;
        writeHeader(w, 32, 32, 8);
        // The tables and the stream are written by hand because objectRdh builds the object data
        // itself and leaves no place to shorten it.
        w.sharedTables(cut->definitions.at(0));
        w.objectData({.id = 1, .width = 20, .height = 20}, 1,
                     Bytes(cut->stream.begin(), cut->stream.end() - static_cast<std::ptrdiff_t>(drop)));
        w.end();
        WexTestClient client(w.finish());
        EXPECT_EQ(client.load(config()), WEX_KEL_FAIL) << drop;
    }
}

// --- set-up, lifecycle and rendering ----------------------------------------------------------------

TEST(WexSetup, WorkBufferSizeIsComparedWhole) {
    std::vector<std::uint8_t> work(0x40000);
    // The size must be compared in full width: the low 16 bits of 0x40000 are zero, so a shortened
    // value would look like an empty buffer. The smallest size accepted is 0x8000, and one byte
    // less is refused.
    EXPECT_EQ(wex_set_work_buffer(work.data(), 0x40000), 1);
    EXPECT_EQ(wex_set_work_buffer(work.data(), 0x8000), 1);
    EXPECT_EQ(wex_set_work_buffer(work.data(), 0x7fff), 0);
    EXPECT_EQ(wex_set_work_buffer(nullptr, 0x8000), 0);

    const Bytes stream = simpleStream([](WexWriter&) {});
    WexTestClient big(stream);
    EXPECT_EQ(big.load(config(), test::kWexObjectBufferSize, 0x40000), WEX_KEL_LOADED);
    WexTestClient small(stream);
    EXPECT_EQ(small.load(config(), test::kWexObjectBufferSize, 0x1000), WEX_KEL_FAIL);
    // FAIL is the single event, so the refusal comes before the engine has asked for any stream
    // data.
    EXPECT_EQ(small.kinds(), (std::vector<unsigned>{WEX_KEL_FAIL}));
}

TEST(WexLifecycle, StopDuringALoadAbortsAndNothingFollows) {
    const Bytes image = packedImage(200, 100, 8, 3, 30);
    WexWriter w;
    writeHeader(w, 255, 255, 8);
    ASSERT_TRUE(w.objectRdh({.id = 1, .width = 200, .height = 100}, image));
    w.objectData({.id = 2, .width = 30, .height = 30}, 16, pngObject(30, 30, 8, 0, Bytes(900, 5), false));
    w.end();
    const Bytes stream = w.finish();
    WexTestClient whole(stream);
    ASSERT_EQ(whole.load(config()), WEX_KEL_LOADED);
    // The number of events in an undisturbed load tells the loop below how far it can go. Stopping
    // after 1, 4, 7 and so on steps reaches the header, the RDH object and the PNG object, which
    // has a decoder of its own.
    const std::size_t steps = whole.kinds().size();
    for (std::size_t stopAfter = 1; stopAfter + 1 < steps; stopAfter += 3) {
        SCOPED_TRACE(stopAfter);
        std::vector<std::uint8_t> objects(test::kWexObjectBufferSize), work(test::kWexWorkBufferSize);
        // start() is used here instead of load(), so the test sets up the engine itself, and its
        // buffers have to outlive the run.
        wex_engine_init(config(), objects.data(), objects.size(), work.data(), work.size());
        WexTestClient client(stream);
        client.start();
        client.pumpSteps(static_cast<int>(stopAfter));
        // A run that has already ended has nothing left to stop and would not report an abort.
        if (client.finalKind()) continue;
        wex_engine_stop();
        const EngineResumePoint next = client.lastContinuation();
        // The engine is waiting for data when it is stopped. Running the pending continuation must
        // then end the run with ABORT instead of carrying on with the load.
        next.continuation(next.runId);
        EXPECT_EQ(client.finalKind(), WEX_KEL_ABORT);
        const std::size_t count = client.kinds().size();
        EXPECT_EQ(client.kinds().back(), WEX_KEL_ABORT);
        // The same run id is used a second time after the run has ended, and must produce no
        // further event.
        next.continuation(next.runId);
        EXPECT_EQ(client.kinds().size(), count);
    }
}

TEST(WexLifecycle, NewDecodeSupersedesTheOldAndStaleIdsDoNothing) {
    const Bytes image = packedImage(100, 100, 8, 3, 30);
    WexWriter w;
    writeHeader(w, 255, 255, 8);
    ASSERT_TRUE(w.objectRdh({.id = 1, .width = 100, .height = 100}, image));
    w.end();
    const Bytes stream = w.finish();
    std::vector<std::uint8_t> objects(test::kWexObjectBufferSize), work(test::kWexWorkBufferSize);
    wex_engine_init(config(), objects.data(), objects.size(), work.data(), work.size());
    WexTestClient first(stream);
    first.start();
    first.pumpSteps(3);
    // Kept from before the second decode starts, so it carries the run id of the first one.
    const EngineResumePoint stale = first.lastContinuation();
    WexTestClient second(stream);
    second.start();
    // The old client gets its ABORT from the start of the new decode; its own continuation has not
    // been called by then.
    EXPECT_EQ(first.finalKind(), WEX_KEL_ABORT);
    const std::size_t before = first.kinds().size();
    stale.continuation(stale.runId);
    EXPECT_EQ(first.kinds().size(), before);
    // The stale call above must not have advanced or ended the new run either, which still has to
    // load completely.
    EXPECT_TRUE(second.pump());
    EXPECT_EQ(second.finalKind(), WEX_KEL_LOADED);
    EXPECT_EQ(Bytes(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(image.size())), image);
}

TEST(WexRender, FramesCarryTheirInfoAndOnlyTheLastIsFlagged) {
    WexWriter w;
    w.header({WexWriter::subScreen(13, 5, 2), WexWriter::subFrames(3), WexWriter::subDelays(0, {7, 8, 9})});
    // The first argument is the colour that fills the frame before its commands run. At 2 bits per
    // pixel, colour 1 repeated is 01010101, or 0x55, and colour 2 is 0xaa, which the invert
    // command turns into 0x55.
    w.frame(1, {});
    w.frame(2, {WexWriter::invertCommand()});
    // Columns 2 to 5 from row 1 on keep colour 0, and pixels outside get colour 3. The first pixel
    // sits in the high bits, so row 1 starts 11 11 00 00, which is 0xf0, and goes on 00 00 11 11,
    // which is 0x0f. Column 5 still counts as inside.
    w.frame(0, {WexWriter::fillOutsideCommand(2, 1, 5, 3, 3)});
    w.end();
    WexTestClient client(w.finish());
    ASSERT_EQ(client.load(config(13, 5)), WEX_KEL_LOADED);
    const std::uint32_t rowBytes = 4;  // 13 pixels of 2 bits, rounded up
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The 8 bytes after the frame keep the value 0x77 unless the renderer writes too far.
        Bytes frame(rowBytes * 5 + 8, 0x77);
        ASSERT_EQ(client.render(i, frame.data()), WEX_KEL_FRAME) << i;
        const WexFrameInfo info = client.frames().back();
        EXPECT_EQ(info.frameSize, rowBytes * 5);
        EXPECT_EQ(info.delay, 7 + i);
        EXPECT_EQ(info.lastFrame, i == 2 ? 1u : 0u);
        EXPECT_EQ(frame[rowBytes * 5], 0x77) << "written past the frame";
        if (i == 0) {
            EXPECT_EQ(frame[0], 0x55);
        }
        if (i == 1) {
            EXPECT_EQ(frame[0], 0x55);  // colour 2 (AA) inverted
        }
        if (i == 2) {
            EXPECT_EQ(frame[0], 0xff);             // row 0 outside
            EXPECT_EQ(frame[rowBytes + 0], 0xf0);  // row 1: x 0, 1 outside, 2, 3 inside
            EXPECT_EQ(frame[rowBytes + 1], 0x0f);  // x 4, 5 inside, 6, 7 outside
        }
    }
    Bytes frame(64);
    // Indices count from 0, so with three frames index 3 is the first one out of range.
    EXPECT_EQ(client.render(3, frame.data()), WEX_KEL_FAIL);
}

TEST(WexRender, FrameIndexBeyondTheHeldRecordsFails) {
    WexWriter w;
    w.header({WexWriter::subScreen(8, 8, 8), WexWriter::subFrames(200)});
    // One record more than the 128 that are held. The surplus one does not fail the load; it just
    // cannot be rendered.
    for (int i = 0; i < 129; ++i) w.frame(static_cast<std::uint8_t>(i), {});
    w.end();
    const Bytes stream = w.finish();
    WexTestClient client(stream);
    ASSERT_EQ(client.load(config(8, 8)), WEX_KEL_LOADED);
    Bytes frame(64);
    ASSERT_EQ(client.render(127, frame.data()), WEX_KEL_FRAME);
    // Each record fills its frame with its own number, so the byte 127 proves that the right
    // record was drawn. It is also the last frame, although the header asked for 200.
    EXPECT_EQ(frame[0], 127);
    EXPECT_EQ(client.frames().back().lastFrame, 1u);
    EXPECT_EQ(client.render(128, frame.data()), WEX_KEL_FAIL);
}

TEST(WexRender, PlaceObjectWithABadIdFailsTheFrame) {
    WexWriter w;
    w.header({WexWriter::subScreen(8, 8, 8), WexWriter::subFrames(1)});
    w.frame(0, {WexWriter::placeCommand({.id = 0x80})});
    w.end();
    WexTestClient client(w.finish());
    // The load succeeds in spite of the bad id, since the command is judged when the frame is
    // rendered.
    ASSERT_EQ(client.load(config(8, 8)), WEX_KEL_LOADED);
    Bytes frame(64);
    EXPECT_EQ(client.render(0, frame.data()), WEX_KEL_FAIL);
}

TEST(WexRender, UnsupportedDepthOrNoRoomForScratchPlanesFails) {
    WexWriter deep;
    deep.header({WexWriter::subScreen(8, 8, 3), WexWriter::subFrames(1)});
    deep.frame(0, {});
    deep.end();
    WexTestClient three(deep.finish());
    // A depth of 3 is below the configured maximum of 8, so the loader lets it through and it is
    // the renderer that refuses it.
    ASSERT_EQ(three.load(config(8, 8)), WEX_KEL_LOADED);
    Bytes frame(64);
    EXPECT_EQ(three.render(0, frame.data()), WEX_KEL_FAIL);

    WexWriter one;
    one.header({WexWriter::subScreen(255, 255, 1), WexWriter::subFrames(1)});
    one.frame(0, {});
    one.end();
    WexTestClient tight(one.finish());
    // A row of 255 one-bit pixels takes 32 bytes, so a plane is 32 * 255 = 8160 bytes. The scratch
    // planes come out of the object buffer: room for one is too little here, while the roomy
    // client below has space for two and renders.
    ASSERT_EQ(tight.load(config(255, 255, 8), 255 * 32), WEX_KEL_LOADED);
    Bytes big(32 * 255);
    EXPECT_EQ(tight.render(0, big.data()), WEX_KEL_FAIL);
    WexTestClient roomy(one.finish());
    ASSERT_EQ(roomy.load(config(255, 255, 8), 2 * 32 * 255 + 8), WEX_KEL_LOADED);
    EXPECT_EQ(roomy.render(0, big.data()), WEX_KEL_FRAME);
    EXPECT_TRUE(roomy.guardsIntact());

    // 4 bits with a clip rectangle draws through plane A, which needs its room as well.
    WexWriter four;
    four.header({WexWriter::subScreen(100, 100, 4), WexWriter::subFrames(1)});
    four.frame(0, {});
    four.end();
    Bytes frame4(50 * 100);
    WexTestClient tight4(four.finish());
    // A row of 100 four-bit pixels takes 50 bytes, so the plane needs 5000. The load itself works
    // with 4999 because the stream has no objects; rendering fails with that size and succeeds
    // with exactly 5000.
    ASSERT_EQ(tight4.load(config(100, 100, 8), 50 * 100 - 1), WEX_KEL_LOADED);
    EXPECT_EQ(tight4.render(0, frame4.data()), WEX_KEL_FAIL);
    WexTestClient exact4(four.finish());
    ASSERT_EQ(exact4.load(config(100, 100, 8), 50 * 100), WEX_KEL_LOADED);
    EXPECT_EQ(exact4.render(0, frame4.data()), WEX_KEL_FRAME);
}

// --- RDH decoder directly -----------------------------------------------------------------------------

TEST(WexInflate, ZlibStreamsDecodeInPieces) {
    const Bytes image = packedImage(100, 50, 8, 8, 40);
    // Fixed codes keep this independent of any shared tables, which are not set up in this test.
    const Bytes zlib = test::zlibCompress(image, {.strategy = Z_FIXED});
    Bytes out(image.size());
    WexInflateStream stream;
    stream.nextOut = out.data();
    stream.availOut = static_cast<std::uint32_t>(out.size());
    int result = 1;
    // The input arrives 7 bytes at a time, so codes are split across calls and the stream object
    // has to keep its position between them. A result of 1 asks for more input, and 0 means that
    // the end was reached and the check value matched.
    for (std::size_t at = 0; at < zlib.size() && result == 1; at += 7) {
        stream.nextIn = zlib.data() + at;
        stream.availIn = static_cast<std::uint32_t>(std::min<std::size_t>(7, zlib.size() - at));
        result = wex_inflate(stream);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(out, image);
    // The count runs over all the pieces and includes the zlib header and trailer.
    EXPECT_EQ(stream.totalIn, zlib.size());
    // A call after the end is an error of its own, -4, and is not taken as another successful end.
    // A table record that is cut short gives -1.
    EXPECT_EQ(wex_inflate(stream), -4);
    EXPECT_EQ(wex_inflate_tables(Bytes{0x05}.data(), 1), -1);
}

}  // namespace
}  // namespace kel::animengines
