// The airbrush's generators: the minimal standard generator's published values, the R250 table
// after seeding, and the shared sequence.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pixeditmodel/Random.h"

namespace kel::pixedit {
namespace {

TEST(Random, MinimalStandardSteps) {
    CMinStdRandom random(1);
    EXPECT_EQ(random.NextInt(), 16807u);
    EXPECT_EQ(random.NextInt(), 282475249u);
    EXPECT_EQ(random.NextInt(), 1622650073u);
    CMinStdRandom checked(1);
    std::uint32_t value = 0;
    for (int i = 0; i < 10000; ++i) value = checked.NextInt();
    EXPECT_EQ(value, 1043618065u) << "the published check value";
    EXPECT_EQ(checked.Seed(0), 1043618065) << "0 keeps the state";
    EXPECT_EQ(checked.Seed(-5), 1043618065);
    EXPECT_EQ(checked.Seed(42), 42);
    // The largest state reduces through Schrage's decomposition.
    CMinStdRandom top(2147483646);
    EXPECT_EQ(top.NextInt(), 2147466840u);
    CMinStdRandom half(1);
    EXPECT_DOUBLE_EQ(half.NextDouble(), 16807 / 4294967295.0);
}

TEST(Random, R250TableAfterSeeding) {
    CR250Random random;
    EXPECT_EQ(random.Seed(12345), 12345);
    // An independent fill: the minimal standard values from word 249 down, then bit 30 where the
    // next value is above 0x20000000, then the 31 leading bits.
    std::uint32_t table[250];
    std::uint64_t s = 12345;
    auto next = [&s] { return static_cast<std::uint32_t>(s = s * 16807 % 2147483647); };
    for (int i = 249; i >= 0; --i) table[i] = next();
    for (int i = 249; i >= 0; --i)
        if (next() > 0x20000000u) table[i] |= 0x40000000u;
    for (int j = 0; j <= 30; ++j)
        table[3 + 7 * j] = (table[3 + 7 * j] & (0x7FFFFFFFu >> j)) | (0x40000000u >> j);
    for (int i = 0; i < 250; ++i) ASSERT_EQ(CR250Random::TableWord(i), table[i]) << i;

    EXPECT_EQ(CR250Random::TableWord(3) >> 30, 1u) << "bit 30 set, bit 31 clear";
    EXPECT_EQ(CR250Random::TableWord(10) >> 29, 1u) << "bit 29 set, bits 30 and 31 clear";
    for (int i = 0; i < 250; ++i) EXPECT_LT(CR250Random::TableWord(i), 0x80000000u);

    // The steps: word i XOR its partner 103 ahead (or 147 behind), in turn.
    for (int step = 0; step < 600; ++step) {
        const int i = step % 250;
        table[i] ^= table[i >= 147 ? i - 147 : i + 103];
        ASSERT_EQ(random.NextInt(), table[i]) << step;
    }
}

TEST(Random, OneSeedGivesOneSequenceAndZeroContinuesIt) {
    CR250Random a;
    CR250Random b;
    a.Seed(777);
    std::vector<std::uint32_t> first;
    for (int i = 0; i < 300; ++i) first.push_back(a.NextInt());
    b.Seed(777);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(b.NextInt(), first[i]) << i;

    // 0 and negative seeds do not reseed: the next numbers follow on.
    a.Seed(777);
    for (int i = 0; i < 100; ++i) a.NextInt();
    EXPECT_EQ(a.Seed(0), 777);
    EXPECT_EQ(a.NextInt(), first[100]);
    EXPECT_EQ(b.Seed(-3), 777) << "b keeps its stored seed";
    EXPECT_EQ(b.NextInt(), first[101]) << "the table is shared";
}

TEST(Random, R250DoubleIsTheWordOverTheLargestWord) {
    EXPECT_EQ(CR250Random::WordToDouble(0x7FFFFFFF), 1.0);
    EXPECT_EQ(CR250Random::WordToDouble(0), 0.0);
    EXPECT_LT(CR250Random::WordToDouble(0x7FFFFFFE), 1.0);
    CR250Random random;
    random.Seed(99);
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 100; ++i) words.push_back(random.NextInt());
    random.Seed(99);
    for (std::uint32_t word : words) EXPECT_EQ(random.NextDouble(), word / 2147483647.0);
}

}  // namespace
}  // namespace kel::pixedit
