#pragma once
// Engines over the built-in sound sets, and measurements of what they render.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "synthengine/EngineDispatch.h"
#include "synthengine/EnginePools.h"
#include "synthengine/RenderPool.h"
#include "synthengine/SynthesizeBlock.h"
#include "synthengine11/Engine.h"
#include "synthengine11/EngineDispatch.h"
#include "synthengine11/EngineRender.h"
#include "synthmidi/Midi.h"
#include "synthrom/SoundSetRom.h"
#include "synthrom11/SoundSetRom.h"
#include "synthtest/Engine11Messages.h"
#include "synthtest/EngineMessages.h"
#include "synthtest/SignalMeasure.h"

namespace kel::synth::test {
using namespace kel::synth::rom;
using namespace kel::synth::engine;

using Samples = std::vector<std::int32_t>;  // stereo interleaved

// The output range of both engines' blocks: a full-scale voice at full gain stays well inside.
inline constexpr std::int32_t kOutputLimit = 1 << 20;
inline constexpr double kPoolARate = 44100.0;
// Pool B renders 320 frames for every 440 output frames, so its frames play at 8/11 of the
// output rate.
inline constexpr double kPoolBRate = 44100.0 * 8.0 / 11.0;
inline constexpr int kPoolBBlockFrames = 320;

enum class Pool { A, B };

// What a sweep renders with: a version's pool A or B, or the 1.1 engine.
enum class Target { PoolA, PoolB, Engine11 };

template <EngineVersion version>
const SoundSetRom* soundSetOf() {
    static const std::unique_ptr<SoundSetRom> rom = SoundSetRom::create<version>();
    return rom.get();
}

// The built-in ROM of a version, or null if its image is damaged.
inline const SoundSetRom* soundSet(EngineVersion version) {
    return withEngineVersion(version, [](auto v) { return soundSetOf<decltype(v)::value>(); });
}

// An engine of `version` over its built-in ROM with channels reset, claiming the instance slot
// that a server claims.
class VersionEngine : public EngineMessages<VersionEngine> {
public:
    explicit VersionEngine(EngineVersion version) : m_info(engineVersionInfo(version)) {
        const SoundSetRom* rom = soundSet(version);
        if (!rom) return;
        std::optional<EnginePools> pools = createEnginePools(version, rom->poolA(), rom->poolB());
        if (!pools) return;
        m_pools = std::move(*pools);
        m_synth = createSynthInstance(m_pools, version, 0, m_info.serverCapacity);
        if (m_synth) resetChannels(*m_synth);
    }

    bool valid() const { return m_synth != nullptr; }
    const EngineVersionInfo& info() const { return m_info; }
    bool twoPools() const { return m_info.design == PoolDesign::TwoPools; }

    SynthInstance* messageTarget() { return m_synth.get(); }
    // Bank select 117 (melodic) or 116 (drums) moves a channel to pool A.
    void usePoolA(unsigned channel) { control(channel, 0, channel == midi::kRhythmChannel ? 116 : 117); }

    // Whole output blocks: 440 frames at 44100 Hz in the two-pool versions, the version's block
    // at its output rate in the others (rendered into a zeroed buffer).
    Samples synthesize(int blocks) {
        Samples out;
        for (int i = 0; i < blocks; ++i) {
            if (twoPools()) {
                std::array<std::int32_t, kBlockSamples> block{};
                synthesizeBlock(*m_synth, block);
                out.insert(out.end(), block.begin(), block.end());
            } else {
                Samples block(2 * m_info.blockFrames, 0);
                synthesizeFrames(*m_synth, block);
                out.insert(out.end(), block.begin(), block.end());
            }
        }
        return out;
    }

    // One pool alone at its own rate, before any limiting or resampling; the single-pool
    // versions' output is that already.
    Samples renderPoolBlocks(Pool pool, int blocks) {
        if (!twoPools()) return synthesize(blocks);
        Samples out;
        for (int i = 0; i < blocks; ++i) {
            Samples block(pool == Pool::A ? kBlockSamples : 2 * kPoolBBlockFrames, 0);
            if (pool == Pool::A)
                renderPool(*m_pools.poolA, 0, block);
            else
                renderPool(*m_pools.poolB, 0, block);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

private:
    const EngineVersionInfo& m_info;
    EnginePools m_pools;
    SynthInstancePtr m_synth;
};

// A started version 1.1 engine over the built-in ROM.
class Engine11Runner : public Engine11Messages<Engine11Runner> {
public:
    Engine11Runner() : m_engine(engine11::createEngine(rom11::SoundSetRom::builtIn().rom())) {
        engine11::engineDispatch(m_engine.get(), engine11::kMessageStart, 0);
    }
    ~Engine11Runner() { engine11::engineDispatch(m_engine.get(), engine11::kMessageStop, 0); }

    engine11::Engine* messageTarget() { return m_engine.get(); }
    Samples render(std::size_t frames) {
        Samples out(frames * 2, 0);
        engine11::renderEngine(*m_engine, out);
        return out;
    }

private:
    std::unique_ptr<engine11::Engine> m_engine;
};

inline std::vector<double> leftOf(const Samples& stereo) {
    return channelValues(stereo, 0);
}

// The loudest stretch of x: the highest RMS over windows of `window` samples.
inline double loudestRms(const std::vector<double>& x, std::size_t window) {
    double loudest = 0;
    for (std::size_t begin = 0; begin < x.size(); begin += window)
        loudest = std::max(loudest, rms(x, begin, begin + window));
    return loudest;
}

struct PitchEstimate {
    double cents = 0;        // from the expected frequency
    double correlation = 0;  // of the best lag; near 1 for a periodic signal
};

// The pitch of x[begin, begin + window) near `expected` Hz: the lag of highest normalised
// autocorrelation within half a semitone of a multiple of four expected periods (about 35 ms, so
// that one sample of lag is about a cent, and a multiple of four so that content an octave or
// two below keeps its peak there), refined between samples by a parabola.
inline PitchEstimate pitchNear(const std::vector<double>& x, std::size_t begin, std::size_t window,
                               double rate, double expected) {
    const double period = rate / expected;
    const double periods = 4.0 * std::max(1.0, std::round(0.00875 * rate / period));
    const double centre = periods * period;
    const auto low = static_cast<std::size_t>(std::floor(centre * std::exp2(-0.5 / 12.0)));
    const auto high = static_cast<std::size_t>(std::ceil(centre * std::exp2(0.5 / 12.0)));
    if (begin + window + high + 1 > x.size()) return {1e9, 0};
    auto correlation = [&](std::size_t lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = begin; i < begin + window; ++i) {
            xy += x[i] * x[i + lag];
            xx += x[i] * x[i];
            yy += x[i + lag] * x[i + lag];
        }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    std::vector<double> r(high + 2, 0.0);
    std::size_t best = low;
    for (std::size_t lag = low - 1; lag <= high + 1; ++lag) {
        r[lag] = correlation(lag);
        if (lag >= low && lag <= high && r[lag] > r[best]) best = lag;
    }
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double denominator = a - 2 * b + c;
    const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0.0;
    const double lag = static_cast<double>(best) + std::clamp(shift, -0.5, 0.5);
    const double frequency = periods * rate / lag;
    return {1200.0 * std::log2(frequency / expected), b};
}

inline double keyFrequency(int key) {
    return 440.0 * std::exp2((key - 69) / 12.0);
}

}  // namespace kel::synth::test
