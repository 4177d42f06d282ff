// The morph engine: the header, frame selection and reading, the operations' arithmetic on small
// streams whose frames are worked out by hand, and the calling protocol.
#include <gtest/gtest.h>

#include <algorithm>

#include "MorphTestClient.h"
#include "MorphWriter.h"
#include "kelforgedecoders/MorphEngine.h"

namespace kel::forge {
namespace {

using animengines::MORPH_KEL_ABORT;
using animengines::MORPH_KEL_FAIL;
using animengines::MORPH_KEL_FRAME;
using animengines::MORPH_KEL_GET_DATA;
using animengines::MORPH_KEL_GET_SIZE;
using animengines::MORPH_KEL_HEADER;
using test::Bytes;
using test::MorphAttribute;
using test::MorphCoord;
using test::MorphFrameCopy;
using test::MorphGeometry;
using test::MorphKeyShape;
using test::MorphOp;
using test::MorphSegment;
using test::MorphSegmentShape;
using test::MorphStream;
using test::MorphTag;
using test::MorphTestClient;

using Points = std::vector<std::pair<int, int>>;

// Turns a shape's points into plain int pairs, so one EXPECT_EQ checks count, order and values
// together and a mismatch prints both lists.
Points pointsOf(const test::MorphShapeCopy& shape) {
    Points out;
    for (const MorphPoint& p : shape.points) out.emplace_back(p.x, p.y);
    return out;
}

MorphGeometry geometry(MorphCoord origin, std::vector<MorphCoord> points) {
    return MorphGeometry{origin, std::move(points)};
}

// The first point doubles as the origin, so points must hold at least one entry; points[0] on an
// empty list is undefined behaviour. The points are copied, not moved, because both arguments of
// geometry read the same vector.
MorphKeyShape keyPolygon(std::vector<MorphCoord> points, std::vector<MorphAttribute> attributes = {}) {
    return MorphKeyShape{4, std::move(attributes), geometry(points[0], points)};
}

// Builds a segment shape of type 4 with exactly one operation, whose code is also the shape's own
// opCode. At least one point is needed even for operations that carry no geometry; such callers
// pass a dummy point and reset the geometry afterwards.
MorphSegmentShape target(std::uint8_t code, std::uint8_t source, std::vector<MorphCoord> points,
                         std::vector<MorphAttribute> attributes = {}) {
    MorphSegmentShape s;
    s.type = 4;
    s.attributes = std::move(attributes);
    s.opCode = code;
    s.ops = {MorphOp{code, source, {}, std::nullopt}};
    // The origin is copied out before points is moved. Both in one call would leave it open
    // whether the first point is read before or after the vector is emptied.
    const MorphCoord origin = points.at(0);
    s.geometry = geometry(origin, std::move(points));
    return s;
}

// A client over `stream` with the header read, at the grid's own size unless told otherwise.
struct Opened {
    // Writes the stream, sets the output size and work area, then starts. The engine is shared by
    // the clients, and starting one takes it away from the one before, so a test must finish with
    // one Opened before it builds the next.
    explicit Opened(const MorphStream& stream, std::uint32_t width = 4096, std::uint32_t height = 4096,
                    std::size_t work = 65536)
        : client(test::writeMorph(stream)) {
        client.setup(width, height, work);
        // Kept rather than checked here, because a fatal gtest assertion cannot be used in a
        // constructor. Tests that depend on the header assert on it themselves.
        header = client.start();
    }
    // A run that ends in anything but a frame is recorded as a non-fatal failure, and the last
    // frame, or an empty one, is returned. The result may therefore have no shapes, which is why
    // callers use shapes.at(0): it throws instead of reading past the end.
    MorphFrameCopy frame(std::uint32_t n) {
        const auto kind = client.frame(n);
        EXPECT_EQ(kind, MORPH_KEL_FRAME) << "frame " << n << " error " << client.errorCode();
        return client.lastFrame().value_or(MorphFrameCopy{});
    }
    // Returns 0 for every outcome other than a failure, so a frame and an abort look the same
    // here. Use frame() where the test must know that a frame came out.
    std::uint32_t error(std::uint32_t n) {
        const auto kind = client.frame(n);
        return kind == MORPH_KEL_FAIL ? client.errorCode() : 0;
    }
    MorphTestClient client;
    std::optional<unsigned> header;
};

// Key frame: one square; one segment of `steps` steps moving it by (400, 800) with operation 3.
MorphStream movingSquare(unsigned steps) {
    MorphStream s;
    s.keyShapes = {keyPolygon({{100, 100}, {200, 100}, {200, 200}})};
    MorphSegment segment;
    segment.steps = steps;
    // Each target point is the key point plus (400, 800), for example (100, 100) to (500, 900), so
    // a fraction of the way can be worked out in the head.
    segment.shapes = {target(3, 0, {{500, 900}, {600, 900}, {600, 1000}})};
    s.segments = {segment};
    // Derives the frame counts from the segments, so it has to come after they are in place. Four
    // steps give frames 0 to 4: 5 frames and 2 key frames. A test that changes segments or steps
    // later must call it again, unless wrong counts are what it wants.
    test::countFrames(s);
    return s;
}

TEST(MorphHeader, MagicVersionAndExtensionChain) {
    struct Case {
        const char* name;
        Bytes magic;
        std::uint16_t version;
        std::vector<Bytes> extensions;
        std::optional<unsigned> kind;
        std::uint32_t error;
    };
    // The accepted versions 0x0200 and 0x02ff differ only in the low byte, while another high byte
    // is refused. The row with both a wrong magic and a wrong version expects the corrupt error,
    // which pins down that the magic is checked first.
    const std::vector<Case> cases = {
        {"plain", {'m', 'o', 'r', 'p'}, 0x0200, {}, MORPH_KEL_HEADER, 0},
        {"minor version", {'m', 'o', 'r', 'p'}, 0x02ff, {}, MORPH_KEL_HEADER, 0},
        {"version 3", {'m', 'o', 'r', 'p'}, 0x0300, {}, MORPH_KEL_FAIL, MORPH_ERROR_VERSION},
        {"version 1", {'m', 'o', 'r', 'p'}, 0x0100, {}, MORPH_KEL_FAIL, MORPH_ERROR_VERSION},
        {"magic", {'m', 'o', 'r', 'q'}, 0x0200, {}, MORPH_KEL_FAIL, MORPH_ERROR_CORRUPT},
        {"magic before version", {'M', 'O', 'R', 'P'}, 0x0300, {}, MORPH_KEL_FAIL, MORPH_ERROR_CORRUPT},
        {"extensions",
         {'m', 'o', 'r', 'p'},
         0x0200,
         {Bytes(5, 1), Bytes(3000, 2), Bytes(2048, 3)},
         MORPH_KEL_HEADER,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorphStream s = movingSquare(4);
        s.version = c.version;
        s.extensions = c.extensions;
        s.frameInterval = 66;
        s.value = 0x12345678;
        Bytes bytes = test::writeMorph(s);
        // The magic is patched over the first four of the written bytes, so all that follows it
        // stays a well-formed stream.
        std::copy(c.magic.begin(), c.magic.end(), bytes.begin());
        MorphTestClient client(bytes);
        client.setup(4096, 4096);
        EXPECT_EQ(client.start(), c.kind);
        EXPECT_EQ(client.errorCode(), c.error);
        // A refused header leaves nothing more to compare, so the failing rows stop after the
        // outcome and the error code.
        if (c.kind != MORPH_KEL_HEADER) continue;
        const MorphHeader h = client.header().value();
        EXPECT_EQ(h.value, 0x12345678u);
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.frameInterval, 66);
        EXPECT_EQ(h.frameCount, 5);
        EXPECT_EQ(h.keyFrameCount, 2);
        EXPECT_EQ(client.kinds().front(), MORPH_KEL_GET_SIZE);
        // Frame 4 is the last one, so reaching it shows that the frame data was found at the right
        // place behind the extension chain.
        EXPECT_EQ(client.frame(4), MORPH_KEL_FRAME);
        // The limit has to hold although one extension is 3000 bytes long: a length taken from the
        // stream must not turn into one large request.
        for (const auto& r : client.requests()) EXPECT_LE(r.count, 2048u);
    }
}

TEST(MorphHeader, AZeroLengthEndsTheChainWithoutAFlag) {
    MorphStream s = movingSquare(4);
    Bytes bytes = test::writeMorph(s);
    // Extension flag set, then a zero length, then the 6 bytes as before.
    bytes[11] = 1;
    // Only the two zero bytes go in. A reader that expected another flag after them would use up
    // the interval as that flag and take the frame count from the wrong place, which the count of
    // 5 below would show.
    bytes.insert(bytes.begin() + 12, {0, 0});
    MorphTestClient client(bytes);
    client.setup(4096, 4096);
    ASSERT_EQ(client.start(), MORPH_KEL_HEADER);
    EXPECT_EQ(client.header()->frameCount, 5);
    EXPECT_EQ(client.frame(2), MORPH_KEL_FRAME);
}

TEST(MorphFrames, OneKeyFrameAndFrameNumbersOutOfRange) {
    MorphStream s;
    s.keyShapes = {
        keyPolygon({{10, 20}, {30, 40}}, {MorphAttribute::pen(0x11223300), MorphAttribute::width(3)})};
    s.keyTags = {MorphTag::background(0x40506000)};
    s.frameCount = 1;
    s.keyFrameCount = 1;
    Opened one(s);
    ASSERT_EQ(one.header, MORPH_KEL_HEADER);
    const MorphFrameCopy f = one.frame(0);
    EXPECT_EQ(f.background, 0x40506000u);
    ASSERT_EQ(f.shapes.size(), 1u);
    EXPECT_EQ(f.shapes[0].pen, 0x11223300u);
    // The shape has no fill attribute, so its fill stays at the no-colour value instead of 0,
    // which would be a colour.
    EXPECT_EQ(f.shapes[0].fill, kMorphNoColour);
    EXPECT_EQ(f.shapes[0].width, 3);
    EXPECT_EQ(pointsOf(f.shapes[0]), (Points{{10, 20}, {30, 40}}));
    // The box is the smallest and largest x and y over the points, here (10, 20) to (30, 40).
    EXPECT_EQ((std::array<int, 4>{f.minX, f.minY, f.maxX, f.maxY}), (std::array<int, 4>{10, 20, 30, 40}));
    EXPECT_EQ(one.error(1), MORPH_ERROR_FRAME);
    // The largest 32-bit number would become -1 in a signed comparison, or wrap to 0 if 1 were
    // added to it, and so slip past a careless range check.
    EXPECT_EQ(one.error(0xffffffffu), MORPH_ERROR_FRAME);
    // The key frame again, after the errors.
    EXPECT_EQ(one.frame(0), f);

    // A key-frame count of 1 and more frames: each is the key frame.
    s.frameCount = 3;
    Opened three(s);
    EXPECT_EQ(three.frame(2), f);
    EXPECT_EQ(three.frame(1), f);

    // One frame and a key-frame count of 2: no segment is read for it.
    MorphStream lone = movingSquare(4);
    // Clearing the segments leaves the key-frame count at the 2 that movingSquare worked out, so
    // the header announces a second key frame with no data behind it. Frame 0 must come out all
    // the same.
    lone.segments.clear();
    lone.frameCount = 1;
    Opened alone(lone);
    EXPECT_EQ(alone.frame(0).shapes.size(), 1u);
    EXPECT_EQ(alone.error(1), MORPH_ERROR_FRAME);

    // A stream with no frames still has a valid header. It is the request for a frame that fails,
    // even for number 0.
    s.frameCount = 0;
    Opened none(s);
    ASSERT_EQ(none.header, MORPH_KEL_HEADER);
    EXPECT_EQ(none.error(0), MORPH_ERROR_FRAME);
    EXPECT_EQ(none.error(1), MORPH_ERROR_FRAME);
}

TEST(MorphFrames, InterpolatedStepsAndTheSecondKeyFrame) {
    Opened o(movingSquare(4));
    ASSERT_EQ(o.header, MORPH_KEL_HEADER);
    EXPECT_EQ(pointsOf(o.frame(0).shapes.at(0)), (Points{{100, 100}, {200, 100}, {200, 200}}));
    // t = 16384, 32768, 49152: a quarter, half and three quarters of (400, 800).
    EXPECT_EQ(pointsOf(o.frame(1).shapes.at(0)), (Points{{200, 300}, {300, 300}, {300, 400}}));
    // Half of (400, 800) is (200, 400), so (100, 100) becomes (300, 500).
    EXPECT_EQ(pointsOf(o.frame(2).shapes.at(0)), (Points{{300, 500}, {400, 500}, {400, 600}}));
    EXPECT_EQ(pointsOf(o.frame(3).shapes.at(0)), (Points{{400, 700}, {500, 700}, {500, 800}}));
    // The segment's last step gives the target's points exactly as they are stored.
    EXPECT_EQ(pointsOf(o.frame(4).shapes.at(0)), (Points{{500, 900}, {600, 900}, {600, 1000}}));
    EXPECT_EQ(o.error(5), MORPH_ERROR_FRAME);

    // Three steps: t = 21845 and 43690, shifted down.
    Opened thirds(movingSquare(3));
    // The product is cut off, not rounded: 400 * 21845 >> 16 is 133 and 800 * 21845 >> 16 is 266,
    // so the first point is (233, 366).
    EXPECT_EQ(pointsOf(thirds.frame(1).shapes.at(0))[0],
              (std::pair<int, int>{100 + (400 * 21845 >> 16), 100 + (800 * 21845 >> 16)}));
    // Here 400 * 43690 >> 16 is 266 and 800 * 43690 >> 16 is 533, which gives (366, 633).
    EXPECT_EQ(pointsOf(thirds.frame(2).shapes.at(0))[0],
              (std::pair<int, int>{100 + (400 * 43690 >> 16), 100 + (800 * 43690 >> 16)}));
}

// Two segments of 4 steps make 9 frames with key frames at 0, 4 and 8. Frame 4 ends the first
// segment and begins the second, which moves the shape on by (400, 0). The counts are worked out
// again because those from movingSquare cover one segment only.
MorphStream twoSegments() {
    MorphStream s = movingSquare(4);
    MorphSegment second;
    second.steps = 4;
    second.shapes = {target(3, 0, {{900, 900}, {1000, 900}, {1000, 1000}})};
    s.segments.push_back(second);
    test::countFrames(s);
    return s;
}

// Each row brings the engine to a known frame, empties the request log and asks for another frame.
// Any request logged after that means the stream was read again; an empty log means the frame came
// from what the engine still held.
TEST(MorphFrames, OnlyAnEarlierSegmentReadsTheStreamAgain) {
    struct Case {
        std::vector<std::uint32_t> before;
        std::uint32_t frame;
        bool reads;
    };
    const std::vector<Case> cases = {
        {{6}, 1, true},   // back to the first segment: from the key frame again
        {{3}, 1, false},  // both in the first segment
        {{6}, 5, false},  // the one before in the same segment
        {{2}, 2, false},  // the same frame twice
        {{1}, 2, false},  // the one after the last computed
        {{5}, 4, false},  // the second segment's key frame
        {{8}, 3, true},   // from the last key frame
        {{8}, 8, false},
    };
    const Bytes stream = test::writeMorph(twoSegments());
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frame " << c.frame << " after " << c.before[0]);
        MorphTestClient client(stream);
        client.setup(4096, 4096);
        ASSERT_EQ(client.start(), MORPH_KEL_HEADER);
        // The frame data begins after the 12 fixed header bytes and the 6 for interval, frame
        // count and key-frame count; this stream has no extensions. A reread has to begin at this
        // offset, that is, at the first key frame.
        const std::uint32_t dataStart = static_cast<std::uint32_t>(12 + 6);
        for (std::uint32_t b : c.before) ASSERT_EQ(client.frame(b), MORPH_KEL_FRAME);
        // Without this the requests made for the header and the earlier frame would count as
        // rereads.
        client.clearLog();
        ASSERT_EQ(client.frame(c.frame), MORPH_KEL_FRAME);
        const auto requests = client.requests();
        if (c.reads) {
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests[0].offset, dataStart);
        } else {
            EXPECT_TRUE(requests.empty());
        }
        // The same frame as a fresh run gives.
        MorphTestClient fresh(stream);
        // Taken before fresh starts, since that start takes the engine over from client.
        const MorphFrameCopy got = client.lastFrame().value();
        fresh.setup(4096, 4096);
        ASSERT_EQ(fresh.start(), MORPH_KEL_HEADER);
        ASSERT_EQ(fresh.frame(c.frame), MORPH_KEL_FRAME);
        EXPECT_EQ(got, fresh.lastFrame().value());
    }
}

