/*
 * Checks how KelChunk reads, skips, refuses, writes and copies length-framed chunks. The tests
 * build buffers with frame and concat, hand them to KelChunk::parse and compare the result with
 * the bytes that getData writes. parse takes the read position by reference and moves it past a
 * chunk it returns as well as past one it skips with a null result, so repeated calls walk the
 * buffer. Refusals are compared by message id through runtimeErrorOf.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "kelmodel/KelChunk.h"
#include "kelmodel/KelChunkAnimation.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelError.h"

namespace kelmodel_chunk_test {

using namespace kel::model;

namespace {

// A framed chunk: id, 32-bit big-endian length, data.
KelBytes frame(std::string_view id, const KelBytes& data) {
    KelBytes out(id.begin(), id.end());
    // The length counts the data alone, not the eight bytes of id and length: three data bytes
    // give length 3 and eleven bytes in all. It matches the data, so tests that need a false
    // length write the bytes by hand or shorten the result.
    kelbytes::appendBe32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

KelBytes concat(std::initializer_list<KelBytes> parts) {
    KelBytes out;
    for (const KelBytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

KelBytes written(const KelChunk& chunk) {
    KelBytes out{0xEE};  // getData must replace, not append
    chunk.getData(out);
    return out;
}

// Turns a refusal into its message id. Without an exception the result is nullopt, which equals no
// id, so a missing error fails the comparison. Other exception types pass through to the test
// framework.
std::optional<std::uint32_t> runtimeErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const KelRuntimeError& error) {
        return error.messageId();
    }
    return std::nullopt;
}

TEST(KelChunkTest, DLSChunkRoundTripsAndHoldsTheBank) {
    const KelBytes bank = {'R', 'I', 'F', 'F', 0x04, 0x00, 0x00, 0x00, 'D', 'L', 'S', ' '};
    const KelBytes file = frame("DLS ", bank);
    std::size_t pos = 0;
    const auto chunk = KelChunk::parse(file, pos, file.size());
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->getType(), KelChunk::kTypeDLS);
    EXPECT_EQ(pos, file.size());
    EXPECT_EQ(written(*chunk), file);
    KelBytes out{1, 2};
    static_cast<const KelChunkDLS&>(*chunk).getBankData(out);
    EXPECT_EQ(out, bank);
}

// A DLS chunk may be empty, unlike an ANIM chunk, which needs its head byte.
TEST(KelChunkTest, EmptyDLSBankIsWrittenAsEightBytes) {
    const KelBytes expected = {'D', 'L', 'S', ' ', 0, 0, 0, 0};
    EXPECT_EQ(written(KelChunkDLS()), expected);
    std::size_t pos = 0;
    const auto parsed = KelChunk::parse(expected, pos, expected.size());
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(written(*parsed), expected);
}

// One ANIM chunk and its decoded form. The head byte holds the id in its top five bits and the
// type code in its low two: 0x2B is 00101 0 11, so id 5 and code 11, which is type 2. Code 00 is
// type 1.
struct AnimationCase {
    KelBytes chunkData;
    int animationId;
    int animationType;
    KelBytes animationData;
    KelBytes writtenData;  // chunk data written back
};

TEST(KelChunkTest, AnimationHeadByteGivesIdAndTypeAndIsWrittenBack) {
    const std::vector<AnimationCase> cases = {
        {{0x2B, 'S', 'V', 'G'}, 5, 2, {'S', 'V', 'G'}, {0x2B, 'S', 'V', 'G'}},
        {{0x28, 0x01, 0x02}, 5, 1, {0x01, 0x02}, {0x28, 0x01, 0x02}},
        {{0x28}, 5, 1, {}, {0x28}},
        {{0xFB, 0x00}, 31, 2, {0x00}, {0xFB, 0x00}},
        {{0x00, 0x77}, 0, 1, {0x77}, {0x00, 0x77}},
        // Bit 2 is not read and written as 0.
        {{0x2C, 0x09}, 5, 1, {0x09}, {0x28, 0x09}},
        {{0x2F, 0x09}, 5, 2, {0x09}, {0x2B, 0x09}},
        // Type codes 01 and 10 are type 0, which keeps no data and writes none.
        {{0x29, 0x01, 0x02}, 5, 0, {}, {}},
        {{0x2A}, 5, 0, {}, {}},
    };
    for (const AnimationCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.chunkData));
        // The frame is built from the case's data, so a chunk of type 0 is read with a nonzero
        // length and written back with length 0.
        const KelBytes file = frame("ANIM", c.chunkData);
        std::size_t pos = 0;
        const auto chunk = KelChunk::parse(file, pos, file.size());
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(pos, file.size());
        EXPECT_EQ(chunk->getType(), KelChunk::kTypeAnimation);
        const auto& animation = static_cast<const KelChunkAnimation&>(*chunk);
        EXPECT_EQ(animation.getAnimationId(), c.animationId);
        EXPECT_EQ(animation.getAnimationType(), c.animationType);
        KelBytes data{0xEE};
        animation.getAnimationData(data);
        EXPECT_EQ(data, c.animationData);
        EXPECT_EQ(written(animation), frame("ANIM", c.writtenData));
    }
}

// The head byte is id << 3 plus the type code: id 3 with type 1 gives 0x18, id 0 with type 2 gives
// 0x03. Type 0 drops the data it was given. Id 33 keeps its low five bits, 1, and gives 0x08.
TEST(KelChunkTest, ConstructedAnimationIsWrittenWithHeadByte) {
    const KelBytes svg = {'<', 's', 'v', 'g', '/', '>'};
    EXPECT_EQ(written(KelChunkAnimation(0, 2, svg)), frame("ANIM", concat({{0x03}, svg})));
    EXPECT_EQ(written(KelChunkAnimation(3, 1, svg)), frame("ANIM", concat({{0x18}, svg})));
    EXPECT_EQ(written(KelChunkAnimation(3, 0, svg)), frame("ANIM", {}));
    // An id beyond five bits must not spill into the type bits.
    EXPECT_EQ(written(KelChunkAnimation(33, 1, {})), frame("ANIM", {0x08}));
}

// Positions are sums of frame sizes: 8 + 10 = 18, then 8 + 1 makes 27, then 8 + 2 makes 37. The id
// match is case sensitive, so "dls " is skipped like "LIST".
TEST(KelChunkTest, SkipsUnknownChunksAndReadsTheNextOne) {
    // Parentheses give ten bytes of 0xAB; braces would give the two bytes 10 and 0xAB.
    const KelBytes list = frame("LIST", KelBytes(10, 0xAB));
    const KelBytes dls = frame("DLS ", {0x01, 0x02});
    const KelBytes dlsLowerCase = frame("dls ", {0x03});
    const KelBytes file = concat({list, dlsLowerCase, dls, frame("trac", {})});

    std::size_t pos = 0;
    EXPECT_EQ(KelChunk::parse(file, pos, file.size()), nullptr);
    EXPECT_EQ(pos, 18u);
    EXPECT_EQ(KelChunk::parse(file, pos, file.size()), nullptr);
    EXPECT_EQ(pos, 27u);
    const auto chunk = KelChunk::parse(file, pos, file.size());
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(written(*chunk), dls);
    EXPECT_EQ(pos, 37u);
}

struct ShortageCase {
    std::string name;
    KelBytes file;
    std::size_t pos;
    std::size_t limit;
};

TEST(KelChunkTest, RefusesChunksThatDoNotFitBeforeTheLimit) {
    const KelBytes dls = frame("DLS ", {1, 2, 3});
    // Adding the eight header bytes in 32 bits would wrap: 0xFFFFFFFF + 8 becomes 7 and 0xFFFFFFF9
    // + 8 becomes 1, both of which would seem to fit into nine bytes.
    KelBytes huge = {'D', 'L', 'S', ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    KelBytes nearWrap = {'L', 'I', 'S', 'T', 0xFF, 0xFF, 0xFF, 0xF9, 0x00};
    const std::vector<ShortageCase> cases = {
        {"seven bytes before limit", KelBytes{'D', 'L', 'S', ' ', 0, 0, 0}, 0, 7},
        {"nothing left", dls, dls.size(), dls.size()},
        {"position past limit", dls, 4, 2},
        {"length one beyond limit", dls, 0, dls.size() - 1},
        {"length one beyond buffer", frame("ANIM", {0x28, 0x01}), 0, 10},
        {"length near 2^32", huge, 0, huge.size()},
        {"skipped chunk near 2^32", nearWrap, 0, nearWrap.size()},
        {"empty animation", frame("ANIM", {}), 0, 8},
        {"empty animation before more data", concat({frame("ANIM", {}), dls}), 0, 19},
    };
    // The case is copied because its file may be shortened below; the table is const.
    for (ShortageCase c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves nine bytes under a limit of 10, so the limit alone would let the chunk through
        // and the buffer's own size has to stop it.
        if (c.name == "length one beyond buffer") c.file.pop_back();
        std::size_t pos = c.pos;
        EXPECT_EQ(runtimeErrorOf([&] { KelChunk::parse(c.file, pos, c.limit); }), 10000u);
    }
}

// The empty LIST chunk takes eight bytes, so the refused ANIM chunk starts at 8. The offset names
// that start, not the place where the data runs out.
TEST(KelChunkTest, ReportsChunkOffsetWithShortage) {
    const KelBytes file = concat({frame("LIST", {}), {'A', 'N', 'I', 'M', 0, 0, 0, 9, 0x28}});
    std::size_t pos = 0;
    KelChunk::parse(file, pos, file.size());
    try {
        KelChunk::parse(file, pos, file.size());
        FAIL() << "no error";
    } catch (const KelRuntimeError& error) {
        EXPECT_EQ(error.messageId(), 10000u);
        EXPECT_EQ(error.offset(), std::optional<std::size_t>(8));
    }
}

TEST(KelChunkTest, LimitBeforeBufferEndBoundsTheChunk) {
    // The bytes after the limit are not part of the file.
    const KelBytes file = concat({frame("DLS ", {1, 2, 3, 4}), {0, 0}});
    std::size_t pos = 0;
    EXPECT_EQ(runtimeErrorOf([&] { KelChunk::parse(file, pos, 11); }), 10000u);
    // Reset so that the accepted parse does not depend on where the refused one left the position.
    pos = 0;
    EXPECT_NE(KelChunk::parse(file, pos, 12), nullptr);
    EXPECT_EQ(pos, 12u);
}

TEST(KelChunkTest, CloneIsIndependentCopyOfSameClass) {
    KelChunkDLS dls;
    dls.setData(KelBytes{1, 2, 3});
    const auto dlsCopy = dls.clone();
    dls.setData(KelBytes{9});
    const KelChunk& dlsCopied = *dlsCopy;
    // typeid on a reference to a polymorphic object gives the class of the object itself, so a
    // clone made as another chunk class would show here.
    EXPECT_EQ(typeid(dlsCopied), typeid(KelChunkDLS));
    EXPECT_EQ(written(*dlsCopy), frame("DLS ", {1, 2, 3}));
    EXPECT_EQ(written(dls), frame("DLS ", {9}));

    auto animation = std::make_unique<KelChunkAnimation>(7, 2, KelBytes{4, 5});
    const auto animationCopy = animation->clone();
    // Taken before the original is destroyed; the clone must then still write the same bytes by
    // itself.
    const KelBytes expected = written(*animation);
    animation.reset();
    const KelChunk& animationCopied = *animationCopy;
    EXPECT_EQ(typeid(animationCopied), typeid(KelChunkAnimation));
    EXPECT_EQ(animationCopy->getType(), KelChunk::kTypeAnimation);
    EXPECT_EQ(written(*animationCopy), expected);
}

}  // namespace

}  // namespace kelmodel_chunk_test
