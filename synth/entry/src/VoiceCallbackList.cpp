/*
 * Registers voice callbacks under ids from a counter that only rises, so a removed id does not
 * come back and a null function uses none.
 */
#include "VoiceCallbackList.h"

namespace kel::synth::entry {

int VoiceCallbackList::add(SynthVoiceCallback function, void* userData, std::uint64_t position, int count) {
    if (function == nullptr) {
        return -1;
    }
    const int id = m_nextId++;
    m_callbacks[id] = {function, userData};
    function(userData, position, count);
    return id;
}

bool VoiceCallbackList::remove(int id) {
    return m_callbacks.erase(id) > 0;
}

}  // namespace kel::synth::entry
