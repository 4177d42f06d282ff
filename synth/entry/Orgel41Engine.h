#pragma once
// The engine object of orgel41: a version 4.1 instance over the voices that the process-wide
// manager shares among up to four objects. Without an instance every operation does nothing
// and answers 0.

#include <cstdint>
#include <memory>

#include "EngineInstanceManager.h"
#include "SynthEngineObject.h"
#include "VoiceCountCallbacks.h"
#include "synthkel/KelTranslation.h"

namespace kel::synth {

class Orgel41Engine final : public SynthEngineObject {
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
    int doMasterVolume(std::uint8_t volume) override;
    int doMasterCoarseTune(std::uint8_t tune) override;
    int doProgramChange(std::uint8_t channel, std::uint8_t program) override;
    int doChangeBank(std::uint8_t channel, std::uint8_t bank) override;
    int doChangeVolume(std::uint8_t channel, std::uint8_t volume) override;
    int doChangePanpot(std::uint8_t channel, std::uint8_t pan) override;
    int doNoteOff(std::uint8_t channel, std::uint8_t key) override;
    int doNoteOn(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) override;
    int doPitchBend(std::uint8_t channel, std::uint8_t bend) override;
    // Always renders a whole block of 440 frames and writes as much of it as `frames` holds.
    int synthesize(std::int32_t* buffer, unsigned frames) override;
    int doPitchBend2(std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb) override;
    int doPitchBendRange(std::uint8_t channel, std::uint8_t range) override;
    int addVoiceCallback(SynthVoiceCallback function, void* userData) override;
    int removeVoiceCallback(int id) override;

private:
    explicit Orgel41Engine(EngineInstanceManager& manager) : m_manager(manager) {}

    int send(unsigned type, std::uint32_t packed);
    // Advances the position and, with exactly two callbacks, reports the pool B count to the
    // first and the pool A count to the second when they changed.
    void report(unsigned frames);

    EngineInstanceManager& m_manager;
    SynthInstance* m_instance = nullptr;
    VoiceCountCallbacks m_callbacks;
    std::uint64_t m_position = 0;
    int m_reportedB = 0;
    int m_reportedA = 0;
    bool m_singlePool = false;
    std::uint8_t m_polyphonyMode = kelmsg::kNoPolyphonyMode;  // the last one set, for the bank map
};

}  // namespace kel::synth