TEST(MorphGeometry, RectangleHeadsAndDeltaPointsTakeTheirBytes) {
    // Written by hand: a rectangle (head 3 bytes, always 2 points, 3 bytes each), a type-0 polyline of
    // 3 points (head 4 bytes, then 3 + 2 + 2 bytes), and an absolute polygon after them.
    const Bytes bytes = {
        'm',  'o',  'r',  'p',  0,    0,    0,    0, 2, 0, 0, 0,  // header, no extensions
        0,    100,  0,    1,    0,    1,                          // interval, 1 frame, 1 key frame
        0,    0,                                                  // no tags
        3,                                                        // three shapes
        1,    0,    0x01, 0x00, 0x20,                             // rectangle: origin (16, 32)
        0x01, 0x00, 0x20, 0x02, 0x00, 0x40,                       //   (16, 32) (32, 64)
        0,    0,    0x00, 0x00, 0x00, 3,                          // type 0: origin (0, 0), 3 points
        0x06, 0x40, 0x64, 0x05, 0xfb, 0xff, 0x02,                 //   (100, 100), +5 -5, -1 +2
        4,    0x80, 4,    0x00, 0x00, 0xff, 0x00, 0,              // polygon, pen 0x0000ff00
        0x00, 0x10, 0x01, 2,                                      //   origin (1, 1), 2 points
        0x00, 0x10, 0x01, 0x00, 0x20, 0x02,                       //   (1, 1) (2, 2)
    };
    MorphTestClient client(bytes);
    // At 4096 x 4096 the scale is one to one, so the output can be compared with the coordinates
    // as written.
    client.setup(4096, 4096);
    ASSERT_EQ(client.start(), MORPH_KEL_HEADER);
    ASSERT_EQ(client.frame(0), MORPH_KEL_FRAME);
    const MorphFrameCopy f = client.lastFrame().value();
    ASSERT_EQ(f.shapes.size(), 3u);
    EXPECT_EQ(f.shapes[0].type, MORPH_RECTANGLE);
    // A point packs two 12-bit coordinates into 3 bytes: 01 00 20 is x = 0x010 = 16 and y = 0x020
    // = 32, and 02 00 40 is (32, 64).
    EXPECT_EQ(pointsOf(f.shapes[0]), (Points{{16, 32}, {32, 64}}));
    EXPECT_EQ(f.shapes[1].type, MORPH_POLYLINE_DELTA);
    // The first point is absolute, and each later one is a pair of signed bytes added to the point
    // before it: 05 fb takes (100, 100) to (105, 95), and ff 02 takes that to (104, 97).
    EXPECT_EQ(pointsOf(f.shapes[1]), (Points{{100, 100}, {105, 95}, {104, 97}}));
    EXPECT_EQ(f.shapes[2].pen, 0x0000ff00u);
    // This shape comes last on purpose: one byte too many or too few taken by the rectangle or the
    // polyline would shift everything read here.
    EXPECT_EQ(pointsOf(f.shapes[2]), (Points{{1, 1}, {2, 2}}));
}

