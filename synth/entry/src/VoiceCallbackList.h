#pragma once
// The voice callbacks of one engine object, kept in the order of their ids.

#include <cstdint>
#include <map>

#include "synthentry/SynthEngineObject.h"

namespace kel::synth::entry {

class VoiceCallbackList {
public:
    // Stores the callback under the next id (0 first) and calls it once with (user data,
    // position, count). A null function is not stored and answers -1.
    int add(SynthVoiceCallback function, void* userData, std::uint64_t position, int count);
    bool remove(int id);
    std::size_t size() const { return m_callbacks.size(); }

private:
    struct Entry {
        SynthVoiceCallback function = nullptr;
        void* userData = nullptr;
    };

    std::map<int, Entry> m_callbacks;
    int m_nextId = 0;
};

}  // namespace kel::synth::entry
