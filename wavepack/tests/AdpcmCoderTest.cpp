// The coder as hosts reach it: loaded from the plug-in, sizes and capacities, block headers, and
// input read only as far as it was given.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "CoderFixture.h"
#include "GuardedBuffer.h"
#include "ImaReference.h"
#include "TestSignal.h"
#include "base/Process.h"

using namespace kel::wavepack;

namespace {

// Fills output buffers before a call, so that a byte written outside the reported range shows up.
constexpr std::uint8_t kUntouched = 0xa5;

// capacity is the room offered in bytes; bytes and consumed are the return value and the
// samplesConsumed expected for it.
struct EncodeCase {
    const char* name;
    std::size_t samples;
    std::size_t blockAlign;
    std::size_t capacity;
    std::size_t bytes;
    std::size_t consumed;
};

class EncodeCapacityTest : public CoderFixture, public ::testing::WithParamInterface<EncodeCase> {};

// The input sits against an inaccessible page: reading a sample that was not given faults.
TEST_P(EncodeCapacityTest, WritesBlocksForGivenSamplesOnly) {
    const EncodeCase& c = GetParam();
    // With no samples the buffer has no data page, and data() is a non-null pointer to the
    // inaccessible page itself.
    GuardedBuffer<std::int16_t> input(c.samples);
    const std::vector<std::int16_t> signal = makeTestSignal(c.samples);
    std::copy(signal.begin(), signal.end(), input.data());
    // The 16 extra bytes lie beyond the capacity told to the coder, so an overrun lands in memory
    // that is checked below.
    std::vector<std::uint8_t> out(c.capacity + 16, kUntouched);

    // No case expects this value, so a call that leaves consumed unset fails.
    std::size_t consumed = 12345;
    const std::size_t written =
        coder().encode(out.data(), c.capacity, input.data(), c.samples, c.blockAlign, consumed);

    EXPECT_EQ(written, c.bytes);
    EXPECT_EQ(consumed, c.consumed);
    // Checking from written onwards covers both the unused capacity and the extra bytes.
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(),
                            [](std::uint8_t b) { return b == kUntouched; }));
}

// A 256-byte block holds 505 samples, so 1010 fill two and 1011 need a third, padded one: 768
// bytes. With room for 767 only two whole blocks fit, and the last sample stays unconsumed. A
// 4-byte block is a header with one sample; a 5-byte block holds 3, so 100 samples take 34 blocks
// or 170 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, EncodeCapacityTest,
                         ::testing::Values(EncodeCase{"TwoBlocksFillCapacity", 1010, 256, 512, 512, 1010},
                                           EncodeCase{"NoBlockBeyondInput", 1010, 256, 2048, 512, 1010},
                                           EncodeCase{"PartialLastBlockPadded", 1011, 256, 2048, 768, 1011},
                                           EncodeCase{"PartialBlockLeftWithoutRoom", 1011, 256, 767, 512,
                                                      1010},
                                           EncodeCase{"CapacityBelowOneBlock", 1010, 256, 255, 0, 0},
                                           EncodeCase{"NoInput", 0, 256, 1024, 0, 0},
                                           EncodeCase{"HeaderOnlyBlocks", 3, 4, 64, 12, 3},
                                           EncodeCase{"OddBlockAlign", 100, 5, 1000, 170, 100},
                                           EncodeCase{"BlockAlignBelowHeader", 100, 3, 1000, 0, 0}),
                         [](const auto& info) { return info.param.name; });

// Here capacity and samples count 16-bit samples, while bytes and consumed count input bytes.
struct DecodeCase {
    const char* name;
    std::size_t bytes;
    std::size_t blockAlign;
    std::size_t capacity;
    std::size_t samples;
    std::size_t consumed;
};

class DecodeCapacityTest : public CoderFixture, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeCapacityTest, DecodesWholeGivenBlocksOnly) {
    const DecodeCase& c = GetParam();
    GuardedBuffer<std::uint8_t> input(c.bytes);
    std::mt19937 random(7);
    // Any byte pattern has to decode, so random input will do; the fixed seed makes each run see
    // the same bytes.
    for (std::uint8_t& b : input.span()) b = static_cast<std::uint8_t>(random());
    std::vector<std::int16_t> out(c.capacity + 16, static_cast<std::int16_t>(0x5a5a));

    std::size_t consumed = 12345;
    const std::size_t written =
        coder().decode(out.data(), c.capacity, input.data(), c.bytes, c.blockAlign, consumed);

