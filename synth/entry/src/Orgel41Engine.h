#pragma once
// The engine object of orgel41: a version 4.1 instance over the voices that the process-wide
// manager shares among up to four objects. Without an instance every operation does nothing
// and answers 0.

#include <cstdint>
#include <memory>

#include "EngineInstanceManager.h"
#include "KelEngineObject.h"
#include "VoiceCountCallbacks.h"

namespace kel::synth::entry {

class Orgel41Engine final : public KelEngineObject {
public:
    static constexpr const char* kVersion = "Vorsyn v4.1 2003-12-05";

    // Null when memory is short. The manager is lent and must outlive the object.
    static std::unique_ptr<Orgel41Engine> create(EngineInstanceManager& manager);
    ~Orgel41Engine() override;
    Orgel41Engine(const Orgel41Engine&) = delete;
    Orgel41Engine& operator=(const Orgel41Engine&) = delete;

    const char* getVersion() override { return kVersion; }
    int getSamplingRate() override { return 44100; }
    int getSamplesPerFrame() override { return 440; }
    int getMaximumVoices() override { return 72; }
    int setPolyphonyMode(std::uint8_t mode) override;
    int setSinglePoolMode(std::uint8_t flag) override;
    int reset() override;
    // Always renders a whole block of 440 frames and writes as much of it as `frames` holds.
    int synthesize(std::int32_t* buffer, unsigned frames) override;
    int addVoiceCallback(SynthVoiceCallback function, void* userData) override;
    int removeVoiceCallback(int id) override;

private:
    explicit Orgel41Engine(EngineInstanceManager& manager)
        : KelEngineObject(
              {.version = 41, .drumProgramChange = true, .bendRange = true, .masterBalance = false}),
          m_manager(manager) {}

    int send(unsigned type, std::uint32_t packed);
    int channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1,
                       unsigned data2) override;
    int masterMessage(kelmsg::MasterMessage type, std::uint8_t value) override;
    bool hasEngine() const override { return m_instance != nullptr; }
    void noteSent() override { report(0); }
    // In single-pool mode pool A has no voices, so its banks move to pool B and a polyphony
    // mode set earlier does not move them back.
    std::uint8_t bankMode() const override { return m_singlePool ? engine::kModeAllPoolB : m_polyphonyMode; }
    // Advances the position and, with exactly two callbacks, reports the pool B count to the
    // first and the pool A count to the second when they changed.
    void report(unsigned frames);

    EngineInstanceManager& m_manager;
    engine::SynthInstance* m_instance = nullptr;
    VoiceCountCallbacks m_callbacks;
    std::uint64_t m_position = 0;
    int m_reportedB = 0;
    int m_reportedA = 0;
    bool m_singlePool = false;
    std::uint8_t m_polyphonyMode = kelmsg::kNoPolyphonyMode;  // the last one set, for the bank map
};

}  // namespace kel::synth::entry
