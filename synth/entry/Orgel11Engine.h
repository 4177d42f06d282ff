#pragma once
// The engine object of orgel11: one version 1.1 engine at 22050 Hz with 16 voices, when a slot
// of the library is free; without one the object has no engine and changes nothing.

#include <cstdint>
#include <memory>
#include <optional>

#include "Engine11.h"
#include "EngineSlotTable.h"
#include "SynthEngineObject.h"
#include "VoiceCallbackList.h"

namespace kel::synth {

class Orgel11Engine final : public SynthEngineObject {
public:
    static constexpr const char* kVersion = "Vorsyn v1.1 2000-07-17";

    // Null when memory is short. The slot table and the ROM are lent and must outlive the object.
    static std::unique_ptr<Orgel11Engine> create(EngineSlotTable& slots, const Rom11& rom);
    ~Orgel11Engine() override;
    Orgel11Engine(const Orgel11Engine&) = delete;
    Orgel11Engine& operator=(const Orgel11Engine&) = delete;

    const char* getVersion() override { return kVersion; }
    int getSamplingRate() override { return kSampleRate11; }
    int getSamplesPerFrame() override { return kBlockFrames11; }
    int getMaximumVoices() override { return kVoices11; }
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
    int synthesize(std::int32_t* buffer, unsigned frames) override;
    int doPitchBend2(std::uint8_t channel, std::uint8_t msb, std::uint8_t lsb) override;
    int doPitchBendRange(std::uint8_t channel, std::uint8_t range) override;
    int addVoiceCallback(SynthVoiceCallback function, void* userData) override;
    int removeVoiceCallback(int id) override;

private:
    explicit Orgel11Engine(EngineSlotTable& slots) : m_slots(slots) {}

    int send(unsigned type, std::uint32_t packed);
    // 1 with an engine, 0 without, for operations that change nothing.
    int ignored() const { return m_engine ? 1 : 0; }

    EngineSlotTable& m_slots;
    std::optional<unsigned> m_slot;
    std::unique_ptr<Engine11> m_engine;
    VoiceCallbackList m_callbacks;
    std::uint64_t m_position = 0;
};

}  // namespace kel::synth
