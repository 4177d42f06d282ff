/*
 * Provides a multiplicative congruential generator and an R250 shift-register generator behind
 * CRandom. CMinStdRandom keeps its own state, while CR250Random objects draw from one
 * mutex-guarded table, so seeding or stepping one changes what the others return. The first
 * generator also fills that table.
 */
#include "pixeditmodel/Random.h"

#include <array>
#include <mutex>

namespace kel::pixedit {

namespace {

constexpr int kWords = 250;
constexpr int kPartner = 103;

struct R250Table {
    std::mutex mutex;
    std::array<std::uint32_t, kWords> words{};
    int index = 0;

    // Under the mutex.
    void fill(std::int32_t seed) {
        index = 0;
        // Both passes below draw from this one sequence, so their order determines the table a
        // seed gives.
        CMinStdRandom minStd(seed);
        for (int i = kWords - 1; i >= 0; --i) words[i] = minStd.NextInt();
        for (int i = kWords - 1; i >= 0; --i)
            if (minStd.NextInt() > 0x20000000u) words[i] |= 0x40000000u;
        // A leading one at a falling bit position in 31 words keeps the bit columns independent.
        for (int j = 0; j <= 30; ++j) {
            // j = 0 forces bit 30 in word 3, j = 1 clears bit 30 and sets bit 29 in word 10, and j
            // = 30 leaves word 213 as 1.
            std::uint32_t& word = words[3 + 7 * j];
            word = (word & (0x7FFFFFFFu >> j)) | (0x40000000u >> j);
        }
    }

    std::uint32_t step() {
        const std::lock_guard lock(mutex);
        const int i = index;
        // The partner lies 103 places ahead, wrapped at 250: index 10 uses 113, index 150 uses 3.
        const int partner = i >= kWords - kPartner ? i - (kWords - kPartner) : i + kPartner;
        words[i] ^= words[partner];
        index = i == kWords - 1 ? 0 : i + 1;
        return words[i];
    }
};

// Filled from seed 1 before first use, so that a generator never seeded still varies.
R250Table& sharedTable() {
    static R250Table* table = [] {
        auto* t = new R250Table;
        t->fill(1);
        return t;
    }();
    return *table;
}

}  // namespace

std::uint32_t CRandom::NextInt() {
    const double v = NextDouble() * 4294967295.0;
    // The negated test also catches a NaN, which must not reach the cast.
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

std::int32_t CMinStdRandom::Seed(std::int32_t n) {
    if (n > 0) m_state = n;
    return m_state;
}

std::uint32_t CMinStdRandom::NextInt() {
    std::int32_t s = m_state;
    if (s > 127773) {
        // Schrage's split, with 2147483647 = 16807 * 127773 + 2836, keeps the product within 32
        // bits: 200000 gives 16807 * 72227 - 2836 = 1213916353.
        s = 16807 * (s % 127773) - 2836 * (s / 127773);
        if (s <= 0) s += 2147483647;
    } else {
        s = (16807 * s) % 2147483647;
    }
    m_state = s;
    return static_cast<std::uint32_t>(s);
}

double CMinStdRandom::NextDouble() {
    return NextInt() / 4294967295.0;
}

std::int32_t CR250Random::Seed(std::int32_t n) {
    if (n > 0) {
        m_seed = n;
        R250Table& table = sharedTable();
        // fill relies on the caller's lock; step takes the same non-recursive mutex, so it must
        // not be called from here.
        const std::lock_guard lock(table.mutex);
        table.fill(n);
    }
    return m_seed;
}

std::uint32_t CR250Random::NextInt() {
    return sharedTable().step();
}

double CR250Random::WordToDouble(std::uint32_t word) {
    return word / 2147483647.0;
}

double CR250Random::NextDouble() {
    return WordToDouble(NextInt());
}

std::uint32_t CR250Random::TableWord(int index) {
    R250Table& table = sharedTable();
    const std::lock_guard lock(table.mutex);
    return index >= 0 && index < kWords ? table.words[index] : 0;
}

}  // namespace kel::pixedit
