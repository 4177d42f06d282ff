#pragma once
// The coder behind allocCoder. It holds no state, so one coder may serve any number of threads.

#include "wavepack/WavePack.h"

namespace kel::wavepack {

class AdpcmCoder final : public IAdpcmCoder {
public:
    std::size_t encode(std::uint8_t* out, std::size_t outCapacity, const std::int16_t* in,
                       std::size_t sampleCount, std::size_t blockAlign,
                       std::size_t& samplesConsumed) override;
    std::size_t decode(std::int16_t* out, std::size_t outCapacity, const std::uint8_t* in,
                       std::size_t byteCount, std::size_t blockAlign, std::size_t& bytesConsumed) override;
};

}  // namespace kel::wavepack