TEST(MorphGeometry, ScalingToTheOutputSize) {
    MorphStream s;
    // The second point has the largest y and the third the largest x; the box checks below pick
    // those two by index, so keep the order when changing the points.
    s.keyShapes = {keyPolygon({{0, 0}, {1, 4095}, {4095, 2048}, {2047, 1}})};
    struct Case {
        std::uint32_t width, height;
    };
    for (const Case c : {Case{1, 1}, Case{0, 0}, Case{120, 160}, Case{320, 240}, Case{4096, 4096},
                         Case{65535, 65535}, Case{65535, 3}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        Opened o(s, c.width, c.height);
        const MorphFrameCopy f = o.frame(0);
        // A width or height of 0 is expected to behave like 1. The 64-bit type matters as well:
        // 4095 * 65535 * 16 does not fit a signed 32-bit int.
        const std::uint64_t w = std::max(c.width, 1u), h = std::max(c.height, 1u);
        Points expected;
        for (const auto& p : s.keyShapes[0].geometry.points) {
            // Grid coordinates run up to 4095 and the result is cut off, so it stays below the
            // output size: at width 320, 4095 * 320 * 16 >> 16 is 319, and at width 1 it is 0.
            expected.emplace_back(static_cast<int>(p.x * w * 16 >> 16), static_cast<int>(p.y * h * 16 >> 16));
        }
        EXPECT_EQ(pointsOf(f.shapes.at(0)), expected);
        EXPECT_EQ(f.maxX, expected[2].first);
        EXPECT_EQ(f.maxY, expected[1].second);
    }
    // No points: the box starts at the output size and 0.
    MorphStream empty;
    Opened o(empty, 320, 240);
    const MorphFrameCopy f = o.frame(0);
    // With no points to narrow it, the box keeps its minimum above its maximum, so it cannot be
    // mistaken for a box around a single point.
    EXPECT_EQ((std::array<int, 4>{f.minX, f.minY, f.maxX, f.maxY}), (std::array<int, 4>{320, 240, 0, 0}));
}

TEST(MorphFrames, ANewShapeAppearsFromTheNextKeyFrameOn) {
    MorphStream s = movingSquare(2);
    MorphSegmentShape added;
    added.type = 1;
    added.opCode = 1;
    added.geometry = geometry({10, 10}, {{10, 10}, {20, 30}});
    s.segments[0].shapes.push_back(added);
    // The next segment keeps both.
    MorphSegment keep;
    keep.steps = 2;
    // Operation 0 carries no geometry, so the point (1, 1) only satisfies target() and is dropped
    // again on the next line.
    keep.shapes = {target(0, 0, {{1, 1}}), MorphSegmentShape{}};
    keep.shapes[0].geometry.reset();
    keep.shapes[1].type = 1;
    keep.shapes[1].opCode = 0;
    // Source 1 is the shape added by the segment before: sources count the shapes of the key frame
    // the segment starts from, not those of the first key frame.
    keep.shapes[1].ops = {MorphOp{0, 1, {}, std::nullopt}};
    s.segments.push_back(keep);
    test::countFrames(s);
    Opened o(s);
    // With 2 steps per segment, frames 0, 2 and 4 are key frames. The added shape has nothing to
    // move from, so frame 1 still shows one shape and frame 2 is the first with both.
    EXPECT_EQ(o.frame(0).shapes.size(), 1u);
    EXPECT_EQ(o.frame(1).shapes.size(), 1u);
    const MorphFrameCopy key = o.frame(2);
    ASSERT_EQ(key.shapes.size(), 2u);
    EXPECT_EQ(pointsOf(key.shapes[1]), (Points{{10, 10}, {20, 30}}));
    // Frame 3 lies halfway through the second segment, and operation 0 keeps both shapes exactly
    // as they were at frame 2, including the type of the added one.
    const MorphFrameCopy kept = o.frame(3);
    ASSERT_EQ(kept.shapes.size(), 2u);
    EXPECT_EQ(kept.shapes[1].type, MORPH_RECTANGLE);
    EXPECT_EQ(pointsOf(kept.shapes[1]), (Points{{10, 10}, {20, 30}}));
    EXPECT_EQ(pointsOf(kept.shapes[0]), (Points{{500, 900}, {600, 900}, {600, 1000}}));
}

TEST(MorphFrames, APointLikeTheOneProducedBeforeItIsLeftOut) {
    MorphStream s;
    s.keyShapes = {keyPolygon({{100, 100}, {100, 100}, {300, 100}, {300, 100}, {100, 100}})};
    MorphSegment segment;
    segment.steps = 2;
    // The two equal key points (300, 100) have different targets and so give (300, 100) and (400,
    // 100), both kept. What counts is the computed point, not the input. The point (150, 150) also
    // stays at both ends of the list, because only a point and the one produced just before it are
    // compared.
    segment.shapes = {target(3, 0, {{200, 200}, {200, 200}, {300, 100}, {500, 100}, {200, 200}})};
    s.segments = {segment};
    test::countFrames(s);
    Opened o(s);
    // Pairs from the last: (100,100)-(200,200); (300,100)-(500,100); (300,100)-(300,100);
    // (100,100)-(200,200) twice, the second left out.
    EXPECT_EQ(pointsOf(o.frame(1).shapes.at(0)), (Points{{150, 150}, {300, 100}, {400, 100}, {150, 150}}));
}

TEST(MorphColours, PenFillAndBackgroundFadePerChannel) {
    MorphStream s;
    s.keyTags = {MorphTag::background(0x00ff8000)};
    s.keyShapes = {
        keyPolygon({{0, 0}, {10, 10}}, {MorphAttribute::pen(0x10204000), MorphAttribute::fill(0xff0000ff)})};
    MorphSegment segment;
    segment.steps = 4;
    segment.tags = {MorphTag::background(0x80808000)};
    segment.shapes = {target(3, 0, {{0, 0}, {10, 10}},
                             {MorphAttribute::pen(0x30106077), MorphAttribute::fill(0x00ff0000)})};
    s.segments = {segment};
    test::countFrames(s);
    Opened o(s);
    // The shift rounds down for falling channels too: from 0xff to 0x80 at t = 16384, 16384 * -127
    // >> 16 is -32, not -31, giving 0xdf. An expectation that rounded towards zero would be off by
    // one here.
    auto channel = [](int from, int to, int t) { return from + ((t * (to - from)) >> 16); };
    // Only the three upper bytes are blended; the low byte of the result stays 0.
    auto colour = [&](std::uint32_t from, std::uint32_t to, int t) {
        std::uint32_t v = 0;
        for (int shift : {8, 16, 24}) {
            v |= static_cast<std::uint32_t>(channel((from >> shift) & 0xff, (to >> shift) & 0xff, t))
                 << shift;
        }
        return v;
    };
    for (std::uint32_t k = 1; k < 4; ++k) {
        SCOPED_TRACE(k);
        const int t = static_cast<int>(k * 16384);
        const MorphFrameCopy f = o.frame(k);
        EXPECT_EQ(f.background, colour(0x00ff8000, 0x80808000, t));
        EXPECT_EQ(f.shapes.at(0).pen, colour(0x10204000, 0x30106077, t));
        EXPECT_EQ(f.shapes.at(0).fill, colour(0xff0000ff, 0x00ff0000, t));
        // The target pen ends in 0x77, but a blended colour must not pick up any of it.
        EXPECT_EQ(f.shapes.at(0).pen & 0xff, 0u);
    }
    // A fixed number beside the lambda, so a mistake shared by the lambda and the engine would
    // still show: 0 to 0x80 gives 0x20, 0xff to 0x80 gives 0xdf, and 0x80 stays.
    EXPECT_EQ(o.frame(1).background, 0x20df8000u);
    const MorphFrameCopy last = o.frame(4);
    EXPECT_EQ(last.background, 0x80808000u);
    // At the key frame the colour is the stored one, low byte 0x77 included, not a blend that has
    // reached its end.
    EXPECT_EQ(last.shapes.at(0).pen, 0x30106077u);
}

TEST(MorphColours, TagsAndAttributesAsTheyAreSkippedAndReset) {
    MorphStream s;
    // The 3000-byte tag is longer than one request may be, so skipping it cannot rely on its data
    // being at hand in one piece.
    s.keyTags = {MorphTag::skipped(0x0123, {1, 2}), MorphTag::skipped(0x9000, Bytes(3000, 0xee)),
                 MorphTag::background(0x11111100), MorphTag::value(0x1234), MorphTag::skipped(0x8002, {})};
    s.keyShapes = {
        keyPolygon({{1, 1}}, {MorphAttribute::pen(0x22222200), MorphAttribute::fill(0x33333300),
                              MorphAttribute::width(9), MorphAttribute::skipped(0x05, {7}),
                              MorphAttribute::skipped(0x90, Bytes(200, 1))}),
        keyPolygon({{1, 1}},
                   {MorphAttribute::pen(0x22222200), MorphAttribute::fill(0x33333300),
                    MorphAttribute::width(9), MorphAttribute::reset(0x80), MorphAttribute::reset(0x81),
                    MorphAttribute::reset(0x01), MorphAttribute::reset(0x02)}),
    };
    s.frameCount = 2;
    MorphSegment segment;
    // The value tag decides what becomes of the background: with 0x1234 in the key frame the
    // background stands, while with 0x8001 here it is dropped, and frame 1 reports no colour.
    segment.tags = {MorphTag::background(0x44444400), MorphTag::value(0x8001)};
    segment.shapes = {target(0, 0, {{1, 1}})};
    segment.shapes[0].geometry.reset();
    s.segments = {segment};
    test::countFrames(s);
    Opened o(s);
    const MorphFrameCopy f = o.frame(0);
    EXPECT_EQ(f.background, 0x11111100u);
    ASSERT_EQ(f.shapes.size(), 2u);
    EXPECT_EQ(f.shapes[0].pen, 0x22222200u);
    EXPECT_EQ(f.shapes[0].fill, 0x33333300u);
    EXPECT_EQ(f.shapes[0].width, 9);
    // The resets do not all lead to the same kind of value: the pen goes back to 0, the fill to no
    // colour and the width to 1.
    EXPECT_EQ(f.shapes[1].pen, 0u);
    EXPECT_EQ(f.shapes[1].fill, kMorphNoColour);
    EXPECT_EQ(f.shapes[1].width, 1);
    EXPECT_EQ(o.frame(1).background, kMorphNoColour);
}

TEST(MorphFaults, ShapesAreNeverReadPastTheirPoints) {
    struct Case {
        const char* name;
        MorphSegmentShape shape;
        std::uint32_t error;
    };
    // Gives the shape's single operation an index map. As the rows below show, operation 6 has one
    // entry per target point that picks a source point, and operation 7 has one entry per source
    // point that picks a target point.
    auto mapped = [](std::uint8_t code, std::vector<MorphCoord> points, Bytes map) {
        MorphSegmentShape s = target(code, 0, std::move(points));
        s.ops[0].map = std::move(map);
        return s;
    };
    // The source is the 3-point polygon of movingSquare, so the valid indices are 0 to 2 for
    // operation 6, and 0 to 1 for operation 7 with its 2-point targets. Rows that stay just inside
    // a limit stand beside those just outside, so a check that is too strict fails as well.
    const std::vector<Case> cases = {
        {"operation 3 over a target with fewer points", target(3, 0, {{1, 1}, {2, 2}}), MORPH_ERROR_CORRUPT},
        {"operation 2 over a target with fewer points", target(2, 0, {{1, 1}}), MORPH_ERROR_CORRUPT},
        {"map index beyond the smaller target", mapped(7, {{1, 1}, {2, 2}}, {0, 2, 1}), MORPH_ERROR_CORRUPT},
        {"map index of M", mapped(7, {{1, 1}, {2, 2}}, {0, 3, 1}), MORPH_ERROR_CORRUPT},
        {"map within the smaller target", mapped(7, {{1, 1}, {2, 2}}, {0, 1, 1}), 0},
        {"map over a smaller source", mapped(6, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {0, 1, 3, 2}),
         MORPH_ERROR_CORRUPT},
        {"map within the smaller source", mapped(6, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {0, 1, 2, 2}), 0},
        {"source beyond the key frame", target(3, 1, {{1, 1}, {2, 2}, {3, 3}}), MORPH_ERROR_CORRUPT},
        {"operation 3 as it should be", target(3, 0, {{1, 1}, {2, 2}, {3, 3}}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MorphStream s = movingSquare(2);
        // Only the shape is replaced and the 2 steps stay, so the frame counts still hold and any
        // error comes from the shape itself.
        s.segments[0].shapes = {c.shape};
        Opened o(s);
        ASSERT_EQ(o.header, MORPH_KEL_HEADER);
        EXPECT_EQ(o.error(1), c.error);
        // Asked again, the frame is read again from the key frame, with the same outcome.
        EXPECT_EQ(o.error(1), c.error);
    }
}

TEST(MorphFaults, OperationOneFromBeyondTheKeyFrameKeepsTheTargetsColours) {
    MorphStream s = movingSquare(2);
    MorphSegmentShape several;
    several.type = 5;
    several.attributes = {MorphAttribute::pen(0x01020300), MorphAttribute::width(4)};
    // The code 255 announces a list of operations. Each yields a shape of its own from the same
    // target, so this one segment shape produces two shapes in the frame.
    several.opCode = 255;
    // Source 7 does not exist, as the key frame has two shapes. Operation 3 with a missing source
    // is an error, but operation 1 accepts it and uses the target's own colours and width
    // unblended.
    several.ops = {MorphOp{1, 7, {}, std::nullopt}, MorphOp{1, 0, {}, std::nullopt}};
    several.geometry = geometry({5, 5}, {{5, 5}, {6, 7}});
    // Halfway from 0x0a0b0c00 to 0x01020300 each channel falls by 9 / 2, rounded down to -5: 10,
    // 11 and 12 become 5, 6 and 7, the 0x05060700 expected below.
    s.keyShapes[0].attributes = {MorphAttribute::pen(0x0a0b0c00)};
    s.keyShapes.push_back(s.keyShapes[0]);
    s.segments[0].shapes = {several};
    Opened o(s);
    const MorphFrameCopy f = o.frame(1);
    ASSERT_EQ(f.shapes.size(), 2u);
    EXPECT_EQ(f.shapes[0].pen, 0x01020300u);
    EXPECT_EQ(f.shapes[0].width, 4);
    EXPECT_EQ(f.shapes[0].type, 5);
    EXPECT_EQ(pointsOf(f.shapes[0]), (Points{{5, 5}, {6, 7}}));
    // With a source of the key frame: its colours fade, its width stays.
    EXPECT_EQ(f.shapes[1].pen, 0x05060700u);
    // The source sets no width, so this is the default 1 and not the target's 4, whereas the type
    // does come from the target.
    EXPECT_EQ(f.shapes[1].width, 1);
    EXPECT_EQ(f.shapes[1].type, 5);
}

TEST(MorphFaults, AStreamThatEndsEarlyIsCorrupted) {
    const MorphStream s = twoSegments();
    const Bytes whole = test::writeMorph(s);
    // In the header, the key frame's tags, the key frame's geometry, the second segment.
    for (std::size_t keep : {std::size_t{11}, std::size_t{19}, std::size_t{25}, whole.size() - 3}) {
        SCOPED_TRACE(keep);
        MorphTestClient client(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
        client.setup(4096, 4096);
        const auto header = client.start();
        // The cut at 11 bytes falls inside the 12-byte header, so there start() itself reports the
        // error and no frame can be asked for.
        if (header == MORPH_KEL_FAIL) {
            EXPECT_EQ(client.errorCode(), MORPH_ERROR_CORRUPT);
            continue;
        }
        ASSERT_EQ(header, MORPH_KEL_HEADER);
        // Frame 8 is the last and needs both segments, so the run meets the cut wherever it lies,
        // even when only the final 3 bytes are gone.
        ASSERT_EQ(client.frame(8), MORPH_KEL_FAIL);
        EXPECT_EQ(client.errorCode(), MORPH_ERROR_CORRUPT);
    }
    // Segments that do not reach the frame count.
    MorphStream shortOfFrames = s;
    // The two segments cover frames 0 to 8, so the header now promises three frames more than
    // there is data for.
    shortOfFrames.frameCount = 12;
    Opened o(shortOfFrames);
    EXPECT_EQ(o.frame(7).shapes.size(), 1u);
    // Frame 8 can be had when it is the last of 9 frames. With 12 announced it counts as the
    // beginning of a third segment, which the stream does not have.
    EXPECT_EQ(o.error(8), MORPH_ERROR_CORRUPT);
    EXPECT_EQ(o.error(11), MORPH_ERROR_CORRUPT);
    // The client says there is more than it has: the missing bytes read as zeros, and the run ends.
    MorphTestClient liar(Bytes(whole.begin(), whole.begin() + 40));
    liar.setReportedSize(100000);
    liar.setup(4096, 4096);
    ASSERT_EQ(liar.start(), MORPH_KEL_HEADER);
    // Either a frame or an error is acceptable here; the point is that the run comes to an end on
    // data made up of zeros.
    EXPECT_TRUE(liar.frame(8).has_value());
}

TEST(MorphMemory, AFrameThatDoesNotFitIsOutOfMemory) {
    MorphStream s = movingSquare(2);
    std::vector<MorphCoord> points;
    for (int i = 0; i < 200; ++i) points.push_back({i, i});
    s.keyShapes = {keyPolygon(points), keyPolygon(points)};
    s.segments[0].shapes = {target(3, 0, points), target(3, 1, points)};
    struct Case {
        std::size_t work;
        std::optional<unsigned> kind;
    };
    // Too small for the key frame; for the frames between key frames only; large enough.
    for (const Case c :
         {Case{400, MORPH_KEL_FAIL}, Case{4000, MORPH_KEL_FAIL}, Case{16384, MORPH_KEL_FRAME}}) {
        SCOPED_TRACE(c.work);
        Opened o(s, 4096, 4096, c.work);
        // The header can be read whatever the size of the work area; running out of memory shows
        // only when a frame is asked for.
        ASSERT_EQ(o.header, MORPH_KEL_HEADER);
        // From 4000 bytes on the key frame alone fits, so the failure of frame 1 in that row is
        // due to the extra room the frames in between need.
        if (c.work > 400) {
            EXPECT_EQ(o.client.frame(0), MORPH_KEL_FRAME);
        }
        EXPECT_EQ(o.client.frame(1), c.kind);
        if (c.kind == MORPH_KEL_FAIL) {
            EXPECT_EQ(o.client.errorCode(), MORPH_ERROR_MEMORY);
        }
    }
    MorphTestClient none(test::writeMorph(s));
    // Calls the engine directly to give it no work area at all. A null area of size 0 must lead to
    // the memory error, not to a write through the pointer.
    morphdec_setup(nullptr, 0, 10, 10);
    ASSERT_EQ(none.start(), MORPH_KEL_HEADER);
    EXPECT_EQ(none.frame(0), MORPH_KEL_FAIL);
    EXPECT_EQ(none.errorCode(), MORPH_ERROR_MEMORY);
}

// A stream of several kilobytes: long skipped tags and many shapes.
MorphStream largeStream() {
    MorphStream s;
    s.extensions = {Bytes(5000, 7)};
    s.keyTags = {MorphTag::skipped(0x8123, Bytes(4500, 1))};
    std::vector<MorphCoord> points;
    // The coordinates stay within the 12-bit grid: x runs up to 693 and y from 4000 down to 3505.
    for (int i = 0; i < 100; ++i) points.push_back({i * 7, 4000 - i * 5});
    for (int i = 0; i < 20; ++i) s.keyShapes.push_back(keyPolygon(points));
    for (int g = 0; g < 3; ++g) {
        MorphSegment segment;
        segment.steps = 3;
        segment.tags = {MorphTag::skipped(0x8123, Bytes(3000, 2))};
        // Each of the 20 shapes takes the key shape with the same index as its source. The middle
        // segment uses operation 4, so a run to the last frame passes through both kinds.
        for (std::uint8_t i = 0; i < 20; ++i) segment.shapes.push_back(target(g == 1 ? 4 : 3, i, points));
        if (g == 1) {
            for (auto& shape : segment.shapes) {
                // Operation 4 carries just an origin, so the point list that target() filled in
                // has to go before the stream is written.
                shape.geometry.reset();
                shape.origin = MorphCoord{50, 60};
            }
        }
        s.segments.push_back(segment);
    }
    test::countFrames(s);
    return s;
}

TEST(MorphProtocol, RequestsStayWithinAHalfAndTheLength) {
    const Bytes stream = test::writeMorph(largeStream());
    // Guards the test itself: a stream that fitted into a few requests would not put the limits to
    // use.
    ASSERT_GT(stream.size(), 20000u);
    MorphTestClient client(stream);
    client.setup(320, 240, 1 << 20);
    ASSERT_EQ(client.start(), MORPH_KEL_HEADER);
    // The order jumps forwards and backwards, so segments are read on and the stream is also
    // started again from the key frame. The limits must hold on both paths.
    for (std::uint32_t f : {9u, 0u, 5u, 1u, 9u, 3u}) ASSERT_EQ(client.frame(f), MORPH_KEL_FRAME) << f;
    EXPECT_TRUE(client.requestsInside());
    for (const auto& r : client.requests()) {
        EXPECT_LE(r.count, 2048u);
        // The sum is taken in 64 bits, since a 32-bit offset plus count could wrap around and look
        // as if it lay inside the stream.
        EXPECT_LE(std::uint64_t{r.offset} + r.count, stream.size());
    }
}

TEST(MorphProtocol, LateContinuationsFinishTheRunAndStaleOnesDoNothing) {
    const Bytes stream = test::writeMorph(largeStream());
    MorphTestClient reference(stream);
    reference.setup(320, 240, 1 << 20);
    ASSERT_EQ(reference.start(), MORPH_KEL_HEADER);
    ASSERT_EQ(reference.frame(7), MORPH_KEL_FRAME);
    const MorphFrameCopy expected = reference.lastFrame().value();

    MorphTestClient client(stream);
    client.setup(320, 240, 1 << 20);
    ASSERT_EQ(client.start(), MORPH_KEL_HEADER);
    // Saved before the frame is begun, so its run id belongs to the header run that has already
    // finished.
    const auto stale = client.lastContinuation();
    client.beginFrame(7);
    // The bound turns a run that gets stuck into a failure at the check below instead of an
    // endless loop.
    for (int i = 0; i < 1000 && !client.finalKind(); ++i) {
        // A continuation of an earlier run, between the real ones: ignored.
        stale.continuation(stale.runId);
        client.pumpSteps(1);
    }
    ASSERT_EQ(client.finalKind(), MORPH_KEL_FRAME);
    EXPECT_EQ(client.lastFrame().value(), expected);
}

TEST(MorphProtocol, AnAbortAtAnyStepEndsTheRunAndTheNextStartWorks) {
    const Bytes stream = test::writeMorph(largeStream());
    MorphTestClient reference(stream);
    reference.setup(320, 240, 1 << 20);
    ASSERT_EQ(reference.start(), MORPH_KEL_HEADER);
    // Leaves only the requests of the frame run in the log, which the number of steps to try is
    // taken from.
    reference.clearLog();
    ASSERT_EQ(reference.frame(8), MORPH_KEL_FRAME);
    const MorphFrameCopy expected = reference.lastFrame().value();
    // The 4 extra steps take the loop past the end of the run, so an abort after the final result
    // is tried as well as one at each point before it.
    const std::size_t steps = reference.requests().size() + 4;
    for (std::size_t at = 0; at < steps; ++at) {
        SCOPED_TRACE(at);
        MorphTestClient client(stream);
        client.setup(320, 240, 1 << 20);
        ASSERT_EQ(client.start(), MORPH_KEL_HEADER);
        client.beginFrame(8);
        client.pumpSteps(static_cast<int>(at));
        // Has to be noted before the abort, which gives an unfinished run its final result and
        // would make both cases look alike.
        const bool ended = client.finalKind().has_value();
        morphdec_abort();
        client.pump();
        // A run that had already delivered its frame keeps that result; the abort must not replace
        // it.
        if (ended) {
            EXPECT_EQ(client.finalKind(), MORPH_KEL_FRAME);
        } else {
            EXPECT_EQ(client.finalKind(), MORPH_KEL_ABORT);
        }
        // The same client again: the frame as a fresh run gives it.
        ASSERT_EQ(client.start(), MORPH_KEL_HEADER);
        ASSERT_EQ(client.frame(8), MORPH_KEL_FRAME);
        EXPECT_EQ(client.lastFrame().value(), expected);
    }
    // An abort while nothing runs ends nothing: the next frame is read from the key frame.
    MorphTestClient idle(stream);
    idle.setup(320, 240, 1 << 20);
    ASSERT_EQ(idle.start(), MORPH_KEL_HEADER);
    ASSERT_EQ(idle.frame(8), MORPH_KEL_FRAME);
    morphdec_abort();
    EXPECT_EQ(idle.frame(8), MORPH_KEL_FRAME);
    EXPECT_EQ(idle.lastFrame().value(), expected);
}

TEST(MorphProtocol, AStartOrFrameWhileARunIsBusyEndsThatRun) {
    const Bytes stream = test::writeMorph(largeStream());
    MorphTestClient first(stream);
    first.setup(320, 240, 1 << 20);
    ASSERT_EQ(first.start(), MORPH_KEL_HEADER);
    first.beginFrame(8);
    // A precondition of the test: the run must still be waiting for data, or the second client
    // would have nothing to interrupt.
    ASSERT_FALSE(first.finalKind().has_value());
    const auto waiting = first.lastContinuation();

    MorphTestClient second(test::writeMorph(movingSquare(4)));
    EXPECT_EQ(second.start(), MORPH_KEL_HEADER);
    // The first client is told about the end of its run during the second's start, without being
    // pumped itself.
    EXPECT_EQ(first.finalKind(), MORPH_KEL_ABORT);
    // The first run's continuation is stale now.
    waiting.continuation(waiting.runId);
    // The late continuation must leave the second client's state alone, so its frames still come
    // out as usual.
    EXPECT_EQ(second.frame(2), MORPH_KEL_FRAME);
    // The first client's stream is gone: its frames end like an abort.
    EXPECT_EQ(first.frame(1), MORPH_KEL_ABORT);
}

}  // namespace
}  // namespace kel::forge
