#pragma once
// The voice callbacks of one engine object in the order of their ids, with the calls that
// report voice counts to them.

#include <cstddef>
#include <cstdint>
#include <map>

#include "synthentry/SynthEngineObject.h"

namespace kel::synth::entry {

class VoiceCountCallbacks {
public:
    // Stores the callback under the next id (0 first) and calls it once with (user data,
    // position, count). A null function is not stored and answers -1.
    int add(SynthVoiceCallback function, void* userData, std::uint64_t position, int count);
    bool remove(int id);
    std::size_t size() const { return m_callbacks.size(); }
    void clear() { m_callbacks.clear(); }

    // Every callback in id order.
    void callAll(std::uint64_t position, int count) const;
    // The callback at this place in id order (0 = lowest id), when there is one.
    void callAt(std::size_t place, std::uint64_t position, int count) const;

private:
    struct Entry {
        SynthVoiceCallback function = nullptr;
        void* userData = nullptr;
    };

    std::map<int, Entry> m_callbacks;
    int m_nextId = 0;
};

}  // namespace kel::synth::entry
