#pragma once
// The engine object of orgel11: one version 1.1 engine at 22050 Hz with 16 voices, when a slot
// of the library is free; without one the object has no engine and changes nothing.

#include <cstdint>
#include <memory>
#include <optional>

#include "EngineSlotTable.h"
#include "KelEngineObject.h"
#include "VoiceCountCallbacks.h"
#include "synthengine11/Engine.h"

namespace kel::synth::entry {

class Orgel11Engine final : public KelEngineObject {
public:
    static constexpr const char* kVersion = "Vorsyn v1.1 2000-07-17";

    // Null when memory is short. The slot table and the ROM are lent and must outlive the object.
    static std::unique_ptr<Orgel11Engine> create(EngineSlotTable& slots, const engine11::Rom& rom);
    ~Orgel11Engine() override;
    Orgel11Engine(const Orgel11Engine&) = delete;
    Orgel11Engine& operator=(const Orgel11Engine&) = delete;

    const char* getVersion() override { return kVersion; }
    int getSamplingRate() override { return engine11::kSampleRate; }
    int getSamplesPerFrame() override { return engine11::kBlockFrames; }
    int getMaximumVoices() override { return engine11::kVoices; }
    int reset() override;
    int synthesize(std::int32_t* buffer, unsigned frames) override;
    int addVoiceCallback(SynthVoiceCallback function, void* userData) override;
    int removeVoiceCallback(int id) override;

private:
    explicit Orgel11Engine(EngineSlotTable& slots)
        : KelEngineObject(
              {.version = 11, .drumProgramChange = false, .bendRange = false, .masterBalance = false}),
          m_slots(slots) {}

    int send(unsigned type, std::uint32_t packed);
    int channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1,
                       unsigned data2) override;
    int masterMessage(kelmsg::MasterMessage type, std::uint8_t value) override;
    bool hasEngine() const override { return m_engine != nullptr; }

    EngineSlotTable& m_slots;
    std::optional<unsigned> m_slot;
    std::unique_ptr<engine11::Engine> m_engine;
    VoiceCountCallbacks m_callbacks;
    std::uint64_t m_position = 0;
};

}  // namespace kel::synth::entry
