#pragma once
// What the converter learns of Wex content before it becomes a Kel animation: the screen size and
// the decode-time estimate read from the stream's records, the frames the Wex engine decodes, and
// Wex projects compiled by the project converter plug-in.

#include <cstdint>
#include <filesystem>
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

// The project converter plug-in and the texts of its failures.
inline constexpr const char* kWexProjectLibraryName = "libvirozezuvezo21.so";
inline constexpr const char* kWexProjectLoadText =
    "KelDataAnimation::constructAnimationBitmaps> unable to load WEXCONVERTOR.DLL";
inline constexpr const char* kWexProjectEntryText =
    "KelDataAnimation::constructAnimationBitmaps> unable to find address of converter function in "
    "WEXCONVERTOR.DLL";
inline constexpr const char* kWexProjectFailedText =
    "KelDataAnimation::constructAnimationBitmaps> unable to convert WPJ file - converter function failed!";
inline constexpr const char* kWexObjectBufferText =
    "Error: The WEX Animation requires more object buffer space than is available in this KEL version. "
    "Please re-author the animation to require less of the object buffer.";
// Below format version 5.20 a compiled animation holds at most this many bytes.
inline constexpr std::size_t kWexMaxCompiledBefore520 = 0xFFFF;

// The project converter plug-in of the suite's library folder.
std::filesystem::path wexProjectLibrary();

// Compiles a Wex project into its Wex animation (toWex) or turns an animation into a project,
// through the plug-in at `library` (an absolute path); target holds the result. Raises
// WexContentError with the texts above: the plug-in missing or without its entries, a failing,
// empty or oversized answer, and below format version 5.20 an animation above
// kWexMaxCompiledBefore520 bytes.
void convertWexProject(const std::filesystem::path& library, std::span<const std::uint8_t> source,
                       std::vector<std::uint8_t>& target, bool toWex, std::int32_t major, std::int32_t minor);
// The same through wexProjectLibrary().
void convertWexProject(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& target, bool toWex,
                       std::int32_t major, std::int32_t minor);

}  // namespace kel::widget
