#pragma once
// The engine object of orgel40, orgel30 and orgel22: one instance of a single-pool engine
// version in the first free of the library's four engine slots. Without a free slot the
// object has no instance: it changes nothing, renders nothing and answers 0.

#include <cstdint>
#include <memory>
#include <optional>

#include "EnginePools.h"
#include "EngineSlotTable.h"
#include "SynthEngineObject.h"
#include "VoiceCountCallbacks.h"

namespace kel::synth {

// What sets one library apart.
struct SinglePoolLibrary {
    EngineVersion version;
    const char* banner;
    std::uint8_t slotCapacity;  // the instance's share; it borrows beyond it while voices are free
    bool drumProgramChange;     // program changes on the rhythm channel reach the engine
    bool bendRange;             // the bend range operation reaches the engine
};

class SinglePoolEngine final : public SynthEngineObject {
public:
    // Null when memory is short. The description, slot table and ROM are lent and must outlive
    // the object.
    static std::unique_ptr<SinglePoolEngine> create(const SinglePoolLibrary& library, EngineSlotTable& slots,
                                                    const RomB& rom);
    ~SinglePoolEngine() override;
    SinglePoolEngine(const SinglePoolEngine&) = delete;
    SinglePoolEngine& operator=(const SinglePoolEngine&) = delete;

    const char* getVersion() override { return m_library.banner; }
    int getSamplingRate() override;
    int getSamplesPerFrame() override;
    int getMaximumVoices() override;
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
    SinglePoolEngine(const SinglePoolLibrary& library, EngineSlotTable& slots)
        : m_library(library), m_slots(slots) {}

    int send(unsigned type, std::uint32_t packed);
    // 1 with an instance, 0 without, for operations that change nothing.
    int ignored() const { return m_instance ? 1 : 0; }
    // Advances the position and reports a changed voice count to every callback.
    void report(unsigned frames);

    const SinglePoolLibrary& m_library;
    EngineSlotTable& m_slots;
    std::optional<unsigned> m_slot;
    // Declared before the instance, which goes first.
    EnginePools m_pools;
    SynthInstancePtr m_instance;
    VoiceCountCallbacks m_callbacks;
    std::uint64_t m_position = 0;
    int m_reported = 0;
};

}  // namespace kel::synth
