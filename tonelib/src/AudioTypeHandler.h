#pragma once
// What the factory asks of each kind of content: whether a buffer or a format is its
// kind, and making an audio object of it. A negative result is a refusal.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tone/ToneInterfaces.h"

namespace kel::tone {

class AudioTypeHandler {
public:
    virtual ~AudioTypeHandler() = default;
    // S_OK for its kind; the buffer may be of any size.
    virtual HRESULT isMyBuffer(std::span<const std::uint8_t> bytes) const = 0;
    // The format is a whole WAVEFORMATEX (18 bytes).
    virtual HRESULT isMyFormat(std::span<const std::uint8_t> format) const = 0;
    virtual HRESULT createFromBuffer(std::span<const std::uint8_t> bytes, IBaseAudio** out) const = 0;
    virtual HRESULT createFromFormat(std::span<const std::uint8_t> format, IBaseAudio** out) const = 0;
};

// AAC, Dwa, ADPCM/WAV and Kel, in the order the factory asks them.
std::vector<std::unique_ptr<AudioTypeHandler>> makeAudioTypeHandlers();

}  // namespace kel::tone
