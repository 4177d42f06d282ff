// The morph engine's lock: two threads decode two streams through the one engine, each taking it
// over from the other at any step. Every frame either comes right or its run ends with an abort.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MorphTestClient.h"
#include "MorphWriter.h"

namespace kel::forge {
namespace {

using animengines::MORPH_KEL_ABORT;
using animengines::MORPH_KEL_FRAME;
using animengines::MORPH_KEL_HEADER;
using test::Bytes;
using test::MorphFrameCopy;
using test::MorphStream;

MorphStream streamOf(int seed) {
    MorphStream s;
    // The remainder keeps coordinates within the 0 to 4095 that the writer accepts. The largest
    // base here, 1752, starts y at 5256, which becomes 1160.
    auto polygon = [&](int base) {
        std::vector<test::MorphCoord> points;
        for (int i = 0; i < 40; ++i) points.push_back({(base + i * 37) % 4096, (base * 3 + i * 91) % 4096});
        return test::MorphGeometry{points[0], points};
    };
    for (int i = 0; i < 6; ++i) s.keyShapes.push_back(test::MorphKeyShape{4, {}, polygon(seed + i * 100)});
    for (int g = 0; g < 4; ++g) {
        test::MorphSegment segment;
        segment.steps = 5;
        // The seed sets the top byte of the colour, so the backgrounds of the two streams differ
        // in every segment: 0x01010100 against 0x02020200 in the first.
        segment.tags = {
            test::MorphTag::background(static_cast<std::uint32_t>(seed * 0x01010100 + g * 0x100))};
        for (std::uint8_t i = 0; i < 6; ++i) {
            test::MorphSegmentShape shape;
            shape.opCode = 3;
            shape.ops = {test::MorphOp{3, i, {}, {}}};
            shape.geometry = polygon(seed + g * 500 + i * 50);
            segment.shapes.push_back(shape);
        }
        s.segments.push_back(segment);
    }
    // Must follow the last segment: four segments of 5 steps and the first key frame make 21
    // frames and 5 key frames.
    test::countFrames(s);
    return s;
}

constexpr std::size_t kWork = 1 << 18;

// Decodes all frames in order, with no other thread running yet, to get the reference for the
// threaded part. The buffer is declared before the client and so outlives it, including any abort
// in its destructor.
std::vector<MorphFrameCopy> framesOf(const Bytes& stream) {
    std::vector<std::uint8_t> work(kWork);
    morphdec_setup(work.data(), work.size(), 320, 240);
    test::MorphTestClient client(stream);
    EXPECT_EQ(client.start(), MORPH_KEL_HEADER);
    std::vector<MorphFrameCopy> frames;
    for (std::uint32_t f = 0; f < client.header()->frameCount; ++f) {
        EXPECT_EQ(client.frame(f), MORPH_KEL_FRAME);
        frames.push_back(client.lastFrame().value());
    }
    return frames;
}

TEST(MorphThreads, TwoStreamsThroughTheEngineEndRightOrAborted) {
    const Bytes streams[2] = {test::writeMorph(streamOf(1)), test::writeMorph(streamOf(2))};
    const std::vector<MorphFrameCopy> expected[2] = {framesOf(streams[0]), framesOf(streams[1])};
    std::atomic<int> right{0}, aborted{0}, wrong{0};
    auto decode = [&](int which) {
        // The work buffer outlives every run of this thread; the other thread may lend its own.
        std::vector<std::uint8_t> work(kWork);
        for (int round = 0; round < 60; ++round) {
            test::MorphTestClient client(streams[which]);
            // Repeated every round, because the other thread may have set up the engine with its
            // own buffer since.
            morphdec_setup(work.data(), work.size(), 320, 240);
            const auto header = client.start();
            // Without a header there is no frame count to loop over, so the round is given up.
            if (header == MORPH_KEL_ABORT) {
                ++aborted;
                continue;
            }
            if (header != MORPH_KEL_HEADER) {
                ++wrong;
                continue;
            }
            const std::uint32_t frames = client.header()->frameCount;
            for (std::uint32_t i = 0; i < frames; ++i) {
                // Odd rounds ask for the frames from last to first: with 21 frames, i = 0 asks for
                // frame 20.
                const std::uint32_t f = (round % 2 == 0) ? i : frames - 1 - i;
                const auto kind = client.frame(f);
                // A frame that arrives but differs from the reference falls through to wrong, as
                // does a failure or a stall, whose empty kind equals neither constant. After an
                // abort the loop goes on with the next frame, which enters the engine anew.
                if (kind == MORPH_KEL_FRAME && client.lastFrame().value() == expected[which][f]) {
                    ++right;
                } else if (kind == MORPH_KEL_ABORT) {
                    ++aborted;
                } else {
                    ++wrong;
                }
            }
        }
    };
    std::thread other(decode, 1);
    decode(0);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    // Guards against a run in which every frame was aborted, which would pass the check above
    // without comparing anything.
    EXPECT_GT(right.load(), 0);
    std::printf("morph frames: %d right, %d aborted\n", right.load(), aborted.load());
}

}  // namespace
}  // namespace kel::forge
