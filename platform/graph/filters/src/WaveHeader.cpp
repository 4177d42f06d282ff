/*
 * Builds a PCM header from a format and a data length. The byte rate is worked out from sample
 * rate and block size, so the format's own nAvgBytesPerSec has no effect.
 */
#include "WaveHeader.h"

namespace kel::graph::filters {

std::vector<std::uint8_t> pcmWaveHeader(const WaveFormatEx& format, std::uint64_t dataBytes) {
    kel::base::WaveHeaderFormat header;
    header.formatTag = WAVE_FORMAT_PCM;
    header.channels = format.nChannels;
    header.sampleRate = format.nSamplesPerSec;
    header.bytesPerSecond = format.nSamplesPerSec * format.nBlockAlign;
    header.blockAlign = format.nBlockAlign;
    header.bitsPerSample = format.wBitsPerSample;
    return kel::base::waveHeader(header, dataBytes);
}

}  // namespace kel::graph::filters
