#pragma once
// The process's one SDL2 output device, shared by every SDL audio stream: opened for the
// first stream (16-bit, in the sound server's own rate and channels, else in the stream's),
// closed after the last one, and mixing all of them on SDL's audio thread. Each stream has
// its own queue, converted to the device's format as it is queued, and its own pause; the
// streams are summed with saturation to 16 bits (PcmMix.h). The mixer is made, and SDL
// loaded, when the first SDL stream starts.
//
// A device that goes away (unplugged, its server gone) is only flagged by SDL 2, which
// goes on calling the mixer at the normal pace into a buffer it throws away: the mixer
// asks the device's status while a stream waits and fails the stream's writes with
// VFW_E_NO_AUDIO_HARDWARE; the next stream opened opens a device again. With SDL's dummy
// driver, KEL_AUDIO_LOSE_AFTER_MS makes the device opened count as lost once it has played
// that many ms, so that tests can lose a device.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "SdlLibrary.h"
#include "graph/FormatBlocks.h"
#include "graph/Interfaces.h"

namespace kel::graph::filters {

class SdlMixer {
public:
    // One stream; its state belongs to the mixer and is touched only under its locks.
    class Stream {
        friend class SdlMixer;
        SDL_AudioStream* m_queue = nullptr;
        WaveFormatEx m_format;
        bool m_open = false;
        bool m_paused = true;
        bool m_flushed = true;  // nothing waits in a resampler
        bool m_lost = false;    // its device went away
    };

    static SdlMixer& instance();

    // Starts SDL's audio for one more stream owner; false when SDL cannot be loaded or no
    // audio driver starts.
    bool startAudio();
    void stopAudio();

    // Opens stream in this format (again after a change; the queue is dropped then),
    // opening the device for the first stream.
    HRESULT open(Stream& stream, const WaveFormatEx& format);
    // Takes stream off the device with what it holds; the last one closes the device.
    void close(Stream& stream);
    // Queues the bytes, waiting while the stream holds more than its share until abort.
    HRESULT write(Stream& stream, const std::uint8_t* data, std::size_t bytes,
                  const std::atomic<bool>& abort);
    void setPaused(Stream& stream, bool paused);
    // Everything the stream was given has gone to the device.
    bool drained(Stream& stream);
    // Waits until the device has played another buffer, the stream has closed, abort is set
    // or wake is called (at most kPlayedWaitMs, should the device stop calling).
    void waitPlayed(Stream& stream, const std::atomic<bool>& abort);
    void wake();
    // VFW_E_NO_AUDIO_HARDWARE once the stream's device has gone away.
    HRESULT check(Stream& stream);
    void discard(Stream& stream);

private:
    SdlMixer() : m_sdl(sdlLibrary()) {}
    HRESULT openDeviceLocked(const WaveFormatEx& format);
    void closeLocked(Stream& stream);
    void flushLocked(Stream& stream);
    // Under m_mixLock: whether the device has gone; marks every stream on it lost.
    bool lostLocked();
    // Under m_deviceLock: takes the streams off a device that has gone and closes it.
    void dropLostDeviceLocked();
    static void SDLCALL callback(void* mixer, Uint8* out, int bytes);
    // SDL's audio thread: sums the playing streams into out; does not allocate.
    void mix(Uint8* out, int bytes);

    const SdlLibrary* const m_sdl;  // null when SDL is missing
    // Opening and closing of streams and of the device; taken before m_mixLock.
    std::mutex m_deviceLock;
    std::atomic<SDL_AudioDeviceID> m_device{0};
    // The streams' queues and the device's format and buffers, shared with SDL's thread.
    std::mutex m_mixLock;
    std::condition_variable m_played;
    std::vector<Stream*> m_streams;
    SDL_AudioSpec m_spec{};
    std::vector<std::int32_t> m_sum;
    std::vector<std::int16_t> m_part;
    std::uint64_t m_mixedBytes = 0;  // played by the device since it opened
    std::uint64_t m_loseAfter = 0;   // a dummy device's bytes before it counts as lost; 0 never
    bool m_lost = false;
};

}  // namespace kel::graph::filters
