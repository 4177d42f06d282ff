/*
 * Accepts an audio type only when both its GUIDs and its format block describe supported PCM.
 */
#include "PcmFormat.h"

#include "graph/Guids.h"

namespace kel::graph::filters {

std::optional<WaveFormatEx> plainPcm(const MediaType& type) {
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM ||
        type.formattype != FORMAT_WaveFormatEx)
        return std::nullopt;
    auto f = readWaveFormatEx(type.format());
    // Block align must match exactly: 16-bit stereo needs 2 * 16 / 8 = 4 bytes a frame.
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
        f->nChannels < 1 || f->nChannels > 2 || f->nSamplesPerSec == 0 || f->nSamplesPerSec > 768000 ||
        f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8)
        return std::nullopt;
    return f;
}

}  // namespace kel::graph::filters
