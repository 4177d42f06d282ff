#pragma once
// A started version 1.1 engine over the waveform sound set, with message and render helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "synthengine11/EngineDispatch.h"
#include "synthengine11/EngineRender.h"
#include "synthtest/Engine11Messages.h"
#include "synthtest/WaveformRom.h"

namespace kel::synth::test {
using namespace kel::synth::engine11;

class Engine11Fixture : public Engine11Messages<Engine11Fixture> {
public:
    explicit Engine11Fixture(const Rom& rom) : m_engine(createEngine(rom)) {
        EXPECT_EQ(engineDispatch(m_engine.get(), kMessageStart, 0), 1);
    }
    ~Engine11Fixture() { engineDispatch(m_engine.get(), kMessageStop, 0); }

    Engine& engine() { return *m_engine; }
    Engine* messageTarget() { return m_engine.get(); }

    int send(unsigned type, std::uint32_t packed, std::span<const std::uint8_t> message = {}) {
        return engineDispatch(m_engine.get(), type, packed, message);
    }
    int sysex(std::vector<std::uint8_t> bytes) { return send(kMessageSystemExclusive, 0, bytes); }

    // Interleaved stereo frames rendered into a zeroed buffer.
    std::vector<std::int32_t> render(std::size_t frames) {
        std::vector<std::int32_t> out(frames * 2, 0);
        renderEngine(*m_engine, out);
        return out;
    }

    int activeVoices() const {
        int count = 0;
        for (const Voice& voice : m_engine->voices) {
            count += (voice.flags & kVoiceActive) ? 1 : 0;
        }
        return count;
    }
    bool voiceActive(int index) const { return (m_engine->voices[index].flags & kVoiceActive) != 0; }
    bool noteActive(int index) const { return m_engine->notes[index].active != 0; }

private:
    std::unique_ptr<Engine> m_engine;
};

// Full master volume, channel volume and expression so that a note at velocity 127 plays its
// samples at full scale: one sample step of the ROM is 4096 at the output.
inline void setFullScale(Engine11Fixture& f, unsigned channel) {
    f.send(kMessageMasterVolume, 127);
    f.control(channel, 7, 127);
    f.control(channel, 11, 127);
}

}  // namespace kel::synth::test
