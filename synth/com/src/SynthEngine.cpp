/*
 * Assembles a voice engine from a sound set, its voice pools and an instance, then passes
 * messages, resets and rendering on to that instance. The pools must be filled before the instance
 * is created, because the instance takes its slot in them. When a step of the set-up fails, the
 * half-built engine is destroyed and the caller gets null.
 */
#include "SynthEngine.h"

#include <new>
#include <optional>

#include "SoundSet.h"
#include "synthengine/EngineDispatch.h"
#include "synthengine/SynthesizeBlock.h"

namespace kel::synth::server {

using namespace kel::synth::engine;

namespace {

// Every server object claims this instance slot.
constexpr unsigned kServerSlot = 0;
// Equals the mode that KelSynth starts with, so the object and its engine agree before the first
// mode change.
constexpr unsigned kInitialPolyphonyMode = 7;

}  // namespace

std::unique_ptr<SynthEngine> SynthEngine::create(EngineVersion version, DlsLibrary* dlsLibrary) noexcept {
    const EngineVersionInfo& info = engineVersionInfo(version);
    SoundSet sounds;
    try {
        sounds = builtInSoundSet(version);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!sounds.poolB) return nullptr;
    std::unique_ptr<SynthEngine> engine(new (std::nothrow) SynthEngine(info));
    if (!engine) return nullptr;
    if (info.profile->dlsBanks) {
        if (!dlsLibrary || !engine->createDlsPools(sounds, *dlsLibrary)) return nullptr;
    } else {
        std::optional<EnginePools> pools = createEnginePools(version, sounds.poolA, *sounds.poolB);
        if (!pools) return nullptr;
        engine->m_pools = std::move(*pools);
    }
    engine->m_instance = createSynthInstance(engine->m_pools, version, kServerSlot, info.serverCapacity);
    if (!engine->m_instance) return nullptr;
    if (info.design == PoolDesign::TwoPools)
        engine::setPolyphonyMode(*engine->m_instance, kInitialPolyphonyMode);
    return engine;
}

// Pool A shows the library's DLS banks in front of the sound set; the DLS pool owns it.
bool SynthEngine::createDlsPools(const SoundSet& sounds, DlsLibrary& library) {
    if (!sounds.poolA) return false;
    m_dls = DlsVoicePool::create(*sounds.poolA, *m_info.poolATables, m_info.poolANodes, library);
    if (!m_dls) return false;
    // An aliasing pointer with an empty owner: it points at the pool but neither counts nor
    // deletes it. The pool stays valid because m_dls is declared before m_pools and so is
    // destroyed after it.
    m_pools.poolA = std::shared_ptr<VoicePoolA>(std::shared_ptr<VoicePoolA>(), &m_dls->pool());
    m_pools.poolB =
        createVoicePool(*sounds.poolB, *m_info.poolBTables, m_info.poolBNodes, m_info.poolBVariant);
    return m_pools.poolB != nullptr;
}

SynthEngine::~SynthEngine() = default;

int SynthEngine::dispatch(unsigned type, std::uint32_t packed) {
    return engineDispatch(m_instance.get(), type, packed);
}

void SynthEngine::reset() {
    releaseAllNotes(*m_instance);
    resetChannels(*m_instance);
}

void SynthEngine::setPolyphonyMode(unsigned mode) {
    engine::setPolyphonyMode(*m_instance, mode);
}

void SynthEngine::render(std::span<std::int32_t> pcm) {
    // Taking the first block is undefined when pcm is shorter than kBlockSamples; samples past
    // that block are not touched here.
    if (m_info.design == PoolDesign::TwoPools)
        synthesizeBlock(*m_instance, pcm.first<kBlockSamples>());
    else
        synthesizeFrames(*m_instance, pcm);
}

}  // namespace kel::synth::server
