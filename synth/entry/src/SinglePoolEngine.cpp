/*
 * Runs one engine instance over pools of its own, built for the version in the library
 * description. create claims a slot first and builds pools and instance only when it has one; the
 * destructor undoes this backwards. Messages pass through send to the dispatcher, and sent notes,
 * reset and synthesize finish in report, which compares the pool B voice count with the last
 * reported one.
 */
#include "SinglePoolEngine.h"

#include <new>
#include <span>
#include <utility>

#include "InstanceVoiceCount.h"
#include "synthengine/EngineDispatch.h"
#include "synthengine/SynthesizeBlock.h"

namespace kel::synth::entry {

using namespace kel::synth::engine;

std::unique_ptr<SinglePoolEngine> SinglePoolEngine::create(const SinglePoolLibrary& library,
                                                           EngineSlotTable& slots, const RomB& rom) {
    std::unique_ptr<SinglePoolEngine> object(new (std::nothrow) SinglePoolEngine(library, slots));
    if (!object) {
        return nullptr;
    }
    object->m_slot = slots.claim();
    // No free slot is not a failure: the object is returned without an instance. The null returns
    // further down destroy the object, whose destructor gives the claimed slot back.
    if (!object->m_slot) {
        return object;
    }
    std::optional<EnginePools> pools;
    try {
        pools = createEnginePools(library.version, nullptr, rom);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!pools) {
        return nullptr;
    }
    object->m_pools = std::move(*pools);
    object->m_instance =
        createSynthInstance(object->m_pools, library.version, *object->m_slot, library.slotCapacity);
    if (!object->m_instance) {
        return nullptr;
    }
    return object;
}

SinglePoolEngine::~SinglePoolEngine() {
    // The instance goes before the pools it was created from, and the slot is released last, so
    // nobody can claim it while this engine still exists.
    m_instance.reset();
    m_pools = {};
    if (m_slot) {
        m_slots.release(*m_slot);
    }
}

int SinglePoolEngine::getSamplingRate() {
    return static_cast<int>(engineVersionInfo(m_library.version).outputRate);
}

int SinglePoolEngine::getSamplesPerFrame() {
    return static_cast<int>(engineVersionInfo(m_library.version).blockFrames);
}

int SinglePoolEngine::getMaximumVoices() {
    return static_cast<int>(engineVersionInfo(m_library.version).poolBNodes);
}

int SinglePoolEngine::send(unsigned type, std::uint32_t packed) {
    return engineDispatch(m_instance.get(), type, packed);
}

int SinglePoolEngine::channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1,
                                     unsigned data2) {
    return send(type, packEngineMessage(channel, data1, data2));
}

int SinglePoolEngine::masterMessage(kelmsg::MasterMessage type, std::uint8_t value) {
    return send(static_cast<unsigned>(type), packEngineMessage(value));
}

void SinglePoolEngine::report(unsigned frames) {
    m_position += frames;
    if (!m_instance) {
        return;
    }
    const int count = instanceVoiceCount(m_instance->poolB, m_instance->index);
    if (count != m_reported) {
        // Stored before the calls, since a callback that sends a note enters report again. A count
        // going from 0 to 3 is reported once, and later reports stay silent while it is 3.
        m_reported = count;
        m_callbacks.callAll(m_position, count);
    }
}

int SinglePoolEngine::reset() {
    if (m_instance) {
        releaseAllNotes(*m_instance);
        resetChannels(*m_instance);
    }
    m_position = 0;
    report(0);
    return ignored();
}

int SinglePoolEngine::synthesize(std::int32_t* buffer, unsigned frames) {
    int result = 0;
    if (m_instance && buffer != nullptr) {
        // Two samples per frame, so 100 frames span 200 values and the buffer must hold that many.
        synthesizeFrames(*m_instance, std::span<std::int32_t>(buffer, std::size_t{frames} * 2));
        result = 1;
    }
    // Runs after rendering, so voices that ended in it are counted, and moves the position even
    // without a buffer.
    report(frames);
    return result;
}

int SinglePoolEngine::addVoiceCallback(SynthVoiceCallback function, void* userData) {
    try {
        // A new callback starts from the last reported count, because report tells it only of
        // later changes.
        return m_callbacks.add(function, userData, m_position, m_reported);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int SinglePoolEngine::removeVoiceCallback(int id) {
    return m_callbacks.remove(id) ? 1 : 0;
}

}  // namespace kel::synth::entry
