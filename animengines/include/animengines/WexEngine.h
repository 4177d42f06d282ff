#pragma once
// The Wex animation engine: loads a stream once through the engine protocol (EngineProtocol.h),
// keeping the decoded object images in the client's object buffer, then renders any frame on
// demand into a client frame buffer. One run at a time per process; every entry takes the
// engine's lock (and, inside it, the PNG engine's), and an entry from the engine's own callback
// other than wex_engine_stop is refused.

#include <cstddef>
#include <cstdint>

#include "animengines/EngineProtocol.h"

namespace kel::animengines {

inline constexpr std::uint32_t kWexMaxFrames = 128;
inline constexpr std::uint32_t kWexMaxObjects = 128;
inline constexpr std::size_t kWexMinWorkBuffer = 32768;

struct WexConfig {
    std::int32_t frameWidth;
    std::int32_t frameHeight;
    std::int32_t maxBitsPerPixel;
    std::uint8_t* scratchA;  // set by the engine before each frame that needs it
    std::uint8_t* scratchB;
};

// Sent with WEX_KEL_HEADER.
struct WexHeaderInfo {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bitsPerPixel;
    std::uint32_t transparentCount;  // entries, 0 when the header has none
    const std::uint8_t* transparentEntries;
    std::uint32_t screenByte7;  // passed through from the screen sub-record
    std::uint32_t frameCount;   // at most kWexMaxFrames
    std::uint32_t frameDelays[kWexMaxFrames];
    std::uint32_t paletteEntries;  // 256 with a palette, else 0
    const std::uint8_t* palette;   // red, green, blue per entry
};

// Sent with WEX_KEL_FRAME.
struct WexFrameInfo {
    std::uint32_t frameSize;  // bytes: frame height rows of ceil(width * bits per pixel / 8)
    std::uint8_t* frameBuffer;
    std::uint32_t delay;
    std::uint32_t lastFrame;  // 1 for the last frame
};

// The frame renderer, handed out with WEX_KEL_LOADED.
using WexRenderFunction = void (*)(std::uint32_t frameIndex, std::uint8_t* frameBuffer, std::uint32_t runId);
struct WexRenderEntry {
    WexRenderFunction render = nullptr;
    std::uint32_t runId = 0;
};

// Sets the engine up for the next load: copies the configuration, keeps the object buffer and the
// work buffer (the PNG engine's window while it decodes this engine's PNG objects, and only then).
// A stream loaded or loading before is dropped; its client receives WEX_KEL_ABORT.
void wex_engine_init(const WexConfig& config, std::uint8_t* objectBuffer, std::size_t objectBufferSize,
                     std::uint8_t* workBuffer, std::size_t workBufferSize);

// Keeps the work buffer; returns 1, or 0 when it is smaller than kWexMinWorkBuffer (every load
// then fails).
int wex_set_work_buffer(std::uint8_t* workBuffer, std::size_t workBufferSize);

// Starts loading; a previous client still set first receives WEX_KEL_ABORT.
void wex_engine_decode(EngineHandle handle, EngineCallback callback);

// The run ends with WEX_KEL_ABORT at its next step. Allowed from inside the callback.
void wex_engine_stop();

// The continuation of every request and yield.
void wex_engine_run(std::uint32_t runId);

// Renders one frame of the loaded stream (the WexRenderEntry function).
void wex_render_frame(std::uint32_t frameIndex, std::uint8_t* frameBuffer, std::uint32_t runId);

// The palette indices beyond a stream's own palette take: entries 0-215 the 6 x 6 x 6 colour cube
// (index 36 r + 6 g + b, each component 51 times its digit), entries 216-255 a grey ramp from
// black to white (grey k = 255 * k / 39, rounded down). Red, green, blue per entry.
const std::uint8_t* wex_default_palette();

}  // namespace kel::animengines
