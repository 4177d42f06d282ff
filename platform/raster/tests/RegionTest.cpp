// Regions against pixman's: random rectangle sets combined both ways, pixel for pixel.

#include <gtest/gtest.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "kelraster/Region.h"

namespace kel::raster {
namespace {

// Builds the same shapes with Region and with pixman and compares the two. The random test feeds
// one list of rectangles to unionOf and to pixmanUnion, applies the same operation on both sides
// and hands the pair to expectSame, which compares emptiness, bounding box, whether a single
// rectangle is enough, and membership point by point. The last two tests compare with results
// written by hand. The wrapper here ties a pixman region to a scope and can't be copied, because a
// second owner would free the same data twice.
struct Pixman {
    pixman_region32_t region;
    Pixman() { pixman_region32_init(&region); }
    ~Pixman() { pixman_region32_fini(&region); }
    Pixman(const Pixman&) = delete;
    Pixman& operator=(const Pixman&) = delete;
};

// Left and top lie in -8 to 40 and sizes in 1 to 20, so no rectangle is empty and none reaches
// past 60. The braces evaluate left to right, so the width is drawn before the height.
std::vector<Rect> randomRects(std::mt19937& random, int count) {
    std::uniform_int_distribution<int> coordinate(-8, 40);
    std::vector<Rect> rects;
    for (int i = 0; i < count; ++i) {
        const int x = coordinate(random);
        const int y = coordinate(random);
        rects.push_back(
            {x, y, x + 1 + static_cast<int>(random() % 20), y + 1 + static_cast<int>(random() % 20)});
    }
    return rects;
}

void pixmanUnion(Pixman& target, const std::vector<Rect>& rects) {
    for (const Rect& r : rects)
        pixman_region32_union_rect(&target.region, &target.region, r.left, r.top,
                                   static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()));
}

Region unionOf(const std::vector<Rect>& rects) {
    Region region;
    for (const Rect& r : rects) region = Region::combine(region, Region::fromRect(r), CombineMode::Or);
    return region;
}

// The region and pixman's agree on every pixel of the area, and on the bounding box.
void expectSame(const Region& ours, const Pixman& theirs, const char* what) {
    Rect bounds;
    const RegionKind kind = ours.box(bounds);
    const pixman_box32_t* extents = pixman_region32_extents(const_cast<pixman_region32_t*>(&theirs.region));
    const bool theirsEmpty = !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&theirs.region));
    EXPECT_EQ(kind == RegionKind::Null, theirsEmpty) << what;
    if (!theirsEmpty) {
        EXPECT_EQ(bounds, (Rect{extents->x1, extents->y1, extents->x2, extents->y2})) << what;
        int count = 0;
        pixman_region32_rectangles(const_cast<pixman_region32_t*>(&theirs.region), &count);
        EXPECT_EQ(kind == RegionKind::Simple, count == 1) << what;
    }
    // The window leaves a margin around the shapes: edges lie within -8 to 60, or -23 to 75 after
    // the largest offset of 15. A mismatch ends this function but not the calling test.
    for (int y = -40; y < 100; ++y)
        for (int x = -40; x < 100; ++x)
            ASSERT_EQ(ours.contains(x, y),
                      pixman_region32_contains_point(const_cast<pixman_region32_t*>(&theirs.region), x, y,
                                                     nullptr) != 0)
                << what << " at " << x << ", " << y;
}

