#include "VoiceCountCallbacks.h"

#include <iterator>

namespace kel::synth::entry {

int VoiceCountCallbacks::add(SynthVoiceCallback function, void* userData, std::uint64_t position, int count) {
    if (function == nullptr) {
        return -1;
    }
    const int id = m_nextId;
    m_callbacks[id] = {function, userData};
    ++m_nextId;
    function(userData, position, count);
    return id;
}

bool VoiceCountCallbacks::remove(int id) {
    return m_callbacks.erase(id) > 0;
}

// A callback may add or remove callbacks of the same object, so the next entry is looked up
// again after every call.
void VoiceCountCallbacks::callAll(std::uint64_t position, int count) const {
    int nextId = 0;
    for (auto it = m_callbacks.begin(); it != m_callbacks.end(); it = m_callbacks.lower_bound(nextId)) {
        nextId = it->first + 1;
        const Entry entry = it->second;
        entry.function(entry.userData, position, count);
    }
}

void VoiceCountCallbacks::callAt(std::size_t place, std::uint64_t position, int count) const {
    if (place >= m_callbacks.size()) {
        return;
    }
    const Entry entry = std::next(m_callbacks.begin(), static_cast<std::ptrdiff_t>(place))->second;
    entry.function(entry.userData, position, count);
}

}  // namespace kel::synth::entry
