#pragma once
// The airbrush's replayable random numbers: the Park-Miller minimal standard generator and the
// R250 shift-register generator (250 words, partner offset 103) that it seeds. The R250 table and
// its index are one per process, shared by every CR250Random; a mutex guards each draw and each
// seeding, so a sequence seeded and drawn on one thread alone always replays.

#include <cstdint>

namespace kel::pixedit {

class CRandom {
public:
    CRandom() = default;
    virtual ~CRandom() = default;
    // Sets the seed when n is positive; returns the current seed.
    virtual std::int32_t Seed(std::int32_t n) = 0;
    virtual double NextDouble() = 0;
    // NextDouble() * 4294967295.0, truncated.
    virtual std::uint32_t NextInt();
};

class CMinStdRandom : public CRandom {
public:
    // A state of 0 or less, which would stay at 0 or overflow, starts at 1.
    explicit CMinStdRandom(std::int32_t state = 1) : m_state(state > 0 ? state : 1) {}
    std::int32_t Seed(std::int32_t n) override;
    // The next state / 4294967295.0.
    double NextDouble() override;
    // One step: state = 16807 * state mod (2^31 - 1), by Schrage's decomposition.
    std::uint32_t NextInt() override;

private:
    std::int32_t m_state;
};

class CR250Random : public CRandom {
public:
    CR250Random() = default;
    // A positive n is stored and refills the shared table; 0 and negative seeds leave the shared
    // sequence running.
    std::int32_t Seed(std::int32_t n) override;
    // The next word / 2147483647.0 (0 to 1 inclusive).
    double NextDouble() override;
    // One step of the shared table: the next word, below 2^31.
    std::uint32_t NextInt() override;

    // A word as NextDouble gives it: word / 2147483647.0, so 0x7FFFFFFF is 1.0 exactly.
    static double WordToDouble(std::uint32_t word);
    // Word i (0 to 249) of the shared table, for tests.
    static std::uint32_t TableWord(int index);

private:
    std::int32_t m_seed = 0;
};

}  // namespace kel::pixedit