TEST(RegionTest, CombinationsEqualPixmans) {
    std::mt19937 random(104);
    for (int round = 0; round < 60; ++round) {
        // The counts cycle through 1 to 9 and 1 to 5, so the first 45 rounds meet each pair of
        // counts once.
        const std::vector<Rect> first = randomRects(random, 1 + round % 9);
        const std::vector<Rect> second = randomRects(random, 1 + round % 5);
        const Region a = unionOf(first);
        const Region b = unionOf(second);
        Pixman pa;
        Pixman pb;
        pixmanUnion(pa, first);
        pixmanUnion(pb, second);
        expectSame(a, pa, "union");
        EXPECT_EQ(Region::fromRects(first), a);

        Pixman result;
        pixman_region32_intersect(&result.region, &pa.region, &pb.region);
        expectSame(Region::combine(a, b, CombineMode::And), result, "intersection");
        pixman_region32_subtract(&result.region, &pa.region, &pb.region);
        expectSame(Region::combine(a, b, CombineMode::Diff), result, "difference");
        pixman_region32_union(&result.region, &pa.region, &pb.region);
        expectSame(Region::combine(a, b, CombineMode::Or), result, "union of two");
        {
            // The expected result is put together as (a - b) joined with (b - a).
            Pixman aLessB;
            Pixman bLessA;
            pixman_region32_subtract(&aLessB.region, &pa.region, &pb.region);
            pixman_region32_subtract(&bLessA.region, &pb.region, &pa.region);
            pixman_region32_union(&result.region, &aLessB.region, &bLessA.region);
            expectSame(Region::combine(a, b, CombineMode::Xor), result, "exclusive or");
        }
        pixman_region32_copy(&result.region, &pa.region);
        expectSame(Region::combine(a, b, CombineMode::Copy), result, "copy");

        // The cast comes before the subtraction because random() is unsigned: a remainder of 3
        // must give -12, not wrap round.
        const int dx = static_cast<int>(random() % 31) - 15;
        const int dy = static_cast<int>(random() % 31) - 15;
        // offset changes the region in place, so a copy is moved. pa itself is translated, which
        // is fine only as the last step of the round.
        Region moved = a;
        ASSERT_TRUE(moved.offset(dx, dy));
        pixman_region32_translate(&pa.region, dx, dy);
        expectSame(moved, pa, "offset");
    }
}

TEST(RegionTest, SpansJoinInOnePass) {
    // Rows of overlapping and touching runs, and a repeated row that joins the band above.
    const std::vector<Span> spans = {{0, 0, 4}, {0, 2, 6},   {0, 6, 8}, {0, 10, 12},
                                     {1, 0, 8}, {1, 10, 12}, {2, 5, 5}, {3, 1, 2}};
    // A span is row, left, right. Row 0 joins to 0-8 and 10-12, row 1 repeats that, and the empty
    // run 5-5 leaves row 2 without a band, so the bands cover rows 0-1 and row 3.
    const Region region = Region::fromSpans(spans);
    const std::vector<Rect> rects = {{0, 0, 8, 2}, {10, 0, 12, 2}, {1, 3, 2, 4}};
    EXPECT_EQ(region, Region::fromRects(rects));
    ASSERT_EQ(region.bands().size(), 2u);
    EXPECT_EQ(region.bands()[0].bottom, 2);

    // Out of order: nothing.
    const std::vector<Span> unsorted = {{1, 0, 4}, {0, 0, 4}};
    EXPECT_TRUE(Region::fromSpans(unsorted).isEmpty());
}

TEST(RegionTest, BoxKinds) {
    Rect bounds{1, 2, 3, 4};
    EXPECT_EQ(Region().box(bounds), RegionKind::Null);
    EXPECT_EQ(bounds, Rect{});
    // Swapped edges are put in order, while a rectangle of zero width, as in the next case, counts
    // as empty.
    EXPECT_EQ(Region::fromRect({20, 20, 10, 10}).box(bounds), RegionKind::Simple);
    EXPECT_EQ(bounds, (Rect{10, 10, 20, 20}));
    EXPECT_EQ(Region::fromRect({5, 5, 5, 9}).box(bounds), RegionKind::Null);
    EXPECT_EQ(Region::fromEllipse({0, 0, 8, 8}).box(bounds), RegionKind::Complex);
    EXPECT_EQ(bounds, (Rect{0, 0, 8, 8}));
    Region far = Region::fromRect({0, 0, 4, 4});
    // The right edge, 4 + 0x7FFFFFFE, would exceed the 32-bit maximum, so the move is refused and
    // the region stays where it was.
    EXPECT_FALSE(far.offset(0x7FFFFFFE, 0));
    EXPECT_TRUE(far.contains(3, 3));
}

}  // namespace
}  // namespace kel::raster
