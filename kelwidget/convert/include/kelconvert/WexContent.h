#pragma once
// What the converter learns of Wex content before it becomes a Kel animation: the screen size and
// the decode-time estimate read from the stream's records, the frames the Wex engine decodes, and
// Wex projects compiled by the project converter plug-in.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kel::widget {

// A failure while preparing Wex content; the animation maker makes nothing from it.
class WexContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The screen size of the stream's type-1 record; width and height stay as they are when the
// stream has none (or is shorter than 8 bytes). Records that would run past the end end the walk.
void getWexScreenSize(std::span<const std::uint8_t> wex, std::int32_t& width, std::int32_t& height);

// The time in ms a handset of the given format major version needs to decode the stream before
// it plays: 500 from version 5, else the sum of the image costs of its type-4 records.
std::int32_t estimateWexDecodeTime(std::int32_t major, std::span<const std::uint8_t> wex);

// What the engine reports of a stream that it decoded, every frame rendered once.
struct WexRunInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int32_t> frameDelays;  // ms, one per frame
};

inline constexpr const char* kWexEngineFailText =
    "WEX engine internal error during decoding phase (WEX_KEL_FAIL)";

// Decodes the stream with the Wex engine at its screen size (255 x 255 without a type-1 record)
// and renders each frame once; raises WexContentError with kWexEngineFailText when the engine
// fails at any step.
WexRunInfo runWexEngine(std::span<const std::uint8_t> wex);

}  // namespace kel::widget
