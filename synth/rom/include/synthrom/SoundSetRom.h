#pragma once
// The built-in sound set of an engine version of the pool A / pool B design: its ROM converted
// at build time from a General MIDI sound font (or generated waveforms where none was
// installed) and compiled into the version's library (synthrom44, synthrom41, synthrom40,
// synthrom30, synthrom22). It owns its records and lends them to the voice pools.

#include <memory>
#include <span>
#include <vector>

#include "synthengine/EngineVersion.h"
#include "synthengine/SampleRom.h"
#include "synthrom/RomImages.h"

namespace kel::synth::rom {

struct BuiltInRomImage {
    std::span<const std::uint8_t> bytes;
    bool fromSoundFont = false;  // not the waveform fallback
};

// The image of `version`; only the library of that version need be linked.
template <engine::EngineVersion version>
BuiltInRomImage builtInRomImage() {
    if constexpr (version == engine::EngineVersion::V44)
        return {{kRomImage44, kRomImage44Size}, kRomImage44FromSoundFont};
    if constexpr (version == engine::EngineVersion::V41)
        return {{kRomImage41, kRomImage41Size}, kRomImage41FromSoundFont};
    if constexpr (version == engine::EngineVersion::V40)
        return {{kRomImage40, kRomImage40Size}, kRomImage40FromSoundFont};
    if constexpr (version == engine::EngineVersion::V30)
        return {{kRomImage30, kRomImage30Size}, kRomImage30FromSoundFont};
    if constexpr (version == engine::EngineVersion::V22)
        return {{kRomImage22, kRomImage22Size}, kRomImage22FromSoundFont};
}

class SoundSetRom {
public:
    // The ROM compiled into the version's library. Null only if the image is damaged.
    template <engine::EngineVersion version>
    static std::unique_ptr<SoundSetRom> create() {
        return fromImage(version, builtInRomImage<version>().bytes);
    }
    // A ROM of `version` over an image that the caller keeps alive; null when the image is
    // malformed, of another version or not playable.
    static std::unique_ptr<SoundSetRom> fromImage(engine::EngineVersion version,
                                                  std::span<const std::uint8_t> image);

    SoundSetRom(const SoundSetRom&) = delete;
    SoundSetRom& operator=(const SoundSetRom&) = delete;

    engine::EngineVersion version() const { return m_version; }
    // Null in the single-pool versions.
    const engine::RomA* poolA() const { return m_hasPoolA ? &m_romA : nullptr; }
    const engine::RomB& poolB() const { return m_romB; }

private:
    SoundSetRom() = default;

    engine::EngineVersion m_version = engine::EngineVersion::V44;
    bool m_hasPoolA = false;

    std::vector<engine::SampleA> m_samplesA;
    std::vector<engine::RegionA> m_regionsA;
    std::vector<engine::InstrumentA> m_instrumentsA;
    std::vector<engine::BankA> m_banksA;
    std::vector<const engine::BankA*> m_bankListA;
    engine::RomA m_romA;

    std::vector<engine::SampleB> m_samplesB;
    std::vector<engine::RegionB> m_regionsB;
    std::vector<engine::InstrumentB> m_instrumentsB;
    std::vector<engine::BankB> m_banksB;
    std::vector<const engine::BankB*> m_bankListB;
    engine::RomB m_romB;
};

}  // namespace kel::synth::rom
