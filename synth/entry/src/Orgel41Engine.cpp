/*
 * Plays Kel operations on one instance borrowed from a shared manager: create attaches it and the
 * destructor detaches it. Channel and master messages are packed and go through send to the
 * dispatcher, while synthesize renders blocks. Sent notes, reset and synthesize finish in report,
 * which compares the voice counts of both pools with the last reported ones.
 */
#include "Orgel41Engine.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>

#include "InstanceVoiceCount.h"
#include "synthengine/EngineDispatch.h"
#include "synthengine/EngineProfile.h"
#include "synthengine/SynthesizeBlock.h"

namespace kel::synth::entry {

using namespace kel::synth::engine;

std::unique_ptr<Orgel41Engine> Orgel41Engine::create(EngineInstanceManager& manager) {
    std::unique_ptr<Orgel41Engine> object(new (std::nothrow) Orgel41Engine(manager));
    if (object) {
        object->m_instance = manager.attach();
    }
    return object;
}

Orgel41Engine::~Orgel41Engine() {
    m_manager.detach(m_instance);
}

int Orgel41Engine::send(unsigned type, std::uint32_t packed) {
    return engineDispatch(m_instance, type, packed);
}

int Orgel41Engine::channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1,
                                  unsigned data2) {
    return send(type, packEngineMessage(channel, data1, data2));
}

int Orgel41Engine::masterMessage(kelmsg::MasterMessage type, std::uint8_t value) {
    // The enumerator's value is itself the engine's message type, so a cast replaces a mapping.
    return send(static_cast<unsigned>(type), packEngineMessage(value));
}

void Orgel41Engine::report(unsigned frames) {
    m_position += frames;
    // The position has already advanced here. With one or three callbacks the remembered counts
    // stay untouched, so a change that still holds is reported once there are exactly two.
    if (m_instance == nullptr || m_callbacks.size() != 2) {
        return;
    }
    const int countB = instanceVoiceCount(m_instance->poolB, m_instance->index);
    const int countA = instanceVoiceCount(m_instance->poolA, m_instance->index);
    if (countB != m_reportedB) {
        // Stored before the call, because a callback that sends a note enters report again and
        // would otherwise get the same change twice.
        m_reportedB = countB;
        m_callbacks.callAt(0, m_position, countB);
    }
    if (countA != m_reportedA) {
        m_reportedA = countA;
        m_callbacks.callAt(1, m_position, countA);
    }
}

int Orgel41Engine::setPolyphonyMode(std::uint8_t mode) {
    if (m_instance == nullptr || m_singlePool || mode >= kPolyphonyModes) {
        return 0;
    }
    engine::setPolyphonyMode(*m_instance, mode);
    m_polyphonyMode = mode;
    return 1;
}

int Orgel41Engine::setSinglePoolMode(std::uint8_t flag) {
    if (m_instance == nullptr) {
        return 0;
    }
    // m_polyphonyMode is left alone, so bankMode returns to the mode set earlier once the flag is
    // 0 again.
    m_singlePool = flag != 0;
    m_manager.setSinglePoolMode(m_singlePool);
    return 1;
}

int Orgel41Engine::reset() {
    if (m_instance != nullptr) {
        releaseAllNotes(*m_instance);
        resetChannels(*m_instance);
    }
    m_position = 0;
    // Comes after the position is cleared, so a count changed by the reset is reported at position
    // 0.
    report(0);
    return m_instance != nullptr ? 1 : 0;
}

int Orgel41Engine::synthesize(std::int32_t* buffer, unsigned frames) {
    int result = 0;
    if (m_instance != nullptr && buffer != nullptr) {
        if (frames >= kBlockFrames) {
            synthesizeBlock(*m_instance, std::span<std::int32_t, kBlockSamples>(buffer, kBlockSamples));
        } else {
            // synthesizeBlock writes a whole block, which would run past a shorter buffer. A
            // request for 100 frames therefore copies 200 samples, two per frame, and drops the
            // rest.
            std::array<std::int32_t, kBlockSamples> block;
            synthesizeBlock(*m_instance, block);
            std::copy_n(block.begin(), std::size_t{frames} * 2, buffer);
        }
        result = 1;
    }
    report(frames);
    return result;
}

int Orgel41Engine::addVoiceCallback(SynthVoiceCallback function, void* userData) {
    try {
        return m_callbacks.add(function, userData, m_position, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int Orgel41Engine::removeVoiceCallback(int id) {
    return m_callbacks.remove(id) ? 1 : 0;
}

}  // namespace kel::synth::entry
