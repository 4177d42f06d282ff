// The morph engine on damaged streams: every stream of the writer cut at every byte, and with each
// byte changed, ends every request in a frame or an error, never in a stall or a loop.
#include <gtest/gtest.h>

#include <algorithm>

#include "MorphTestClient.h"
#include "MorphWriter.h"

namespace kel::forge {
namespace {

using animengines::MORPH_KEL_FAIL;
using animengines::MORPH_KEL_FRAME;
using animengines::MORPH_KEL_HEADER;
using test::Bytes;
using test::MorphAttribute;
using test::MorphCoord;
using test::MorphGeometry;
using test::MorphKeyShape;
using test::MorphOp;
using test::MorphSegment;
using test::MorphSegmentShape;
using test::MorphStream;
using test::MorphTag;

// Builds one target shape with the same pen, fill and width each time, so that the calls differ in
// type, operations and geometry. Geometry and origin are optional, since some shapes below give
// only one of them or neither.
MorphSegmentShape shapeOf(std::uint8_t type, std::uint8_t code, std::vector<MorphOp> ops,
                          std::optional<MorphGeometry> geometry, std::optional<MorphCoord> origin = {}) {
    MorphSegmentShape s;
    s.type = type;
    s.attributes = {MorphAttribute::pen(0x10203000), MorphAttribute::fill(0x40506000),
                    MorphAttribute::width(2)};
    // The code is given apart from the operations: a code such as 3 or 7 goes with one operation
    // of that number, while 111, 127 and 255 go with lists of two or three.
    s.opCode = code;
    s.ops = std::move(ops);
    s.geometry = std::move(geometry);
    s.origin = origin;
    return s;
}

// Streams with every part of the format: extensions, tags of each kind, every shape type, every
// operation code and both map directions.
std::vector<Bytes> streams() {
    // The three geometries differ in their number of points, and the shapes below reuse them, so
    // one shape type meets different point counts.
    const MorphGeometry tri{{10, 10}, {{10, 10}, {60, 20}, {30, 70}}};
    const MorphGeometry quad{{900, 900}, {{900, 900}, {1000, 900}, {1000, 1000}, {900, 1000}}};
    const MorphGeometry box{{5, 5}, {{5, 5}, {300, 200}}};
    MorphStream s;
    s.extensions = {Bytes(7, 1), Bytes(3, 2)};
    s.keyTags = {MorphTag::background(0x01020300), MorphTag::skipped(0x0005, {1, 2}),
                 MorphTag::skipped(0x8123, Bytes(9, 4)), MorphTag::value(0x8001)};
    // The third key shape has no attributes at all, which covers the empty list beside the ones
    // with skipped and reset entries.
    s.keyShapes = {
        MorphKeyShape{3, {MorphAttribute::pen(0x11111100), MorphAttribute::skipped(0x90, {1, 2, 3})}, tri},
        MorphKeyShape{4, {MorphAttribute::reset(0x81), MorphAttribute::skipped(0x05, {9})}, quad},
        MorphKeyShape{1, {}, box}};
    MorphSegment one;
    one.steps = 3;
    one.tags = {MorphTag::background(0x40404000)};
    one.shapes = {
        shapeOf(0, 3, {MorphOp{3, 0, {}, {}}}, tri),
        shapeOf(4, 7, {MorphOp{7, 1, {}, Bytes{0, 1, 1, 0}}}, MorphGeometry{{1, 1}, {{1, 1}, {2, 2}}}),
        shapeOf(2, 2, {MorphOp{2, 2, {10, -20, 30, 5, 0, 0, -7, 3}, {}}}, box),
        shapeOf(5, 5, {MorphOp{5, 1, {256, 20, -20, 256}, {}}}, {}, MorphCoord{400, 400}),
        shapeOf(4, 1, {}, quad),
    };
    MorphSegment two;
    two.steps = 4;
    two.shapes = {
        shapeOf(3, 111, {MorphOp{0, 0, {}, {}}, MorphOp{3, 0, {}, {}}, MorphOp{1, 200, {}, {}}}, {}),
        shapeOf(4, 127, {MorphOp{4, 1, {}, {}}, MorphOp{7, 1, {}, Bytes{1, 0}}}, {}, MorphCoord{50, 50}),
        shapeOf(4, 255,
                {MorphOp{6, 4, {1, 2, 3, 4, 5, 6, 7, 8}, Bytes{3, 2, 1, 0, 0}}, MorphOp{1, 3, {}, {}}},
                MorphGeometry{{7, 7}, {{7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}}}),
        shapeOf(2, 0, {MorphOp{0, 2, {}, {}}}, {}),
        shapeOf(4, 4, {MorphOp{4, 3, {}, {}}}, {}, MorphCoord{4000, 4000}),
    };
    s.segments = {one, two};
    // Has to follow the assignment of the segments, as the frame counts are derived from the
    // finished stream.
    test::countFrames(s);
    std::vector<Bytes> list = {test::writeMorph(s)};
    // The second stream keeps the key frame with its tags and shapes but has no segments. Its
    // counts are set by hand, because the copy still carries those of the full stream.
    MorphStream single = s;
    single.segments.clear();
    single.keyFrameCount = 1;
    single.frameCount = 2;
    list.push_back(test::writeMorph(single));
    return list;
}

// The frames asked for: forward, then back to the start, then past the end.
std::vector<std::uint32_t> requests(std::uint32_t frames) {
    // With 20 frames this gives 0 to 11, then 19, 1, 0 and 20. The cap of 12 matters because a
    // damaged header may state a huge frame count, and each request may take many steps. With 0
    // frames the list is 1, 0, 0, all of them outside the stream.
    std::vector<std::uint32_t> list;
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(frames, 12); ++i) list.push_back(i);
    if (frames > 0) list.push_back(frames - 1);
    list.push_back(1);
    list.push_back(0);
    list.push_back(frames);
    return list;
}

// One damaged stream: the header ends in kind 4 or 1, and so does every frame request, within a
// bounded number of continuations.
void runDamaged(const Bytes& bytes) {
    // Turns an endless loop into a test failure: a request that is still going after this many
    // steps has not reached one of the kinds accepted below.
    constexpr int kMostSteps = 100000;
    test::MorphTestClient client(bytes);
    client.setup(320, 240);
    client.beginStart();
    client.pumpSteps(kMostSteps);
    const auto header = client.finalKind();
    ASSERT_TRUE(header == MORPH_KEL_HEADER || header == MORPH_KEL_FAIL);
    // A refused header is a proper end for a damaged stream. There is no frame count to go on
    // with, so no frames are asked for.
    if (header != MORPH_KEL_HEADER) return;
    // All requests go to the same client, even after one has failed, so a failed frame must not
    // keep the next request from ending.
    for (std::uint32_t frame : requests(client.header()->frameCount)) {
        client.beginFrame(frame);
        client.pumpSteps(kMostSteps);
        const auto kind = client.finalKind();
        ASSERT_TRUE(kind == MORPH_KEL_FRAME || kind == MORPH_KEL_FAIL) << "frame " << frame;
    }
    EXPECT_TRUE(client.requestsInside());
}

TEST(MorphBadInput, StreamsCutAtEveryByteEndEachRequest) {
    for (const Bytes& whole : streams()) {
        // Starts with the empty stream and stops one byte short of the whole one, which the next
        // test decodes as its starting point.
        for (std::size_t keep = 0; keep < whole.size(); ++keep) {
            SCOPED_TRACE(keep);
            runDamaged(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
            // An ASSERT in runDamaged() leaves only that function, so the loop has to look for the
            // failure itself or it would go on through the remaining cuts.
            if (HasFatalFailure()) return;
        }
    }
}

TEST(MorphBadInput, StreamsWithAByteChangedEndEachRequest) {
    for (const Bytes& whole : streams()) {
        // The undamaged stream decodes whole.
        test::MorphTestClient client(whole);
        client.setup(320, 240);
        // Without this check a faulty writer would go unnoticed: streams that are refused from the
        // start would pass the damage runs below without reaching the frame code.
        ASSERT_EQ(client.start(), MORPH_KEL_HEADER);
        for (std::uint32_t f = 0; f < client.header()->frameCount; ++f)
            ASSERT_EQ(client.frame(f), MORPH_KEL_FRAME);
        for (std::size_t at = 0; at < whole.size(); ++at) {
            // The values are XORed in, so none of them leaves the byte as it was: 0x03 becomes
            // 0xfc, 0x02 and 0x83. They turn all bits, the lowest one and the highest one.
            for (std::uint8_t change : {std::uint8_t{0xff}, std::uint8_t{0x01}, std::uint8_t{0x80}}) {
                SCOPED_TRACE(::testing::Message() << at << " ^ " << unsigned{change});
                // Starts from the whole stream again each time, so that one byte differs and
                // changes do not add up.
                Bytes damaged = whole;
                damaged[at] ^= change;
                runDamaged(damaged);
                if (HasFatalFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace kel::forge
