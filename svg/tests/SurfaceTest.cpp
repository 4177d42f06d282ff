// The frame surface, the renderer's setters and the frame binding of the context.

#include <gtest/gtest.h>

#include <vector>

#include "DrawFixture.h"
#include "SvgContext.h"
#include "SvgEngineStart.h"

namespace kel::svg::surface_test {
namespace {

using test::DrawFixture;

// Exercises the pixel surface, the renderer's setters and the message that gives a context its
// frame, by reading back pixels and fields after each call. The drawing tests use a fixture that
// owns surface and renderer; the others lay an arena over a local vector, which has to outlive
// whatever was created in it. Rectangles and clips are inclusive at both ends, and geometry passed
// to the renderer is 16.16 fixed point, while the clip it gives back is in whole pixels.
TEST(SvgSurface, StridesRoundUpToFourBytes) {
    std::vector<std::uint64_t> block(1 << 14);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    SvgSurface* four = svgSurfaceCreate(arena, 3, 2, 4, false);
    SvgSurface* three = svgSurfaceCreate(arena, 3, 2, 3, false);
    ASSERT_NE(four, nullptr);
    ASSERT_NE(three, nullptr);
    // Three pixels of 4 bytes fill 12 bytes exactly; three of 3 bytes need 9, which rounds up to
    // 12.
    EXPECT_EQ(four->stride, 12);
    EXPECT_EQ(three->stride, 12);
    // The size is the stride times the height, 12 * 2, so it counts the padding of a row too.
    EXPECT_EQ(four->size, 24);
    EXPECT_EQ(svgSurfaceCreate(arena, 0, 2, 4, false), nullptr);
    // With the last argument true the surface comes without pixel memory, and its pixel pointer
    // stays null until a buffer is bound.
    SvgSurface* external = svgSurfaceCreate(arena, 3, 2, 4, true);
    EXPECT_EQ(external->pixels, nullptr);
    svgSurfaceFillRect(external, 0, 0, 2, 1);  // no pixels: nothing happens
    svgSurfaceDestroy(arena, four);
    svgSurfaceDestroy(arena, three);
    svgSurfaceDestroy(arena, external);
}

TEST(SvgSurface, FillsClampAndSwapTheirCorners) {
    DrawFixture draw(6, 5);
    draw.surface->fillColour = 0x00112233u;
    // Left 100 and right 4 change places and clamp to columns 4 to 5; top 3 and bottom -7 become
    // rows 0 to 3. Eight pixels change, and the rest keep the fixture's opaque black.
    svgSurfaceFillRect(draw.surface, 100, 3, 4, -7);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(draw.pixel(x, y), (x >= 4 && y <= 3) ? 0xFF112233u : 0xFF000000u) << x << "," << y;
    // With keepAlpha off the fill above forced the top byte to FF; with it on the colour is stored
    // as given, here with alpha 0.
    draw.surface->format.keepAlpha = 1;
    svgSurfaceClear(draw.surface);
    EXPECT_EQ(draw.pixel(0, 4), 0x00112233u);
    struct Call {
        std::int32_t l, t, r, b;
    } call{};
    // The hook gets the rectangle after its corners are ordered and clamped: -3,9,2,1 arrives as
    // 0,1,2,4 on this 6 by 5 surface.
    draw.surface->fillHook = [](void* user, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
        *static_cast<Call*>(user) = Call{l, t, r, b};
    };
    draw.surface->fillUser = &call;
    svgSurfaceFillRect(draw.surface, -3, 9, 2, 1);
    EXPECT_EQ(call.l, 0);
    EXPECT_EQ(call.t, 1);
    EXPECT_EQ(call.r, 2);
    EXPECT_EQ(call.b, 4);
}

TEST(SvgSurface, FillsMatchAPlainPixelLoop) {
    // Colours of four equal bytes take memset, the others word stores: both against one pixel
    // at a time, for whole frames, partial rows and single pixels.
    struct Rect {
        std::int32_t x0, y0, x1, y1;
    };
    // On a 71 by 10 surface: the whole frame, full rows 3 to 5, everything but column 0, an inner
    // block, the last pixel and a single inner one.
    const Rect rects[] = {{0, 0, 70, 9}, {0, 3, 70, 5},  {1, 0, 70, 9},
                          {5, 2, 66, 8}, {69, 9, 70, 9}, {3, 3, 3, 3}};
    const std::uint32_t colours[] = {0xFFFFFFFFu, 0x00000000u, 0x80808080u, 0xFF000000u, 0x12345678u};
    // The flag also decides which colours have four equal bytes: without keepAlpha 0x80808080 is
    // stored as 0xFF808080, so its bytes differ.
    for (std::uint8_t keepAlpha : {0, 1}) {
        for (const Rect& r : rects) {
            for (std::uint32_t colour : colours) {
                DrawFixture draw(71, 10);
                draw.surface->format.keepAlpha = keepAlpha;
                std::vector<std::uint32_t> expected;
                for (std::int32_t y = 0; y < 10; ++y) {
                    for (std::int32_t x = 0; x < 71; ++x) {
                        // The pattern gives each pixel of the frame a different value, so a store
                        // that strays outside the rectangle shows up.
                        draw.pixel(x, y) = static_cast<std::uint32_t>(x * 977 + y * 131);
                        bool inside = x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
                        expected.push_back(inside ? (keepAlpha ? colour : colour | 0xFF000000u)
                                                  : draw.pixel(x, y));
                    }
                }
                draw.surface->fillColour = colour;
                svgSurfaceFillRect(draw.surface, r.x0, r.y0, r.x1, r.y1);
                std::vector<std::uint32_t> pixels;
                for (std::int32_t y = 0; y < 10; ++y)
                    for (std::int32_t x = 0; x < 71; ++x) pixels.push_back(draw.pixel(x, y));
                ASSERT_EQ(pixels, expected)
                    << std::hex << colour << std::dec << " keepAlpha " << int{keepAlpha} << " rect " << r.x0
                    << "," << r.y0 << "-" << r.x1 << "," << r.y1;
            }
        }
    }
}

TEST(SvgSurface, ScrollsWithoutOverwritingItsSource) {
    DrawFixture draw(4, 4);
    // Pixel (x, y) holds y * 4 + x, so a value tells which place it came from.
    auto fill = [&] {
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 4; ++x) draw.pixel(x, y) = static_cast<std::uint32_t>(y * 4 + x);
    };
    fill();
    svgSurfaceScroll(draw.surface, -5, 0, 4, 4);  // at least the width: no move
    EXPECT_EQ(draw.pixel(0, 0), 0u);
    // (2, 2), value 10, has to land on (3, 3). Copying the rows from the top down would overwrite
    // sources before they are read, and (3, 3) would end up with 0.
    svgSurfaceScroll(draw.surface, 1, 1, 4, 4);
    EXPECT_EQ(draw.pixel(1, 1), 0u);
    EXPECT_EQ(draw.pixel(3, 3), 10u);
    EXPECT_EQ(draw.pixel(0, 0), 0u);
    fill();
    // Up and to the left: (0, 0) takes (1, 2), which is 2 * 4 + 1 = 9, and (2, 1) takes (3, 3),
    // which is 15.
    svgSurfaceScroll(draw.surface, -1, -2, 4, 4);
    EXPECT_EQ(draw.pixel(0, 0), 9u);
    EXPECT_EQ(draw.pixel(2, 1), 15u);
}

TEST(SvgRenderer, ClipPaintsAndStrokeWidth) {
    DrawFixture draw(10, 8);
    SvgRenderer* r = draw.renderer;
    std::int32_t clip[4];
    SvgFixed right[4] = {20 << 16, 0, 30 << 16, 5 << 16};
    svgRendererSetClip(r, right);
    svgRendererGetClip(r, clip);
    // A clip wholly beside the surface is kept as left 0x7FFF and right -1; with left above right
    // no column can lie in it.
    EXPECT_EQ(clip[0], 0x7FFF);
    EXPECT_EQ(clip[2], -1);
    SvgFixed wide[4] = {-5 << 16, 2 << 16, 50 << 16, 60 << 16};
    svgRendererSetClip(r, wide);
    svgRendererGetClip(r, clip);
    EXPECT_EQ(clip[0], 0);
    EXPECT_EQ(clip[1], 2);
    EXPECT_EQ(clip[2], 9);
    EXPECT_EQ(clip[3], 7);

    // The three tables go together by index: type set, kind stored, type read back. Types 1 and 3
    // are stored under other numbers, 7 and 8, and must translate back; 6 and -1 are outside the
    // range and become 0.
    const std::int32_t types[] = {0, 1, 2, 3, 4, 5, 6, -1};
    const std::uint8_t kinds[] = {0, 7, 1, 8, 4, 5, 0, 0};
    const std::int32_t back[] = {0, 1, 2, 3, 4, 5, 0, 0};
    for (int i = 0; i < 8; ++i) {
        svgRendererSetFillPaint(r, types[i]);
        EXPECT_EQ(r->fillKind, kinds[i]);
        EXPECT_EQ(svgRendererGetFillPaint(r), back[i]);
    }
    svgRendererSetStrokeWidth(r, kFixOne);
    EXPECT_EQ(r->strokeKind, kPaintSolid);
    // While paintLock is set, a zero width leaves the stroke paint alone; the same call after
    // unlocking turns it to none.
    r->paintLock = 1;
    svgRendererSetStrokeWidth(r, 0);
    EXPECT_EQ(r->strokeKind, kPaintSolid);
    r->paintLock = 0;
    svgRendererSetStrokeWidth(r, 0);
    EXPECT_EQ(r->strokeKind, kPaintNone);
    svgRendererSetFillColour(r, 0x00ABCDEFu);
    EXPECT_EQ(r->fillColour, 0xFFABCDEFu);
}

TEST(SvgRenderer, ViewBoxFitsTheViewport) {
    DrawFixture draw(4, 4);
    // A 100 by 50 view box in a 200 by 200 viewport scales by the smaller of 2 and 4. The picture
    // is then 200 by 100, and half of the 100 left over in height gives the offset of 50.
    svgRendererApplyViewBox(draw.renderer, 0, 0, 200 << 16, 200 << 16, 0, 0, 100 << 16, 50 << 16, 0x15);
    EXPECT_EQ(draw.renderer->transform.a, 2 << 16);
    EXPECT_EQ(draw.renderer->transform.d, 2 << 16);
    EXPECT_EQ(draw.renderer->transform.f, 50 << 16);
}

TEST(SvgContextFrame, BindsTheHostsPixelsAndRefusesAShortBuffer) {
    std::vector<std::uint64_t> block(1 << 15);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    SvgContext* context = svgContextCreate(20, 10, 90, nullptr, arena, nullptr);
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->renderer, nullptr);
    EXPECT_EQ(context->surface->pixels, nullptr);
    std::vector<std::uint32_t> pixels(30 * 12);
    // The stated size is one byte below the 1440 that 30 by 12 pixels of 4 bytes need, so the
    // message fails and nothing is bound.
    SvgFrameBufferParam shortBuffer{pixels.data(), 30, 12, 30 * 12 * 4 - 1, nullptr, nullptr};
    EXPECT_NE(svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &shortBuffer), SVG_OK);
    EXPECT_EQ(context->surface->pixels, nullptr);
    SvgFrameBufferParam frame{pixels.data(), 30, 12, 30 * 12 * 4, nullptr, nullptr};
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &frame), SVG_OK);
    EXPECT_EQ(context->surface->pixels, pixels.data());
    EXPECT_EQ(context->surface->width, 30);
    // The renderer's table has to follow the new frame height; the context was created with 10
    // rows and the frame has 12.
    EXPECT_EQ(context->renderer->tableHeight, 12);
    // An empty frame is answered with SVG_OK, yet the surface keeps the width bound before.
    SvgFrameBufferParam empty{nullptr, 0, 12, 0, nullptr, nullptr};
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_FRAME_BUFFER, &empty), SVG_OK);
    EXPECT_EQ(context->surface->width, 30);
    std::uint8_t keep = 1;
    EXPECT_EQ(svgSendMessage(context, SVG_MSG_SET_ALPHA_MODE, &keep), SVG_OK);
    EXPECT_EQ(context->surface->format.keepAlpha, 1);
    svgContextDestroy(context);
}

}  // namespace
}  // namespace kel::svg::surface_test