    EXPECT_EQ(written, c.samples);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(),
                            [](std::int16_t s) { return s == 0x5a5a; }));
}

// Whole blocks are counted on both sides and the smaller count wins. 612 bytes hold two blocks and
// 100 bytes that stay unconsumed; room for 1009 samples takes one block of 505, as the second
// would need 1010. At 5 bytes per block, 11 bytes give two blocks of 3 samples and leave one byte.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeCapacityTest,
                         ::testing::Values(DecodeCase{"TwoBlocks", 512, 256, 1010, 1010, 512},
                                           DecodeCase{"TrailingPartialBlockLeft", 612, 256, 2020, 1010, 512},
                                           DecodeCase{"OnlyPartialBlock", 100, 256, 2020, 0, 0},
                                           DecodeCase{"CapacityBelowOneBlock", 512, 256, 504, 0, 0},
                                           DecodeCase{"RoomForOneOfTwoBlocks", 512, 256, 1009, 505, 256},
                                           DecodeCase{"OddBlockAlign", 11, 5, 100, 6, 10},
                                           DecodeCase{"BlockAlignBelowHeader", 512, 3, 2020, 0, 0}),
                         [](const auto& info) { return info.param.name; });

enum class Operation { Encode, Decode };

// count is in samples for Encode and in bytes for Decode; expected is in the unit of the output,
// bytes or samples.
struct SizeCase {
    Operation operation;
    std::size_t count;
    std::size_t blockAlign;
    std::size_t expected;
};

class SizeQueryTest : public CoderFixture, public ::testing::WithParamInterface<SizeCase> {};

// The answer reserves one block more than the input needs; callers size their buffers by it.
TEST_P(SizeQueryTest, AnswersOneBlockMoreThanInputNeeds) {
    const SizeCase& c = GetParam();
    std::size_t consumed = 12345;
    // For a count of 0 data() may be null, which does not matter here: a null output is answered
    // before the input pointer is looked at.
    const std::vector<std::int16_t> samples(c.count);
    const std::vector<std::uint8_t> bytes(c.count);
    const std::size_t size = c.operation == Operation::Encode
                                 ? coder().encode(nullptr, 0, samples.data(), c.count, c.blockAlign, consumed)
                                 : coder().decode(nullptr, 0, bytes.data(), c.count, c.blockAlign, consumed);
    EXPECT_EQ(size, c.expected);
    // A size query takes no input, so consumed must come back as zero even though a size is
    // returned.
    EXPECT_EQ(consumed, 0u);
}

// Partial blocks count as whole ones before the extra block is added: 506 samples need two blocks
// and answer 3 * 256 = 768, and 513 bytes count as three blocks and answer 4 * 505 = 2020. Empty
// input still answers one block, and a block size below the header answers 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeQueryTest,
    ::testing::Values(SizeCase{Operation::Encode, 505, 256, 512}, SizeCase{Operation::Encode, 506, 256, 768},
                      SizeCase{Operation::Encode, 1010, 256, 768}, SizeCase{Operation::Encode, 0, 256, 256},
                      SizeCase{Operation::Encode, 3, 4, 16}, SizeCase{Operation::Encode, 505, 3, 0},
                      SizeCase{Operation::Decode, 512, 256, 1515},
                      SizeCase{Operation::Decode, 513, 256, 2020}, SizeCase{Operation::Decode, 0, 256, 505},
                      SizeCase{Operation::Decode, 512, 3, 0}));

class AdpcmCoderTest : public CoderFixture {};

// Each block restarts its predictor but not its step index, so the second header must show where
// the first block's coding ended.
TEST_F(AdpcmCoderTest, SecondBlockHeaderCarriesStepIndexOfFirst) {
    const std::vector<std::int16_t> input = makeTestSignal(1010);
    std::vector<std::uint8_t> out(512);
    std::size_t consumed = 0;
    ASSERT_EQ(coder().encode(out.data(), out.size(), input.data(), input.size(), 256, consumed), 512u);

    const RefImaStream reference = refImaStream(input, 505);
    // If the expected index were 0, a coder that reset the index at every block would pass too.
    ASSERT_NE(reference.blockStartIndex[1], 0);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    // The joined bytes are never negative, so the sample is cast to unsigned to compare equal when
    // it is below zero.
    EXPECT_EQ(out[256] | (out[257] << 8), static_cast<std::uint16_t>(input[505]));
    EXPECT_EQ(out[258], reference.blockStartIndex[1]);
    EXPECT_EQ(out[259], 0);
}

