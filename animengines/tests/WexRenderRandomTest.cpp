/*
 * Draws random scenes with the engine and with the reference renderer and requires identical
 * bytes. makeScene turns a seed into one scene in two forms, a complete stream for the engine and
 * a payload with unpacked objects for the reference. compareWithTheReference renders both, checks
 * that they agree on success or failure, looks at the guard bytes around the frame and then
 * compares the pixels. The two tests run it over mixed depths and over 1-bit frames, and the first
 * also checks that the scenes reached every drawing routine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "WexReferenceRenderer.h"
#include "WexTestClient.h"
#include "WexWriter.h"
#include "animengines/WexRenderStats.h"
#include "testsupport/Sampled.h"

namespace kel::animengines {
namespace {

using test::Bytes;

// The stream is the engine's input, payload and objects are the reference's. Both must describe
// the same scene, so anything added to one has to be added to the other.
struct RandomScene {
    unsigned width, height, depth;
    Bytes payload;  // background, count, commands
    std::array<test::ReferenceObject, 128> objects;
    Bytes stream;
};

// One time in four a value from 1 to 255, otherwise from 1 to small. It is never 0 and, with the
// limits used here, fits the one-byte size fields.
unsigned smallOrLarge(std::mt19937& r, unsigned small) {
    return r() % 4 == 0 ? 1 + r() % 255 : 1 + r() % small;
}

// Random pixels, or an outline (rectangle or ring) that the interior mask has something to fill.
Bytes objectValues(std::mt19937& r, unsigned w, unsigned h, unsigned depth) {
    Bytes values(std::size_t{w} * h, 0);
    const unsigned limit = 1u << depth;
    const unsigned kind = r() % 3;
    // Never 0, so an outline always differs from its empty inside; at depth 1 the ink can only be
    // 1.
    const unsigned ink = 1 + r() % (limit - 1);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            unsigned v = 0;
            if (kind == 0) {
                v = r() % limit;
            } else if (kind == 1) {
                v = (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? ink : 0;
            } else {
                // Pixel centres are scaled to -0.5..0.5 on each axis, so the ring fills the object
                // as an ellipse with radii from 0.4 to 0.5. Very small objects miss it altogether:
                // at 2 x 2 every d is 0.125 and the image stays 0.
                const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
                const double d = dx * dx + dy * dy;
                v = d < 0.25 && d > 0.16 ? ink : 0;
            }
            values[std::size_t{y} * w + x] = static_cast<std::uint8_t>(v);
        }
    }
    return values;
}

// A scene at a random depth, or at `depth` when it is not 0.
RandomScene makeScene(std::uint32_t seed, unsigned depth = 0) {
    std::mt19937 r(seed);
    RandomScene s;
    static constexpr unsigned kDepths[4] = {1, 2, 4, 8};
    s.depth = kDepths[r() % 4];
    // The random depth is drawn even when it is overridden, so a seed gives the same frame size
    // either way.
    if (depth != 0) s.depth = depth;
    s.width = smallOrLarge(r, 64);
    s.height = smallOrLarge(r, 64);
    test::WexWriter w;
    w.header(
        {test::WexWriter::subScreen(static_cast<std::uint8_t>(s.width), static_cast<std::uint8_t>(s.height),
                                    static_cast<std::uint8_t>(s.depth)),
         test::WexWriter::subFrames(1)});
    std::vector<std::uint8_t> ids;
    std::size_t used = 0;
    const unsigned objectCount = 1 + r() % 4;
    for (unsigned i = 0; i < objectCount; ++i) {
        const auto id = static_cast<std::uint8_t>(r() % 128);
        const unsigned ow = smallOrLarge(r, 40), oh = smallOrLarge(r, 40);
        const std::size_t bytes = (std::size_t{ow} * s.depth + 7) / 8 * oh;
        // Caps the image bytes of all objects together at 0x28000, counting also those whose id is
        // used again later. An object over the cap is skipped, but a smaller one after it may
        // still fit.
        if (used + bytes > 0x28000) continue;
        used += bytes;
        const Bytes image = test::packPixels(objectValues(r, ow, oh, s.depth), ow, oh, s.depth);
        const auto key = static_cast<std::uint8_t>(r() % (1u << s.depth));
        const test::WexObjectSpec spec{.id = id,
                                       .width = static_cast<std::uint8_t>(ow),
                                       .height = static_cast<std::uint8_t>(oh),
                                       .keyColour = key};
        if (!w.objectRdh(spec, image, {.level = 1})) continue;
        // Recorded only after the writer took the object, or the reference would draw something
        // the stream lacks. A repeated id replaces the earlier object here.
        s.objects[id] = test::ReferenceObject{true, ow, oh, key, image};
        ids.push_back(id);
    }
    std::vector<Bytes> commands;
    const unsigned commandCount = 1 + r() % 5;
    for (unsigned i = 0; i < commandCount; ++i) {
        // One command in ten inverts, one in ten fills outside a rectangle and the rest place an
        // object.
        const unsigned pick = r() % 10;
        if (pick == 0) {
            commands.push_back(test::WexWriter::invertCommand());
            continue;
        }
        if (pick == 1) {
            commands.push_back(test::WexWriter::fillOutsideCommand(
                static_cast<std::uint8_t>(r() % 256), static_cast<std::uint8_t>(r() % 256),
                static_cast<std::uint8_t>(r() % 256), static_cast<std::uint8_t>(r() % 256),
                static_cast<std::uint8_t>(r() % 256)));
            continue;
        }
        test::PlaceSpec p;
        // Mostly an id that has an object. One time in eight, or when no object was stored, it is
        // any id from 0 to 127, which may name an empty slot.
        p.id = ids.empty() || r() % 8 == 0 ? static_cast<std::uint8_t>(r() % 128) : ids[r() % ids.size()];
        p.x = static_cast<int>(r() % 511) - 255;
        p.y = static_cast<int>(r() % 511) - 255;
        if (r() % 5 != 0) {  // near the frame most of the time
            p.x = static_cast<int>(r() % (s.width + 20)) - 10;
            p.y = static_cast<int>(r() % (s.height + 20)) - 10;
        }
        p.mirrorH = r() % 2;
        p.mirrorV = r() % 2;
        // Favours modes 0 to 3, which the reference tells apart at low depths, while a third of
        // the draws also reach 4 to 15.
        p.transparency = static_cast<std::uint8_t>(r() % 3 == 0 ? r() % 16 : r() % 4);
        // Mode 3 and factor 0 are drawn on purpose along with the ordinary values; the reference
        // treats them as no scaling and as 256.
        p.scaleModeH = static_cast<std::uint8_t>(r() % 4);
        p.scaleModeV = static_cast<std::uint8_t>(r() % 4);
        p.factorH = static_cast<std::uint8_t>(r() % 256);
        p.factorV = static_cast<std::uint8_t>(r() % 256);
        if (r() % 2) p.rotation = static_cast<std::uint8_t>(r() % 256);
        if (r() % 3 == 0) {
            p.clip = std::array<std::uint8_t, 4>{
                static_cast<std::uint8_t>(r() % 256), static_cast<std::uint8_t>(r() % 256),
                static_cast<std::uint8_t>(r() % 256), static_cast<std::uint8_t>(r() % 256)};
            // Half of the clips have their corners put in order. The others stay as drawn and may
            // be inverted, which covers the case of an empty drawing rectangle.
            if (r() % 2) {  // mostly a sensible rectangle
                auto& c = *p.clip;
                if (c[0] > c[2]) std::swap(c[0], c[2]);
                if (c[1] > c[3]) std::swap(c[1], c[3]);
            }
        }
        commands.push_back(test::WexWriter::placeCommand(p));
    }
    const auto background = static_cast<std::uint8_t>(r() % 256);
    w.frame(background, commands);
    w.end();
    // Must match what the frame call above puts in the stream: background, command count, then the
    // commands in the same order. At most five commands are made, so the count fits its byte.
    s.payload = {background, static_cast<std::uint8_t>(commands.size())};
    for (const Bytes& c : commands) s.payload.insert(s.payload.end(), c.begin(), c.end());
    s.stream = w.finish();
    return s;
}

// A frame as rows of hexadecimal bytes.
std::string hexRows(const Bytes& frame, unsigned width, unsigned depth) {
    const std::size_t rowBytes = (std::size_t{width} * depth + 7) / 8;
    std::string out;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        out += "0123456789abcdef"[frame[i] >> 4];
        out += "0123456789abcdef"[frame[i] & 15];
        if ((i + 1) % rowBytes == 0) out += '\n';
    }
    return out;
}

// Cuts the frame out of the guarded buffer by skipping the 16 guard bytes in front and leaving off
// those behind.
Bytes got(const Bytes& frame, std::size_t bytes) {
    return Bytes(frame.begin() + 16, frame.begin() + 16 + static_cast<std::ptrdiff_t>(bytes));
}

// Sanitizer and unoptimised builds draw every fourth scene (which still choose every routine and
// draw as often); the normal build draws them all.
constexpr std::uint32_t kSceneShare = testsupport::kSampled ? 4 : 1;

// drawn counts frames whose bytes are not all equal, and failed counts scenes the reference
// refused. A flat frame that rendered correctly is in neither.
struct Compared {
    int drawn = 0, failed = 0;
};

// The engine's renderer against the plain reference over random scenes: frames byte-identical,
// nothing written around the frame or the object buffer.
Compared compareWithTheReference(std::uint32_t base, std::uint32_t scenes, unsigned depth) {
    Compared out;
    int mismatches = 0;
    int& drawn = out.drawn;
    int& failed = out.failed;
    for (std::uint32_t i = 0; i < scenes && mismatches < 3; ++i) {
        // With a share of 4 the seeds are every fourth one of the full run, so a scene that fails
        // in a sampled build is also part of the normal one.
        const std::uint32_t seed = base + i * kSceneShare;
        const RandomScene s = makeScene(seed, depth);
        test::WexTestClient client(s.stream);
        EXPECT_EQ(client.load(WexConfig{static_cast<std::int32_t>(s.width),
                                        static_cast<std::int32_t>(s.height), 8, nullptr, nullptr}),
                  WEX_KEL_LOADED)
            << "seed " << seed;
        // HasFailure looks at the whole running test, so a mismatch reported for an earlier scene
        // ends the run here as well.
        if (::testing::Test::HasFailure()) return out;
        test::ReferenceFrame expected{s.width, s.height, s.depth, {}};
        const bool ok = test::referenceRender(expected, s.payload, s.objects);
        // The reference sizes its pixels before it reads any command, so this length is right even
        // for a scene that fails.
        const std::size_t bytes = expected.pixels.size();
        // 16 guard bytes of 0xc3 lie on each side of the frame, and the engine is given the
        // address just after the first 16. They are checked before the result is looked at, so
        // they must hold for failed scenes too.
        Bytes frame(bytes + 32, 0xc3);
        const auto kind = client.render(0, frame.data() + 16);
        EXPECT_EQ(kind, ok ? WEX_KEL_FRAME : WEX_KEL_FAIL) << "seed " << seed;
        for (std::size_t g = 0; g < 16; ++g) {
            EXPECT_EQ(frame[g], 0xc3) << "seed " << seed;
            EXPECT_EQ(frame[16 + bytes + g], 0xc3) << "seed " << seed;
        }
        EXPECT_TRUE(client.guardsIntact()) << "seed " << seed;
        if (::testing::Test::HasFailure()) return out;
        if (!ok) {
            ++failed;
            continue;
        }
        const Bytes rendered = got(frame, bytes);
        // A frame of one repeated byte could come from the background alone, so it does not count
        // as drawn.
        if (std::any_of(rendered.begin(), rendered.end(), [&](std::uint8_t b) { return b != rendered[0]; })) {
            ++drawn;
        }
        if (rendered != expected.pixels) {
            ++mismatches;
            ADD_FAILURE() << "seed " << seed << ": " << s.width << "x" << s.height << " at " << s.depth
                          << " bits differs from the reference\nengine:\n"
                          << hexRows(rendered, s.width, s.depth) << "reference:\n"
                          << hexRows(expected.pixels, s.width, s.depth);
        }
    }
    return out;
}

TEST(WexRenderRandom, EngineMatchesTheReference) {
    constexpr std::uint32_t kScenes = 2000 / kSceneShare;
    std::uint64_t before[static_cast<unsigned>(WexRoutine::Count)];
    for (unsigned r = 0; r < static_cast<unsigned>(WexRoutine::Count); ++r) {
        // The counts are compared with this snapshot and not with zero, so routines chosen before
        // this test do not satisfy the check.
        before[r] = wex_routine_count(static_cast<WexRoutine>(r));
    }
    const auto [drawn, failed] = compareWithTheReference(20261214, kScenes, 0);
    // Every drawing routine was chosen at least once.
    for (unsigned r = 0; r < static_cast<unsigned>(WexRoutine::Count); ++r) {
        EXPECT_GT(wex_routine_count(static_cast<WexRoutine>(r)), before[r])
            << "routine " << r << " never chosen";
    }
    // Most scenes draw something, and a few fail on a short or bad command.
    EXPECT_GT(drawn, static_cast<int>(kScenes) * 4 / 10);
    std::printf("random scenes: %d drawn, %d failed\n", drawn, failed);
}

// 1-bit frames alone, where outlines and rotated objects are taken a byte at a time.
TEST(WexRenderRandom, OneBitFramesMatchTheReference) {
    constexpr std::uint32_t kScenes = 1500 / kSceneShare;
    const auto [drawn, failed] = compareWithTheReference(20261217, kScenes, 1);
    // The limit follows the number of scenes: 600 of 1500 in the normal build, 150 of 375 in a
    // sampled one. It keeps the comparison from passing on nothing but flat frames.
    EXPECT_GT(drawn, static_cast<int>(kScenes) * 4 / 10);
    std::printf("1-bit scenes: %d drawn, %d failed\n", drawn, failed);
}

}  // namespace
}  // namespace kel::animengines
