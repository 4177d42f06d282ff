#pragma once
// Engines of every version over the test ROM, made through the versions' public entry points
// (createEnginePools, createSynthInstance) and rendered as a host renders them.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "EngineFixture.h"
#include "RenderFixture.h"
#include "synthengine/EngineDispatch.h"
#include "synthengine/EnginePools.h"
#include "synthengine/RenderPool.h"
#include "synthengine/SynthesizeBlock.h"
#include "synthtest/EngineMessages.h"

namespace kel::synth::engine {

inline void PrintTo(EngineVersion version, std::ostream* out) {
    *out << "version " << static_cast<int>(version);
}

}  // namespace kel::synth::engine

namespace kel::synth::test {
using namespace kel::synth::engine;

inline std::string versionName(EngineVersion version) {
    return "V" + std::to_string(static_cast<int>(version));
}

// One test ROM per version for the whole test program: the engine objects of version 4.0
// share their pool, which plays one ROM.
inline const TestRom& versionRom(EngineVersion version) {
    static const TestRom rom44(EngineVersion::V44);
    static const TestRom rom41(EngineVersion::V41);
    static const TestRom singlePool(EngineVersion::V40);
    switch (version) {
        case EngineVersion::V44:
            return rom44;
        case EngineVersion::V41:
            return rom41;
        default:
            return singlePool;
    }
}

class VersionEngine : public EngineMessages<VersionEngine> {
public:
    // An engine object of `version` with its instance in `slot` (the servers use slot 0; two
    // engines of version 4.0 alive at once share a pool and so need different slots).
    explicit VersionEngine(EngineVersion version, unsigned slot = 0)
        : info(engineVersionInfo(version)), m_slot(slot) {
        const TestRom& rom = versionRom(version);
        std::optional<EnginePools> made = createEnginePools(version, &rom.poolA(), rom.poolB());
        if (!made) {
            ADD_FAILURE() << "no pools for " << versionName(version);
            return;
        }
        pools = *made;
        synth = createSynthInstance(pools, version, slot, info.serverCapacity);
        if (!synth) {
            ADD_FAILURE() << "no instance for " << versionName(version);
            return;
        }
        resetChannels(*synth);
    }

    SynthInstance* messageTarget() { return synth.get(); }

    bool twoPools() const { return info.design == PoolDesign::TwoPools; }
    double rate() const { return info.outputRate; }

    // `calls` render calls as a host makes them: synthesizeBlock, or synthesizeFrames of one
    // block into a zeroed buffer; appended.
    Samples render(int calls) {
        Samples out;
        for (int i = 0; i < calls; ++i) {
            if (twoPools()) {
                std::array<std::int32_t, kBlockSamples> block{};
                synthesizeBlock(*synth, block);
                out.insert(out.end(), block.begin(), block.end());
            } else {
                Samples block(2 * info.blockFrames, 0);
                synthesizeFrames(*synth, block);
                out.insert(out.end(), block.begin(), block.end());
            }
        }
        return out;
    }

    // Blocks of the single pool through the given render path.
    Samples renderPath(int calls, RenderPath path) {
        Samples out;
        for (int i = 0; i < calls; ++i) {
            Samples block(2 * info.blockFrames, 0);
            renderPool(*pools.poolB, static_cast<int>(m_slot), block, path);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }

    Samples renderSeconds(double seconds) {
        return render(static_cast<int>(std::lround(seconds * info.outputRate / info.blockFrames)));
    }

    std::vector<VoiceView> voices(Pool pool) {
        std::vector<VoiceView> views;
        const auto slot = static_cast<std::size_t>(m_slot);
        if (pool == Pool::A) {
            if (pools.poolA)
                for (VoiceNodeA* node : nodesOf(pools.poolA->slots[slot].head))
                    views.push_back(viewOf(*node));
        } else {
            for (VoiceNodeB* node : nodesOf(pools.poolB->slots[slot].head)) views.push_back(viewOf(*node));
        }
        return views;
    }

    ChannelState& channel(int index) { return synth->channels[static_cast<std::size_t>(index)]; }

    const EngineVersionInfo& info;
    EnginePools pools;
    SynthInstancePtr synth;  // after the pools, so that it goes first

private:
    unsigned m_slot;
};

inline constexpr EngineVersion kNewVersions[] = {EngineVersion::V41, EngineVersion::V40, EngineVersion::V30,
                                                 EngineVersion::V22};
inline constexpr EngineVersion kSinglePoolVersions[] = {EngineVersion::V40, EngineVersion::V30,
                                                        EngineVersion::V22};

}  // namespace kel::synth::test
