#pragma once
// The WAV files of several audio renderers as one, mixed as the sound device mixes the
// renderers' streams when they play together.

#include <filesystem>
#include <vector>

#include "graph/Interfaces.h"

namespace kel::graph::filters {

// Each stream is the files one audio renderer wrote, in order (a new file at each format
// change); all streams start together. The mix is 16-bit PCM at the highest rate and
// with the most channels of the streams' first files, each stream converted to it as the
// PCM converter converts, summed and saturated to 16 bits; it lasts as long as the longest stream. It
// is written to output, a descriptor of an empty file, with a header counting its bytes.
// Fails with E_INVALIDARG when there is no file, VFW_E_INVALID_FILE_FORMAT for a file
// that is not 8 or 16-bit mono or stereo PCM WAVE, E_FILE_TOO_LARGE for a mix that a WAV
// header cannot count, and the system's reason (hresultFromErrno) when reading or
// writing fails.
HRESULT mixWavStreams(const std::vector<std::vector<std::filesystem::path>>& streams, int output);

// Whether file, the one file of the only stream, is already byte for byte what
// mixWavStreams would write of it: 16-bit mono or stereo PCM after a 44-byte header,
// whole frames and nothing after them. Such a file can take the mix's place unread.
bool isOwnWavMix(int file);

}  // namespace kel::graph::filters
