#pragma once
// Where the audio renderer's PCM goes: a sound device or WAV files.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graph/FormatBlocks.h"
#include "graph/Interfaces.h"

namespace kel::graph::filters {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    // Starts a stream of this format (again after a change).
    virtual HRESULT open(const WaveFormatEx& format) = 0;
    // Queues the bytes; may wait for room until abort is set.
    virtual HRESULT write(const std::uint8_t* data, std::size_t bytes, const std::atomic<bool>& abort) = 0;
    virtual void setPaused(bool paused) = 0;
    // Everything queued has been played.
    virtual bool drained() = 0;
    // Waits until the device has played a little more, the stream has closed, abort is set
    // or wake() is called (at most a short while, should the device stop calling); returns
    // at once for a backend whose drained() needs no waiting.
    virtual void waitPlayed(const std::atomic<bool>& abort) { (void)abort; }
    // Ends another thread's waitPlayed; from any thread.
    virtual void wake() {}
    // VFW_E_NO_AUDIO_HARDWARE once the device has gone away.
    virtual HRESULT check() { return kel::base::S_OK; }
    // Drops what is queued and not yet played.
    virtual void discard() = 0;
    // Called once the stream has ended and everything is drained: a file gets its last
    // bytes and its header. The first error of the stream's writes or of this.
    virtual HRESULT finish() { return kel::base::S_OK; }
    // Ends the stream (a file is completed as far as it was written and closed); the
    // error of that closing.
    virtual HRESULT close() = 0;
    // The files written, for a file backend.
    virtual std::vector<std::filesystem::path> files() const { return {}; }
};

// A stream on the default sound device through SDL2, which the process's streams share and
// which mixes them; null with VFW_E_NO_AUDIO_HARDWARE in *hr when there is no audio driver
// (open gives it when the device cannot be opened).
std::unique_ptr<AudioBackend> createSdlBackend(HRESULT* hr);
// WAV files: exact names the first file at that path (replacing it) and the next ones at
// "<stem>-2.wav", "-3" ...; otherwise files are named "<stem>.wav", then "<stem>-1.wav" ...,
// each created new, never over an existing file.
std::unique_ptr<AudioBackend> createWavBackend(std::filesystem::path folder, std::string stem, bool exact);

}  // namespace kel::graph::filters
