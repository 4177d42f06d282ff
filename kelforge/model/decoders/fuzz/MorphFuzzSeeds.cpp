// Writes the seeds of fuzz_morph_engine: streams from the test writer with every operation code,
// both map directions and several operations in a shape, each behind the six bytes that choose the
// output size, the frame order and the delivery, into the folder given as the only argument.
#include <filesystem>
#include <optional>
#include <string>

#include "MorphWriter.h"
#include "testsupport/SeedFiles.h"

using namespace kel::forge::test;

namespace {

// Assembles one two-segment stream in memory, counts its frames and writes it out behind three
// different prefixes, then writes a fourth seed from a copy stripped of its segments. This helper
// gives every segment shape the same pen and fill, so the shapes differ only in type, code,
// operations and placement. A call passes geometry, an origin or neither, but not both.
MorphSegmentShape shape(std::uint8_t type, std::uint8_t code, std::vector<MorphOp> ops,
                        std::optional<MorphGeometry> geometry, std::optional<MorphCoord> origin = {}) {
    MorphSegmentShape s;
    s.type = type;
    s.attributes = {MorphAttribute::pen(0x10203000), MorphAttribute::fill(0x40506000)};
    s.opCode = code;
    s.ops = std::move(ops);
    s.geometry = std::move(geometry);
    s.origin = origin;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    const MorphGeometry tri{{10, 10}, {{10, 10}, {60, 20}, {30, 70}}};
    const MorphGeometry quad{{900, 900}, {{900, 900}, {1000, 900}, {1000, 1000}, {900, 1000}}};
    const MorphGeometry box{{5, 5}, {{5, 5}, {300, 200}}};
    MorphStream s;
    s.extensions = {Bytes(7, 1)};
    s.keyTags = {MorphTag::background(0x01020300), MorphTag::skipped(0x8123, Bytes(9, 4)),
                 MorphTag::value(0x8001)};
    s.keyShapes = {MorphKeyShape{3, {MorphAttribute::pen(0x11111100)}, tri}, MorphKeyShape{4, {}, quad},
                   MorphKeyShape{1, {MorphAttribute::width(3)}, box}};
    MorphSegment one;
    one.steps = 3;
    one.tags = {MorphTag::background(0x40404000)};
    one.shapes = {
        shape(0, 3, {MorphOp{3, 0, {}, {}}}, tri),
        shape(4, 7, {MorphOp{7, 1, {}, Bytes{0, 1, 1, 0}}}, MorphGeometry{{1, 1}, {{1, 1}, {2, 2}}}),
        shape(2, 2, {MorphOp{2, 2, {10, -20, 30, 5, 0, 0, -7, 3}, {}}}, box),
        shape(5, 5, {MorphOp{5, 1, {256, 20, -20, 256}, {}}}, {}, MorphCoord{400, 400}),
        shape(4, 1, {}, quad),
    };
    // The codes 111, 127 and 255 each head a shape with more than one operation. Together with the
    // 2, 3, 5 and 7 of the first segment, the operations here complete the range 0 to 7.
    MorphSegment two;
    two.steps = 4;
    two.shapes = {
        shape(3, 111, {MorphOp{0, 0, {}, {}}, MorphOp{3, 0, {}, {}}, MorphOp{1, 200, {}, {}}}, {}),
        shape(4, 127, {MorphOp{4, 1, {}, {}}, MorphOp{7, 1, {}, Bytes{1, 0}}}, {}, MorphCoord{50, 50}),
        shape(4, 255, {MorphOp{6, 4, {1, 2, 3, 4, 5, 6, 7, 8}, Bytes{3, 2, 1, 0, 0}}, MorphOp{1, 3, {}, {}}},
              MorphGeometry{{7, 7}, {{7, 7}, {8, 8}, {9, 9}, {10, 10}, {11, 11}}}),
        shape(2, 0, {MorphOp{0, 2, {}, {}}}, {}),
        shape(4, 4, {MorphOp{4, 3, {}, {}}}, {}, MorphCoord{4000, 4000}),
    };
    s.segments = {one, two};
    // Both segments have to be in the stream before its frames are counted.
    countFrames(s);
    // Big-endian width and height, then the order and delivery bytes. The target takes sizes
    // modulo 4097, so these give 320 x 240, the largest possible 4096 x 4096, and 1 x 1. A
    // delivery byte of 0 makes the first data request partial: the generator steps to 12345, whose
    // upper bits are 0, and 48 % (count + 1) bytes are delivered. Bytes 3 and 0x11 answer the
    // first request in full.
    const Bytes prefixes[] = {{0x01, 0x40, 0x00, 0xf0, 0x00, 0x00},
                              {0x10, 0x00, 0x10, 0x00, 0x35, 0x03},
                              {0x00, 0x01, 0x00, 0x01, 0x99, 0x11}};
    int n = 0;
    for (const Bytes& prefix : prefixes) {
        Bytes seed = prefix;
        const Bytes stream = writeMorph(s);
        seed.insert(seed.end(), stream.begin(), stream.end());
        kel::testsupport::writeSeed(*folder, "morph-" + std::to_string(n++), seed);
    }
    // The copy keeps the key tags and key shapes; its frame count is set by hand because the
    // segments it was counted with are gone.
    MorphStream single = s;
    single.segments.clear();
    single.keyFrameCount = 1;
    Bytes seed = prefixes[0];
    const Bytes stream = writeMorph(single);
    seed.insert(seed.end(), stream.begin(), stream.end());
    kel::testsupport::writeSeed(*folder, "morph-key-frame", seed);
    return 0;
}
