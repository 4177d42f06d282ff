#include "Orgel11Engine.h"

#include <new>
#include <span>

#include "synthengine11/EngineDispatch.h"
#include "synthengine11/EngineRender.h"

namespace kel::synth::entry {

std::unique_ptr<Orgel11Engine> Orgel11Engine::create(EngineSlotTable& slots, const engine11::Rom& rom) {
    std::unique_ptr<Orgel11Engine> object(new (std::nothrow) Orgel11Engine(slots));
    if (!object) {
        return nullptr;
    }
    object->m_slot = slots.claim();
    if (object->m_slot) {
        std::unique_ptr<engine11::Engine> engine;
        try {
            engine = engine11::createEngine(rom);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (engine11::engineDispatch(engine.get(), engine11::kMessageStart, 0) == 0) {
            return nullptr;
        }
        object->m_engine = std::move(engine);
    }
    return object;
}

Orgel11Engine::~Orgel11Engine() {
    if (m_engine) {
        engine11::engineDispatch(m_engine.get(), engine11::kMessageStop, 0);
        m_engine.reset();
    }
    if (m_slot) {
        m_slots.release(*m_slot);
    }
}

int Orgel11Engine::send(unsigned type, std::uint32_t packed) {
    return engine11::engineDispatch(m_engine.get(), type, packed);
}

int Orgel11Engine::channelMessage(midi::ChannelMessage type, std::uint8_t channel, unsigned data1,
                                  unsigned data2) {
    return send(type, engine11::packEngineMessage(channel, data1, data2));
}

// Master volume takes its value in the low bits; the tune is a signed semitone count in the
// byte (-12..12 from Kel), passed as 16.16 semitones. The engine has no master balance.
int Orgel11Engine::masterMessage(kelmsg::MasterMessage type, std::uint8_t value) {
    switch (type) {
        case kelmsg::MasterMessage::Volume:
            return send(engine11::kMessageMasterVolume, value);
        case kelmsg::MasterMessage::CoarseTune: {
            const std::int32_t semitones = static_cast<std::int8_t>(value);
            return send(engine11::kMessageMasterTune, static_cast<std::uint32_t>(semitones * 65536));
        }
        case kelmsg::MasterMessage::Balance:
            break;
    }
    return ignored();
}

// The engine restarts in place: voices end at once while sample copies and locks stay, so a
// render running meanwhile never sees them go.
int Orgel11Engine::reset() {
    if (m_engine) {
        engine11::resetEngine(*m_engine);
    }
    m_position = 0;
    return ignored();
}

int Orgel11Engine::synthesize(std::int32_t* buffer, unsigned frames) {
    int result = 0;
    if (m_engine && buffer != nullptr) {
        engine11::renderEngine(*m_engine, std::span<std::int32_t>(buffer, std::size_t{frames} * 2));
        result = 1;
    }
    m_position += frames;
    return result;
}

// Voice counts are reported only at registration.
int Orgel11Engine::addVoiceCallback(SynthVoiceCallback function, void* userData) {
    try {
        return m_callbacks.add(function, userData, m_position, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int Orgel11Engine::removeVoiceCallback(int id) {
    return m_callbacks.remove(id) ? 1 : 0;
}

}  // namespace kel::synth::entry
