#pragma once
// The engine behind one server object: its voice pools and its instance in slot 0.

#include <cstdint>
#include <memory>
#include <span>

#include "SoundSet.h"
#include "synthengine/EnginePools.h"
#include "synthengine/EngineVersion.h"
#include "synthengine/SynthInstance.h"
#include "synthengine/dls/DlsVoicePool.h"

namespace kel::synth::server {

class SynthEngine {
public:
    // Null when the engine cannot be set up: memory runs out, the sound set is not
    // playable, another object holds the instance slot of the process-wide pool, or a
    // version that plays DLS banks is given no library. The library must outlive the engine.
    static std::unique_ptr<SynthEngine> create(engine::EngineVersion version,
                                               engine::DlsLibrary* dlsLibrary) noexcept;
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // The engine's answer: 1 handled or ignored, 0 refused.
    int dispatch(unsigned type, std::uint32_t packed);
    // Releases every note, silences the voices and resets the channels.
    void reset();
    // A mode of 0..7.
    void setPolyphonyMode(unsigned mode);
    // Two-pool engines overwrite the first block of pcm; single-pool engines add
    // pcm.size() / 2 frames to it. pcm holds at least one block. Render thread; no
    // allocation.
    void render(std::span<std::int32_t> pcm);

    const engine::SynthInstance& instance() const { return *m_instance; }

private:
    explicit SynthEngine(const engine::EngineVersionInfo& info) : m_info(info) {}
    bool createDlsPools(const SoundSet& sounds, engine::DlsLibrary& library);

    const engine::EngineVersionInfo& m_info;
    std::unique_ptr<engine::DlsVoicePool> m_dls;  // owns pool A when the engine plays DLS banks
    engine::EnginePools m_pools;
    engine::SynthInstancePtr m_instance;  // goes before the pools it holds slots in
};

}  // namespace kel::synth::server
