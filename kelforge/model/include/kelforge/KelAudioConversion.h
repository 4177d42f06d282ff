#pragma once
// Audio of WAV files as PCM, and PCM between rates, channel counts and sample sizes.
// PCM bytes are little-endian interleaved samples: 8 bits unsigned, 16, 24 and 32 bits
// signed. Failures are std::runtime_error with the converter's text.

#include <cstdint>
#include <span>
#include <vector>

#include "kelforge/KelFieldIo.h"

namespace kel::forge {

class ModelReporter;

// Decodes the audio of a WAV file image. Integer PCM files keep their sample size (8, 16,
// 24 or 32 bits); every other coding (float, G.711, ADPCM, GSM ...) comes out as 16 bits,
// rounded as sox rounds.
void readRiffAudioAsPcm(Bytes& out, std::span<const std::uint8_t> fileBytes, std::int32_t& rate,
                        std::int32_t& channels, std::int32_t& bits);

// Converts PCM to another rate, channel count (several channels mix down to their mean,
// one channel is copied to every output channel) and sample size. Unless quiet, the
// reporter first gets the 60014 warning.
void convertPcmFormat(Bytes& out, std::span<const std::uint8_t> in, std::int32_t newRate,
                      std::int32_t newChannels, std::int32_t newBits, std::int32_t rate,
                      std::int32_t channels, std::int32_t bits, bool quiet,
                      ModelReporter* reporter = nullptr);

// readRiffAudioAsPcm and then, unless the file already has the wanted format,
// convertPcmFormat (quiet) in one pass a piece at a time: the same bytes, without the file's
// whole PCM held on the way. Raises KelModelError 10163 with the reader's text, or 10164 with
// the converter's (after the whole file was read, as the two steps would).
void readRiffAudioConverted(Bytes& out, std::span<const std::uint8_t> fileBytes, std::int32_t newRate,
                            std::int32_t newChannels, std::int32_t newBits);

// Decodes an encoded audio image with the common audio library, created by its ProgID from the
// component registry, into interleaved 16-bit stereo samples at the stream's own rate. A failure
// is not reported: samples stay as they were when it comes before the decode, and hold what was
// read when it comes while reading.
void decodeWithCommonAudioLibrary(std::vector<std::int16_t>& samples, std::span<const std::uint8_t> encoded);

}  // namespace kel::forge
