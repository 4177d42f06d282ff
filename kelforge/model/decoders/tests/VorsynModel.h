#pragma once
// Kel models for the synthesizer decoder's tests: tracks written event by event with delta times.

#include <cstdint>
#include <memory>
#include <utility>

#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventMasterVolume.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelFile.h"

namespace kel::forge::test {

// Four-byte notes: Kel channel 0-3, key 0-62, gate, velocity 0-63 and the octave code 0-3
// (shift 0, +1, -2, -1).
inline std::unique_ptr<model::KelEvent> note(int channel, int key, int gate, int velocity = 63,
                                             int octaveCode = 0) {
    const model::KelBytes bytes = {0, static_cast<std::uint8_t>(channel << 6 | key),
                                   static_cast<std::uint8_t>(gate),
                                   static_cast<std::uint8_t>(velocity << 2 | octaveCode)};
    return std::make_unique<model::KelEventNote>(model::KelByteSpan(bytes));
}

// Channel changes 1-7: program, bank, volume, pan, bend, channel assign, bend range.
inline std::unique_ptr<model::KelEvent> change(int type, int channel, int value) {
    auto event = std::make_unique<model::KelEventChannelChange>();
    event->setChannelChangeType(type);
    event->setChannel(channel);
    event->setValue(value);
    return event;
}
inline constexpr int kProgram = 1, kBank = 2, kVolume = 3, kAssign = 6;

inline std::unique_ptr<model::KelEvent> timing(int timebase, int tempo) {
    auto event = std::make_unique<model::KelEventTiming>();
    event->setTimebase(timebase);
    event->setTempo(tempo);
    return event;
}

inline std::unique_ptr<model::KelEvent> masterVolume(int volume) {
    auto event = std::make_unique<model::KelEventMasterVolume>();
    event->setVolume(volume);
    return event;
}

class TrackWriter {
public:
    explicit TrackWriter(model::KelTrack& track) : m_track(track) {}
    // The event `delta` ticks after the previous one.
    TrackWriter& after(int delta, std::unique_ptr<model::KelEvent> event) {
        event->setDeltaTime(delta);
        m_track.push_back(std::move(event));
        return *this;
    }

private:
    model::KelTrack& m_track;
};

// A model of `tracks` empty tracks.
inline std::unique_ptr<model::KelFile> emptyModel(std::size_t tracks) {
    auto file = std::make_unique<model::KelFile>();
    model::KelFile::clearTracks(file->tracks);
    file->tracks.resize(tracks);
    return file;
}

}  // namespace kel::forge::test
