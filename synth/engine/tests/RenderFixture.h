#pragma once
// Engines over the test ROM for render tests, several per test when a result is compared
// with a second engine's, and measurements of what they render.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineFixture.h"
#include "RenderStages.h"
#include "synthengine/EngineDispatch.h"
#include "synthengine/RenderPool.h"
#include "synthengine/SynthesizeBlock.h"
#include "synthmidi/Midi.h"
#include "synthtest/EngineMessages.h"
#include "synthtest/SignalMeasure.h"
#include "synthtest/TestRom.h"

namespace kel::synth::test {
using namespace kel::synth::engine;

inline constexpr int kPoolAFrames = static_cast<int>(kBlockFrames);
inline constexpr int kPoolBFrames = static_cast<int>(kResamplerInputFrames);
inline constexpr double kOutputRate = 44100.0;

inline int blockFrames(Pool pool) {
    return pool == Pool::A ? kPoolAFrames : kPoolBFrames;
}

using Samples = std::vector<std::int32_t>;  // stereo interleaved

class TestEngine : public EngineMessages<TestEngine> {
public:
    explicit TestEngine(const TestRom& rom, std::size_t nodesA = kPoolANodes,
                        std::size_t nodesB = kPoolBNodes)
        : poolA(createVoicePool(rom.poolA(), kPoolATables44, nodesA)),
          poolB(createVoicePool(rom.poolB(), kPoolBTables44, nodesB)),
          synth(createSynthInstance(poolA.get(), poolB.get(), 0, 72)) {
        resetChannels(*synth);
    }

    SynthInstance* messageTarget() { return synth.get(); }
    // Moves a channel to pool A with bank 121, or leaves it on pool B.
    void use(Pool pool, unsigned channel) {
        if (pool == Pool::A) control(channel, 0, 117);
    }

    // Blocks of synthesizeBlock, appended.
    Samples synthesize(int blocks) {
        Samples out;
        std::array<std::int32_t, kBlockSamples> block{};
        for (int i = 0; i < blocks; ++i) {
            synthesizeBlock(*synth, block);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    // Blocks of one pool alone at its own rate, without the limiter and the resampler.
    Samples renderPoolBlocks(Pool pool, int blocks, RenderPath path = RenderPath::Fast) {
        Samples out;
        for (int i = 0; i < blocks; ++i) {
            Samples block(static_cast<std::size_t>(2 * blockFrames(pool)), 0);
            if (pool == Pool::A)
                renderPool(*poolA, 0, block, path);
            else
                renderPool(*poolB, 0, block, path);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    std::vector<VoiceView> voices(Pool pool) {
        std::vector<VoiceView> views;
        if (pool == Pool::A)
            for (VoiceNodeA* node : nodesOf(poolA->slots[0].head)) views.push_back(viewOf(*node));
        else
            for (VoiceNodeB* node : nodesOf(poolB->slots[0].head)) views.push_back(viewOf(*node));
        return views;
    }

    std::unique_ptr<VoicePoolA> poolA;
    std::unique_ptr<VoicePoolB> poolB;
    SynthInstancePtr synth;
};

// The fast and the portable render against the full pipeline, sample for sample, over a
// passage that is not silent.
inline void expectPathsAgree(const Samples& fast, const Samples& portable, const Samples& full) {
    ASSERT_EQ(fast.size(), full.size());
    ASSERT_EQ(portable.size(), full.size());
    double energy = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        ASSERT_EQ(fast[i], full[i]) << "sample " << i / 2;
        ASSERT_EQ(portable[i], full[i]) << "sample " << i / 2 << " (portable)";
        energy += std::abs(fast[i]);
    }
    EXPECT_GT(energy, 0.0);
}

// Three engines driven alike, one rendering through each path (fast, portable, full), and
// what each has rendered.
template <class Engine>
class PathRun {
public:
    static constexpr std::array<RenderPath, 3> kPaths{RenderPath::Fast, RenderPath::Portable,
                                                      RenderPath::Full};

    PathRun(Engine& fast, Engine& portable, Engine& full) : m_engines{&fast, &portable, &full} {}

    // The same events to every engine: event(engine).
    template <class Event>
    void play(Event&& event) {
        for (Engine* e : m_engines) event(*e);
    }

    // render(engine, path) gives samples, appended to what the engine has rendered.
    template <class Render>
    void render(Render&& render) {
        for (std::size_t k = 0; k < m_engines.size(); ++k) {
            const Samples block = render(*m_engines[k], kPaths[k]);
            m_out[k].insert(m_out[k].end(), block.begin(), block.end());
        }
    }

    void expectAgree() const { expectPathsAgree(m_out[0], m_out[1], m_out[2]); }

private:
    std::array<Engine*, 3> m_engines;
    std::array<Samples, 3> m_out;
};

// Step `step` of the song over six channels that the path comparisons play: a note on the
// step's channel, now and then the modulation wheel or a bend there, and every third step the
// release of a note of three steps before.
template <class Engine>
void playMixedStep(Engine& e, int step) {
    const unsigned channel = static_cast<unsigned>(step % 6);
    e.noteOn(channel, 48 + static_cast<unsigned>(step * 5 % 30), 60 + static_cast<unsigned>(step * 7 % 60));
    if (step % 4 == 1) e.control(channel, midi::kModulation, static_cast<unsigned>(step * 11 % 128));
    if (step % 5 == 2) e.bend(channel, static_cast<unsigned>(step * 1000 % 16384));
    if (step % 3 == 0)
        e.noteOff(static_cast<unsigned>((step + 3) % 6), 48 + static_cast<unsigned>((step + 3) * 5 % 30));
}

// The end of that song: all notes off on its six channels.
template <class Engine>
void endMixedSong(Engine& e) {
    for (unsigned channel = 0; channel < 6; ++channel) e.control(channel, midi::kAllNotesOff, 0);
}

inline const char* stageWidthName(StageWidth width) {
    switch (width) {
        case StageWidth::Bits256:
            return "256-bit stages";
        default:
            return "portable stages";
    }
}

// Runs script(run) on a PathRun of three engines from make(k) (k = 0, 1, 2: fast, portable,
// full) once for every stage width this processor has, the fast path using that width, and
// expects the paths to agree each time. The widest stages are in use again afterwards.
template <class Make, class Script>
void comparePaths(Make&& make, Script&& script) {
    for (const StageWidth width : {StageWidth::Portable, StageWidth::Bits256}) {
        if (!useStageWidth(width)) continue;
        SCOPED_TRACE(stageWidthName(width));
        {
            auto fast = make(0);
            auto portable = make(1);
            auto full = make(2);
            PathRun<decltype(fast)> run(fast, portable, full);
            script(run);
            run.expectAgree();
        }
        if (::testing::Test::HasFatalFailure()) break;
    }
    useStageWidth(StageWidth::Bits256);
}

// One channel of a stereo buffer.
inline std::vector<double> channelOf(const Samples& stereo, int channel = 0) {
    return channelValues(stereo, channel);
}

// Frequency from the rising zero crossings (interpolated between samples) of x[begin, end).
inline double zeroCrossingFrequency(const std::vector<double>& x, std::size_t begin, std::size_t end,
                                    double rate) {
    return zeroCrossingFrequency(std::span<const double>(x).subspan(begin, end - begin), rate);
}

inline double cents(double frequency, double reference) {
    return 1200.0 * std::log2(frequency / reference);
}

}  // namespace kel::synth::test
