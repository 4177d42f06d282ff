// orgel41 objects share the voice pools of the process but must not hear each other: one
// object's song renders the same whether or not other objects render on their own threads at
// the same time, and those others, which play nothing, stay silent.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "CheckedEngineLibrary.h"

namespace kel::synth::test {
namespace {

constexpr unsigned kBlock = 440;
constexpr int kSongBlocks = 300;

// A song busy enough to fill both pools' filter batches: chords on pool A and on pool B that
// change every few blocks, with program changes, bends and pans between them.
void playPoolBlockEvents(entry::SynthEngineObject& object, int block) {
    if (block == 0) {
        object.doChangeBank(0, kKelMelodicBank);
        object.doChangeBank(1, kKelPoolABank);
        object.doChangeBank(2, kKelMelodicBank);
        object.doChangeBank(3, kKelPoolABank);
        object.doChangePanpot(2, 10);
        object.doChangePanpot(3, 54);
    }
    const int step = block / 6;
    if (block % 6 == 0) {
        for (std::uint8_t channel = 0; channel < 4; ++channel) {
            const auto program = static_cast<std::uint8_t>((step * 7 + channel * 13) % 64);
            object.doProgramChange(channel, program);
            for (int voice = 0; voice < 5; ++voice) {
                const auto key = static_cast<std::uint8_t>(36 + (step * 5 + channel * 7 + voice * 4) % 48);
                object.doNoteOn(channel, key, static_cast<std::uint8_t>(20 + (voice * 9 + step) % 44));
            }
        }
    }
    if (block % 6 == 4) {
        for (std::uint8_t channel = 0; channel < 4; channel += 2) {
            for (int voice = 0; voice < 5; ++voice) {
                const auto key = static_cast<std::uint8_t>(36 + (step * 5 + channel * 7 + voice * 4) % 48);
                object.doNoteOff(channel, key);
            }
        }
    }
    if (block % 3 == 1) {
        object.doPitchBend(1, static_cast<std::uint8_t>((block * 5) % 64));
    }
}

std::vector<std::int32_t> playPoolSong(entry::SynthEngineObject& object) {
    std::vector<std::int32_t> song;
    song.reserve(std::size_t{kSongBlocks} * kBlock * 2);
    std::vector<std::int32_t> block(std::size_t{kBlock} * 2);
    for (int b = 0; b < kSongBlocks; ++b) {
        playPoolBlockEvents(object, b);
        object.synthesize(block.data(), kBlock);
        song.insert(song.end(), block.begin(), block.end());
    }
    return song;
}

// The first block where two renders of the song part, or -1.
int firstDifferentBlock(const std::vector<std::int32_t>& expected, const std::vector<std::int32_t>& actual) {
    const auto where = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    if (where.first == expected.end() && where.second == actual.end()) return -1;
    return static_cast<int>((where.first - expected.begin()) / (2 * kBlock));
}

class Orgel41Threads : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_TRUE(m_library.loaded()) << m_library.error(); }

    CheckedEngineLibrary m_library{"orgel41"};
};

INSTANTIATE_TEST_SUITE_P(QuietObjects, Orgel41Threads, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Quiet"; });

TEST_P(Orgel41Threads, SongRendersAloneAsBesideQuietObjectsOnOtherThreads) {
    CheckedEngineLibrary::Object player = m_library.getReset();
    ASSERT_TRUE(player);
    std::vector<CheckedEngineLibrary::Object> quiet;
    for (int i = 0; i < GetParam(); ++i) {
        quiet.push_back(m_library.getReset());
        ASSERT_TRUE(quiet.back());
    }

    const std::vector<std::int32_t> alone = playPoolSong(*player);
    ASSERT_GT(*std::max_element(alone.begin(), alone.end()), 1000);
    // Silence, and the resampler's tail out, so that the song starts again as it did.
    ASSERT_EQ(player->reset(), 1);
    std::vector<std::int32_t> tail(std::size_t{kBlock} * 2);
    for (int b = 0; b < 2; ++b) player->synthesize(tail.data(), kBlock);
    ASSERT_TRUE(std::all_of(tail.begin(), tail.end(), [](std::int32_t s) { return s == 0; }));

    std::atomic<bool> started{false}, done{false};
    std::atomic<int> running{0};
    std::vector<int> blocks(quiet.size(), 0), loudBlocks(quiet.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        threads.emplace_back([&, i] {
            std::vector<std::int32_t> block(std::size_t{kBlock} * 2);
            ++running;
            // Each renders at least once after the song has ended.
            bool last = false;
            while (!last) {
                last = done.load();
                quiet[i]->synthesize(block.data(), kBlock);
                ++blocks[i];
                if (std::any_of(block.begin(), block.end(), [](std::int32_t s) { return s != 0; }))
                    ++loudBlocks[i];
                if (blocks[i] == 1) started = true;
            }
            --running;
        });
    }
    while (running.load() < static_cast<int>(quiet.size()) || !started.load()) std::this_thread::yield();
    const std::vector<std::int32_t> beside = playPoolSong(*player);
    done = true;
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(firstDifferentBlock(alone, beside), -1)
        << "the song changed beside " << GetParam() << " quiet objects";
    for (std::size_t i = 0; i < quiet.size(); ++i) {
        EXPECT_GT(blocks[i], 1);
        EXPECT_EQ(loudBlocks[i], 0) << "quiet object " << i << " heard something in " << loudBlocks[i]
                                    << " of " << blocks[i] << " blocks";
    }
}

}  // namespace
}  // namespace kel::synth::test
