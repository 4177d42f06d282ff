#pragma once
// The engine object of orgel40, orgel30 and orgel22: one instance of a single-pool engine
// version in the first free of the library's four engine slots. Without a free slot the
// object has no instance: it changes nothing, renders nothing and answers 0.

#include <cstdint>
#include <memory>
#include <optional>

#include "EngineSlotTable.h"
#include "KelEngineObject.h"
#include "VoiceCountCallbacks.h"
#include "synthengine/EnginePools.h"

namespace kel::synth::entry {

// What sets one library apart.
struct SinglePoolLibrary {
    engine::EngineVersion version;
    const char* banner;
    std::uint8_t slotCapacity;  // the instance's share; it borrows beyond it while voices are free
    bool drumProgramChange;     // program changes on the rhythm channel reach the engine
    bool bendRange;             // the bend range operation reaches the engine
};

class SinglePoolEngine final : public KelEngineObject {
public:
    // Null when memory is short. The description, slot table and ROM are lent and must outlive
    // the object.
    static std::unique_ptr<SinglePoolEngine> create(const SinglePoolLibrary& library, EngineSlotTable& slots,
                                                    const engine::RomB& rom);
    ~SinglePoolEngine() override;
    SinglePoolEngine(const SinglePoolEngine&) = delete;
    SinglePoolEngine& operator=(const SinglePoolEngine&) = delete;

    const char* getVersion() override { return m_library.banner; }
    int getSamplingRate() override;
    int getSamplesPerFrame() override;
    int getMaximumVoices() override;
    int reset() override;
    int synthesize(std::int32_t* buffer, unsigned frames) override;
    int addVoiceCallback(SynthVoiceCallback function, void* userData) override;
    int removeVoiceCallback(int id) override;

private:
    SinglePoolEngine(const SinglePoolLibrary& library, EngineSlotTable& slots)
        : KelEngineObject({.version = static_cast<unsigned>(library.version),
                           .drumProgramChange = library.drumProgramChange,
                           .bendRange = library.bendRange,
                           .masterBalance = false}),
          m_library(library),
          m_slots(slots) {}

    int send(unsigned type, std::uint32_t packed);
    int channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1,
                       unsigned data2) override;
    int masterMessage(kelmsg::MasterMessage type, std::uint8_t value) override;
    bool hasEngine() const override { return m_instance != nullptr; }
    void noteSent() override { report(0); }
    // Advances the position and reports a changed voice count to every callback.
    void report(unsigned frames);

    const SinglePoolLibrary& m_library;
    EngineSlotTable& m_slots;
    std::optional<unsigned> m_slot;
    // Declared before the instance, which goes first.
    engine::EnginePools m_pools;
    engine::SynthInstancePtr m_instance;
    VoiceCountCallbacks m_callbacks;
    std::uint64_t m_position = 0;
    int m_reported = 0;
};

}  // namespace kel::synth::entry
