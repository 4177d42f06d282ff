#pragma once
// An engine over the test ROM whose pool A shows the DLS banks of a library, and measurements
// of what it renders.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "RenderFixture.h"
#include "synthengine/EngineDispatch.h"
#include "synthengine/SynthesizeBlock.h"
#include "synthengine/dls/DlsLoader.h"
#include "synthtest/TestRom.h"

namespace kel::synth::test {
using namespace kel::synth::engine;

class DlsEngine {
public:
    DlsEngine(const TestRom& rom, DlsLibrary& library, std::size_t nodesA = kPoolANodes)
        : dls(DlsVoicePool::create(rom.poolA(), kPoolATables44, nodesA, library)),
          poolB(createVoicePool(rom.poolB(), kPoolBTables44)),
          synth(createSynthInstance(dls ? &dls->pool() : nullptr, poolB.get(), 0, 72)) {
        if (synth) resetChannels(*synth);
    }

    void send(unsigned type, unsigned channel, unsigned data1 = 0, unsigned data2 = 0) {
        engineDispatch(synth.get(), type, packEngineMessage(channel, data1, data2));
    }
    // Moves the channel to a DLS bank (114 or 115) and selects the program.
    void select(unsigned channel, unsigned bank, unsigned program) {
        send(kMessageControlChange, channel, 0, bank);
        send(kMessageProgramChange, channel, program);
    }
    void noteOn(unsigned channel, unsigned key, unsigned velocity = 127) {
        send(kMessageNoteOn, channel, key, velocity);
    }
    void noteOff(unsigned channel, unsigned key) { send(kMessageNoteOff, channel, key); }

    // The left channel of `blocks` blocks of synthesizeBlock.
    std::vector<double> render(int blocks) {
        std::vector<double> left;
        std::array<std::int32_t, kBlockSamples> block{};
        for (int i = 0; i < blocks; ++i) {
            synthesizeBlock(*synth, block);
            for (std::size_t s = 0; s < block.size(); s += 2) left.push_back(block[s]);
        }
        return left;
    }

    std::unique_ptr<DlsVoicePool> dls;
    std::unique_ptr<VoicePoolB> poolB;
    SynthInstancePtr synth;  // goes first: it holds slots in both pools
};

}  // namespace kel::synth::test
