#pragma once
// The drawing half of the Wex engine: a frame record's commands, one per engine step, on packed
// frames of 1, 2, 4 or 8 bits per pixel. Used under the engine's lock.

#include <cstdint>

namespace kel::animengines {

// Frames are at most this wide and high.
inline constexpr std::int32_t kWexMaxFrameSide = 4096;

struct WexObjectEntry {
    std::uint8_t width = 0;  // pixels, 1-255
    std::uint8_t height = 0;
    std::uint8_t id = 0;
    std::uint8_t flag = 0;  // bit 7 of the object record's first byte, kept as read
    std::uint8_t keyColour = 0;
    std::uint8_t coding = 0;  // 1 RDH, 16 PNG
    bool loaded = false;
    const std::uint8_t* image = nullptr;  // rows of ceil(width * depth / 8) bytes
    std::uint32_t imageSize = 0;
};

struct WexFrameTarget {
    std::uint32_t width = 0;  // pixels
    std::uint32_t height = 0;
    std::uint32_t depth = 0;  // bits per pixel
    std::uint8_t* frame = nullptr;
    std::uint8_t* planeA = nullptr;  // reserved scratch planes, or null
    std::uint8_t* planeB = nullptr;
    const WexObjectEntry* objects = nullptr;  // 128 slots
};

// Bytes of one packed row.
constexpr std::uint32_t wexRowBytes(std::uint32_t width, std::uint32_t depth) {
    return static_cast<std::uint32_t>((std::uint64_t{width} * depth + 7) / 8);
}

// Checks the frame record (tag 6, a supported depth, commands within the record), fills the frame
// with the background and starts at the first command. 0, or -1 for a failure.
int wex_start_frame(const std::uint8_t* frameRecord, std::uint32_t recordSize, const WexFrameTarget& target);

// Runs the next command: 0 when all have run, a negative value for a failure, otherwise
// frame width * frame height.
int wex_run_command();

}  // namespace kel::animengines
