#pragma once
// What the parser reads out of a file's payloads before streaming (picture and animation
// sizes, ADTS header fields) and the format blocks of its pins. Everything here reads
// only inside the bytes it is given.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/Guid.h"
#include "kelframesize/FrameSize.h"

namespace kel::filters {

using ByteView = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

// The size scans live in kelframesize, shared with the player control.
using kel::framesize::FrameSize;
using kel::framesize::pngFrameSize;
using kel::framesize::scanJpegFrameSize;
using kel::framesize::scanWexFrameSize;

// The time in ms that a handset of the given format version takes to decode a picture
// of the given picture-packet format before it can show it; 0 for formats it shows at once.
std::int64_t pictureDecodeDelayMs(int format, ByteView data, int major, int minor);

// The 13-bit aac_frame_length of the ADTS header at the start of data; -1 without a
// syncword and layer 0 there or when the header does not fit.
int AdtsFrameLength(ByteView data);
// The header size of the ADTS frame at the start of data: 7, or 9 with a CRC.
int AdtsHeaderLength(ByteView data);

// KelFrameFormat: width, height, pixel-position flag, input mask (16 bytes).
Bytes kelFrameFormat(std::int32_t width, std::int32_t height, std::int32_t pixelPositions,
                     std::int32_t inputMask);
// KelTextFormat: character set, width, height (12 bytes).
Bytes kelTextFormat(std::int32_t charSet, std::int32_t width, std::int32_t height);
// WAVEFORMATEX of the AAC pin with the 2-byte AudioSpecificConfig of the first ADTS
// header of data; none when data does not start with one.
std::optional<Bytes> aacFormat(ByteView data, std::uint32_t rate, int channels);
// The IMA ADPCM WAVEFORMATEX of the ADPCM pin for a mono stream at rate.
Bytes adpcmFormat(std::uint32_t rate);

// The synthesizer server and the format of the Synth pin for a format version.
struct SynthChoice {
    kel::base::GUID server;
    std::int32_t polyphony;
    kel::base::GUID formatType;
};
SynthChoice chooseSynth(int major, int minor, int polyphonyMode);
// KelSynthFormat: the server, the polyphony word and, for the DLS form, the banks.
Bytes kelSynthFormat(const SynthChoice& choice, const std::vector<Bytes>& banks);

}  // namespace kel::filters
