// The drawing objects' common behaviour: hit testing at several zooms, bounds, offsetting, deep
// copies, handle marks and the archive form of every class.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "DrawingTestSupport.h"
#include "pixeditmodel/BrushEx.h"
#include "pixeditmodel/Contents.h"
#include "pixeditmodel/Curve.h"
#include "pixeditmodel/DrawingClasses.h"
#include "pixeditmodel/Ellipse.h"
#include "pixeditmodel/EraseScar.h"
#include "pixeditmodel/Polyline.h"
#include "pixeditmodel/SplayScar.h"
#include "pixeditmodel/Stroke.h"

namespace kel::pixedit {
namespace {

using raster::Point;
using raster::Rect;
using testing::Canvas;
using Bytes = std::vector<std::uint8_t>;

// The bounds start out stale on purpose, and recalculating must clear them. The point (0, 0) is
// where empty bounds lie, so it also checks that those do not count as a hit.
TEST(Contents, ObjectWithoutPointsIsNeverHitAndStrokeGetsEmptyBounds) {
    CStroke stroke;
    stroke.m_width = 5;
    stroke.m_bounds = {1, 2, 3, 4};
    stroke.RecalcBounds(nullptr);
    EXPECT_EQ(stroke.m_bounds, Rect{});
    for (int zoom : {1, 4}) {
        const raster::DeviceContext dc = testing::zoomed(zoom);
        EXPECT_FALSE(stroke.HitTest(&dc, {0, 0}));
        EXPECT_FALSE(CContents().HitTest(&dc, {0, 0}));
    }
}

// Between the ends of a level segment, its own row alone is hit, while around an end point the
// tolerance applies. At zoom 8 the tolerance would divide down to 0, yet 1 pixel is kept.
TEST(Contents, HitsASegmentOnlyOnItsRowBetweenItsEnds) {
    CPolyline line;
    line.m_points = {{10, 10}, {30, 10}};
    // The tolerance is 4 device pixels: 4, 2, 1 and 1 image pixels at zooms 1, 2, 4 and 8.
    struct Case {
        int zoom;
        Point point;
        bool hit;
    };
    // At zoom 1, (34, 10) is 4 from the right end and hits, while (35, 10) is 5 away and misses.
    // The reach around an end is not a square: (30, 14) hits but (31, 14) does not. (13, 11) is 3
    // columns from the left end, within reach at zoom 1 but not at zoom 2.
    const std::vector<Case> cases = {
        {1, {20, 10}, true},  {2, {20, 10}, true},  {4, {20, 10}, true},  {8, {20, 10}, true},
        {1, {20, 11}, false}, {1, {20, 9}, false},  {2, {20, 11}, false}, {8, {20, 11}, false},
        {1, {13, 11}, true},  {2, {13, 11}, false}, {1, {34, 10}, true},  {1, {35, 10}, false},
        {2, {32, 10}, true},  {2, {33, 10}, false}, {4, {9, 10}, true},   {4, {8, 10}, false},
        {1, {6, 10}, true},   {1, {30, 14}, true},  {1, {31, 14}, false},
    };
    for (const Case& c : cases) {
        const raster::DeviceContext dc = testing::zoomed(c.zoom);
        EXPECT_EQ(line.HitTest(&dc, c.point), c.hit)
            << "zoom " << c.zoom << " at " << c.point.x << ", " << c.point.y;
    }
    // A slanted segment is hit beside its line inside its box.
    CStroke slant;
    slant.m_points = {{0, 0}, {40, 40}, {40, 40}};
    const raster::DeviceContext dc = testing::zoomed(1);
    // These points lie 3 and 6 rows below the diagonal, about 2.1 and 4.2 pixels from it measured
    // straight across, so they fall on either side of the tolerance of 4.
    EXPECT_TRUE(slant.HitTest(&dc, {20, 23}));
    EXPECT_FALSE(slant.HitTest(&dc, {20, 26}));
}

// Outline, handles, quads and bounds are derived from the points. Moving them must give the same
// result as moving the points and deriving them again.
TEST(Contents, OffsetMovesEveryPartOfTheGeometry) {
    CEllipseEx ellipse;
    ellipse.m_width = 3;
    ellipse.m_points = {{10, 10}, {30, 20}, {30, 20}, {30, 20}, {25, 30}};
    ellipse.RecalcBounds(nullptr);
    CPolyline line;
    line.m_width = 5;
    line.m_penStyle = raster::kPsEndcapFlat;
    line.m_points = {{10, 10}, {30, 10}, {30, 30}};
    line.RecalcBounds(nullptr);

    // Also keeps the bounds from before the move, for the comparison with the shifted ones below.
    auto unchanged = ellipse.Clone();
    // A zero move without force must change nothing.
    ellipse.Offset({0, 0}, false);
    EXPECT_EQ(ellipse.m_bounds, unchanged->m_bounds);
    EXPECT_EQ(ellipse.m_points, unchanged->m_points);

    const Point delta{3, -2};
    ellipse.Offset(delta, false);
    // A copy rebuilt from the moved points serves as the reference for the parts that Offset
    // shifted.
    CEllipseEx rebuilt = ellipse;
    rebuilt.RecalcBounds(nullptr);
    EXPECT_EQ(ellipse.m_outline, rebuilt.m_outline);
    EXPECT_EQ(ellipse.m_handles, rebuilt.m_handles);
    EXPECT_EQ(ellipse.m_bounds, rebuilt.m_bounds);
    EXPECT_EQ(ellipse.m_bounds, (Rect{unchanged->m_bounds.left + 3, unchanged->m_bounds.top - 2,
                                      unchanged->m_bounds.right + 3, unchanged->m_bounds.bottom - 2}));

    CPolyline movedLine = line;
    // Here the move is forced; with a delta other than zero the result must be the same kind of
    // shift.
    movedLine.Offset(delta, true);
    CPolyline rebuiltLine = movedLine;
    rebuiltLine.RecalcBounds(nullptr);
    EXPECT_EQ(movedLine.m_quads, rebuiltLine.m_quads);
    EXPECT_EQ(movedLine.m_bounds, rebuiltLine.m_bounds);
}

// A clone must share no storage with its source and, apart from the reserved kinds, must be of the
// same class. The values that cloning changes on purpose, fill and density, are checked as well.
TEST(Contents, ClonesAreDeepAndOfTheCopiedKind) {
    CRectangleEx rectangle;
    rectangle.m_width = 5;
    rectangle.m_penStyle = raster::kPsEndcapFlat;
    rectangle.m_penColour = 0x123456;
    // Lies above the 24-bit colours and so stands for no fill.
    rectangle.m_fillColour = 0xFFFFFFFF;
    rectangle.m_points = {{10, 10}, {30, 10}, {30, 20}, {0, 0}, {10, 10}};
    rectangle.RecalcBounds(nullptr);
    ASSERT_EQ(rectangle.m_quads.size(), 4u);
    std::unique_ptr<CContents> copy = rectangle.Clone();
    auto& clone = dynamic_cast<CRectangleEx&>(*copy);
    EXPECT_EQ(clone.m_fillColour, 0x123456u) << "no fill becomes the pen colour";
    EXPECT_EQ(clone.m_quads, rectangle.m_quads);
    // Written to the clone alone; the original's points and quads are then checked for traces of
    // it.
    clone.m_points[0] = {99, 99};
    clone.m_quads[0].left = {99, 99};
    EXPECT_EQ(rectangle.m_points[0], (Point{10, 10}));
    EXPECT_EQ(rectangle.m_quads.size(), 4u);
    EXPECT_NE(rectangle.m_quads[0].left, (Point{99, 99}));

    // A colour stays.
    CStroke stroke;
    // The highest 24-bit colour is the edge case: it must still count as a colour and not as no
    // fill.
    stroke.m_fillColour = 0xFFFFFF;
    stroke.m_penColour = 1;
    EXPECT_EQ(dynamic_cast<CStroke&>(*stroke.Clone()).m_fillColour, 0xFFFFFFu);

    CSplayScar spray;
    // 125 % 100 leaves 25 in the clone.
    spray.m_density = 125;
    spray.m_seeds = {7, 8};
    auto sprayCopy = spray.Clone();
    EXPECT_EQ(dynamic_cast<CSplayScar&>(*sprayCopy).m_density, 25u);
    EXPECT_EQ(dynamic_cast<CSplayScar&>(*sprayCopy).m_seeds, spray.m_seeds);

    // The reserved kinds copy as their bases; Duplicate keeps the class.
    CBezierCurve bezier;
    CArcEx arc;
    arc.m_fillColour = 0xFFFFFFFF;
    // CBezierCurve gets its Clone from CStroke, so the result is a plain CStroke.
    EXPECT_EQ(bezier.Clone()->GetRuntimeClass(), &CStroke::kClass);
    EXPECT_EQ(arc.Clone()->GetRuntimeClass(), &CEllipseEx::kClass);
    EXPECT_EQ(bezier.Duplicate()->GetRuntimeClass(), &CBezierCurve::kClass);
    EXPECT_EQ(arc.Duplicate()->GetRuntimeClass(), &CArcEx::kClass);
    // Duplicate keeps the missing fill, which Clone would replace by the pen colour.
    EXPECT_EQ(arc.Duplicate()->m_fillColour, 0xFFFFFFFFu);

    for (const RuntimeClass* c : DrawingClasses().classes()) {
        // Their clones are of the base class, so the comparison of classes below would fail for
        // them.
        if (c == &CBezierCurve::kClass || c == &CArcEx::kClass) continue;
        // release() passes ownership from the CObject pointer to the CContents one. The static
        // cast needs each listed class to derive from CContents.
        auto object = std::unique_ptr<CContents>(static_cast<CContents*>(c->create().release()));
        object->m_points = {{1, 2}, {3, 4}};
        object->m_bounds = {1, 2, 3, 4};
        auto twin = object->Clone();
        EXPECT_EQ(twin->GetRuntimeClass(), c) << c->name;
        // Growing the twin's list must not lengthen the original's.
        twin->m_points.push_back({5, 6});
        EXPECT_EQ(object->m_points.size(), 2u) << c->name;
    }
}

// Marks are placed after the zoom is applied but keep their size on screen, 8 x 8 pixels at either
// zoom.
TEST(Contents, HandleMarksAreHollowSquaresInDevicePixels) {
    CContents box;
    box.m_bounds = {5, 6, 15, 20};
    CPolyline line;
    line.m_points = {{5, 6}, {15, 10}};
    struct Case {
        const char* what;
        int zoom;
        const CContents* object;
        std::vector<Point> centres;  // in device pixels
    };
    // The bounds' corners are simply multiplied by the zoom: (5, 6) at zoom 2 gives (10, 12).
    // Polyline points also get half an image pixel: 5 * 4 + 2 = 22 and 6 * 4 + 2 = 26.
    const Case cases[] = {
        {"bounding corners at zoom 2", 2, &box, {{10, 12}, {10, 40}, {30, 12}, {30, 40}}},
        {"polyline points shifted by half a pixel at zoom 4", 4, &line, {{22, 26}, {62, 42}}},
    };
    for (const Case& c : cases) {
        Canvas screen(80, 80);
        const raster::DeviceContext map = testing::zoomed(c.zoom);
        const raster::PenPtr before = screen.dc->pen();
        c.object->DrawHandles(screen.dc.get(), &map, 0, nullptr);
        std::set<std::pair<int, int>> expected;
        for (const Point& p : c.centres) {
            // The 8 x 8 box less the 6 x 6 box inside it leaves a ring of 28 pixels, one pixel
            // wide.
            const auto outer = testing::boxPixels(p.x - 4, p.y - 4, p.x + 4, p.y + 4);
            const auto inner = testing::boxPixels(p.x - 3, p.y - 3, p.x + 3, p.y + 3);
            for (const auto& pixel : outer)
                if (!inner.count(pixel)) expected.insert(pixel);
        }
        EXPECT_EQ(screen.painted(), expected) << c.what;
        EXPECT_EQ(screen.dc->pen(), before) << "the previous pen is back";
    }
}

// The archive form of a stroke with three points, from the field table.
const Bytes kThreePointDump = {
    0xFF, 0xFF, 0x01, 0x00, 0x07, 0x00, 'C',  'S',  't', 'r', 'o', 'k', 'e',  // class tag, schema 1
    0xFE, 0xFF, 0xFF, 0xFF,                                                   // left -2
    0x03, 0x00, 0x00, 0x00,                                                   // top 3
    0x00, 0x01, 0x00, 0x00,                                                   // right 256
    0x34, 0x12, 0x00, 0x00,                                                   // bottom 0x1234
    0x03, 0x00,                                                               // point count
    0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,                           // (1, 2)
    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF,                           // (65536, -65536)
    0xFD, 0xFF, 0xFF, 0xFF, 0x04, 0x00, 0x00, 0x00,                           // (-3, 4)
};

// Pins the stored bytes in both directions, then damages them: coordinates out of range first,
// then the data cut short at each possible length.
TEST(Contents, ArchiveFormMatchesTheFieldTable) {
    CStroke stroke;
    stroke.m_bounds = {-2, 3, 256, 0x1234};
    stroke.m_points = {{1, 2}, {65536, -65536}, {-3, 4}};
    stroke.m_width = 9;
    stroke.m_penColour = 0xABCDEF;
    PixArchive out;
    out.WriteObject(&stroke);
    EXPECT_EQ(out.bytes(), kThreePointDump);

    PixArchive in(kThreePointDump);
    // Reading looks the class name up among the drawing classes and expects something derived from
    // CContents.
    std::unique_ptr<CObject> read = in.ReadObject(DrawingClasses(), &CContents::kClass);
    ASSERT_TRUE(read);
    // Bytes left over would mean that reading and writing disagree about the fields.
    EXPECT_TRUE(in.AtEnd());
    const auto& copy = dynamic_cast<const CStroke&>(*read);
    EXPECT_EQ(copy.m_bounds, stroke.m_bounds);
    EXPECT_EQ(copy.m_points, stroke.m_points);
    // Width and colour were set to other values before writing, so zeros here show that the new
    // object kept its defaults.
    EXPECT_EQ(copy.m_width, 0) << "style fields are not stored";
    EXPECT_EQ(copy.m_penColour, 0u);

    // A coordinate beyond the drawing space is refused, in the rectangle or in a point.
    for (std::size_t at : {std::size_t{13}, std::size_t{25}, std::size_t{31}, std::size_t{51}}) {
        // The class header takes 13 bytes, so these offsets are the rectangle's left (13) and
        // bottom (25), the first point's x (31) and the last point's y (51).
        Bytes far = kThreePointDump;
        // Sets the third and first bytes of a little-endian number. The first point's x, 1,
        // becomes 0x00010001 = 65537, just past the 65536 that the intact dump holds and reads
        // back; left becomes a large negative number.
        far[at + 2] = 0x01;
        far[at] = 0x01;
        PixArchive bad(far);
        EXPECT_FALSE(bad.ReadObject(DrawingClasses())) << at;
        EXPECT_TRUE(bad.failed());
    }

    // Starts with no bytes at all and stops one short of the full dump, so a cut inside the
    // header, the rectangle, the count and the points is tried.
    for (std::size_t cut = 0; cut < kThreePointDump.size(); ++cut) {
        PixArchive part(std::span<const std::uint8_t>(kThreePointDump.data(), cut));
        EXPECT_FALSE(part.ReadObject(DrawingClasses())) << cut;
        EXPECT_TRUE(part.failed()) << cut;
    }
}

// A count below 65535 fits in 16 bits. 65535 is the smallest that does not, because 0xFFFF itself
// announces a 32-bit count.
TEST(Contents, ManyPointsUseTheCountEscape) {
    CContents object;
    object.m_points.resize(65535);
    // Each point is different, so a shifted or repeated one is noticed, and the largest value,
    // 65534, stays inside the drawing space.
    for (std::size_t i = 0; i < object.m_points.size(); ++i)
        object.m_points[i] = {static_cast<std::int32_t>(i), -static_cast<std::int32_t>(i)};
    PixArchive out;
    object.Serialize(out);
    // 16 bytes of rectangle, 6 of count (the 2-byte mark and the 4-byte number) and 8 for each
    // point.
    ASSERT_EQ(out.bytes().size(), 16u + 6u + 65535u * 8u);
    EXPECT_EQ(Bytes(out.bytes().begin() + 16, out.bytes().begin() + 22),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    PixArchive in(out.bytes());
    CContents read;
    // The same method reads or writes, depending on how the archive was made.
    EXPECT_TRUE(read.Serialize(in));
    EXPECT_EQ(read.m_points, object.m_points);

    // A count larger than the bytes that follow is refused before anything is allocated.
    Bytes huge(16, 0);
    // The count reads 0x7FFFFFFF, over two thousand million points, but the 8 bytes after it hold
    // just one.
    huge.insert(huge.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8});
    PixArchive bad(huge);
    // A marker point, to show whether the failed read touched the list.
    read.m_points = {{1, 1}};
    EXPECT_FALSE(read.Serialize(bad));
    EXPECT_TRUE(bad.failed());
    EXPECT_EQ(read.m_points, (std::vector<Point>{{1, 1}})) << "a failed read replaces nothing";
}

// Each class is written twice, since the first object of a class carries its name and the next
// refers back to it. Both forms must give back the right class.
TEST(Contents, EveryClassRoundTripsThroughTheObjectMechanism) {
    PixArchive out;
    for (const RuntimeClass* c : DrawingClasses().classes()) {
        auto object = std::unique_ptr<CContents>(static_cast<CContents*>(c->create().release()));
        object->m_bounds = {1, 2, 30, 40};
        object->m_points = {{5, 6}, {7, 8}};
        out.WriteObject(object.get());
        out.WriteObject(object.get());  // the second time by the class's index
    }
    PixArchive in(out.bytes());
    // Reads in the order of writing, as the archive has no other way to tell which object comes
    // next.
    for (const RuntimeClass* c : DrawingClasses().classes()) {
        for (int twice = 0; twice < 2; ++twice) {
            // The archive must keep the classes it has met, otherwise the second read of each pair
            // could not resolve its index.
            std::unique_ptr<CObject> read = in.ReadObject(DrawingClasses(), &CContents::kClass);
            ASSERT_TRUE(read) << c->name;
            EXPECT_EQ(read->GetRuntimeClass(), c);
            const auto& contents = dynamic_cast<const CContents&>(*read);
            EXPECT_EQ(contents.m_bounds, (Rect{1, 2, 30, 40}));
            EXPECT_EQ(contents.m_points, (std::vector<Point>{{5, 6}, {7, 8}}));
        }
    }
    // Together these show that the reads used up exactly the bytes that were written.
    EXPECT_TRUE(in.AtEnd());
    EXPECT_FALSE(in.failed());
}

}  // namespace
}  // namespace kel::pixedit