class RoundTripTest : public CoderFixture, public ::testing::WithParamInterface<std::size_t> {};

// What the decoder gives back for every given sample is what the reference model reconstructs, so
// the padding of a last partial block never leaks into the samples that were given.
TEST_P(RoundTripTest, DecodesGivenSamplesAsReferenceReconstructsThem) {
    const std::size_t blockAlign = GetParam();
    // One sample sits in the header and two in each byte after its four: 1 + 2 * (blockAlign - 4),
    // which is 505 for 256 and 1 for 4.
    const std::size_t perBlock = 2 * blockAlign - 7;
    const std::vector<std::int16_t> input = makeTestSignal(30011);
    const std::size_t blocks = (input.size() + perBlock - 1) / perBlock;

    std::size_t consumed = 0;
    // The query's answer has room for a spare block, so the second call's return value, not the
    // vector's size, says how much was encoded.
    std::vector<std::uint8_t> encoded(
        coder().encode(nullptr, 0, input.data(), input.size(), blockAlign, consumed));
    const std::size_t bytes =
        coder().encode(encoded.data(), encoded.size(), input.data(), input.size(), blockAlign, consumed);
    ASSERT_EQ(bytes, blocks * blockAlign);
    ASSERT_EQ(consumed, input.size());

    std::vector<std::int16_t> decoded(
        coder().decode(nullptr, 0, encoded.data(), bytes, blockAlign, consumed));
    const std::size_t samples =
        coder().decode(decoded.data(), decoded.size(), encoded.data(), bytes, blockAlign, consumed);
    ASSERT_EQ(samples, blocks * perBlock);
    ASSERT_EQ(consumed, bytes);

    const RefImaStream reference = refImaStream(input, perBlock);
    // Equal samples alone would not show which block a wrong carried index came from, so the
    // header bytes are compared block by block.
    for (std::size_t b = 0; b < blocks; ++b) {
        EXPECT_EQ(encoded[b * blockAlign + 2], reference.blockStartIndex[b]) << "block " << b;
    }
    // The decoder also returns the padding of the last block, for which the reference has no
    // samples.
    decoded.resize(input.size());
    EXPECT_EQ(decoded, reference.samples);
}

// Block size 4 has no code bytes at all and 5 has a single one; the larger sizes have long runs of
// codes between headers.
INSTANTIATE_TEST_SUITE_P(BlockAligns, RoundTripTest, ::testing::Values(4, 5, 36, 256, 1024, 2048));

// The index byte of a header can hold values beyond the step table. The same codes are decoded
// with 88 to get the expected samples, then with larger values that must change nothing.
TEST_F(AdpcmCoderTest, StepIndexAbove88DecodesAs88) {
    std::vector<std::uint8_t> block(256);
    std::mt19937 random(3);
    for (std::uint8_t& b : block) b = static_cast<std::uint8_t>(random());
    block[2] = 88;
    std::vector<std::int16_t> expected(505);
    std::size_t consumed = 0;
    ASSERT_EQ(coder().decode(expected.data(), expected.size(), block.data(), block.size(), 256, consumed),
              505u);

    // 89 is the first value past the table and 255 the largest a byte can hold.
    for (const int index : {89, 120, 255}) {
        block[2] = static_cast<std::uint8_t>(index);
        std::vector<std::int16_t> decoded(505);
        ASSERT_EQ(coder().decode(decoded.data(), decoded.size(), block.data(), block.size(), 256, consumed),
                  505u);
        EXPECT_EQ(decoded, expected) << "index byte " << index;
    }
}

TEST_F(AdpcmCoderTest, PluginExportsOnlyTheEntryPair) {
    // With -D nm reads the dynamic symbol table, and --defined-only leaves out the symbols the
    // plug-in imports.
    const auto nm = kel::base::Process::start({"/usr/bin/nm", "-D", "--defined-only", CoderLibrary::path()},
                                              kel::base::CaptureOutput::Yes);
    ASSERT_EQ(nm->wait(), 0) << nm->standardError();

    std::set<std::string> names;
    std::istringstream lines(nm->standardOutput());
    // For a defined symbol nm prints three fields, and only the last is kept.
    std::string address, kind, name;
    while (lines >> address >> kind >> name) names.insert(name);
    // Comparing whole sets fails on an extra export as well as on a missing entry.
    EXPECT_EQ(names, (std::set<std::string>{"allocCoder", "freeCoder"}));
}

}  // namespace
