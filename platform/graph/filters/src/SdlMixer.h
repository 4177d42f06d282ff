#pragma once
// The process's one SDL2 output device, shared by every SDL audio stream: opened for the
// first stream (16-bit, in the sound server's own rate and channels, else in the stream's),
// closed after the last one, and mixing all of them on SDL's audio thread. Each stream has
// its own queue, converted to the device's format as it is queued, and its own pause; the
// streams are summed with saturation to 16 bits (PcmMix.h). The mixer is made, and SDL
// loaded, when the first SDL stream starts.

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
    void discard(Stream& stream);

private:
    SdlMixer() : m_sdl(sdlLibrary()) {}
    HRESULT openDeviceLocked(const WaveFormatEx& format);
    void closeLocked(Stream& stream);
    void flushLocked(Stream& stream);
    static void SDLCALL callback(void* mixer, Uint8* out, int bytes);
    // SDL's audio thread: sums the playing streams into out; does not allocate.
    void mix(Uint8* out, int bytes);

    const SdlLibrary* const m_sdl;  // null when SDL is missing
    // Opening and closing of streams and of the device; taken before m_mixLock.
    std::mutex m_deviceLock;
    SDL_AudioDeviceID m_device = 0;
    // The streams' queues and the device's format and buffers, shared with SDL's thread.
    std::mutex m_mixLock;
    std::condition_variable m_played;
    std::vector<Stream*> m_streams;
    SDL_AudioSpec m_spec{};
    std::vector<std::int32_t> m_sum;
    std::vector<std::int16_t> m_part;
};

}  // namespace kel::graph::filters
