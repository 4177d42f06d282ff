#pragma once
// The morph engine: reads a "morp" vector animation through the engine protocol (EngineProtocol.h,
// kinds MORPH_KEL_*) and produces, for any frame number, the frame's shapes in device coordinates,
// interpolated between key frames. Its memory is the work buffer given to morphdec_setup only.
// One stream at a time per process: every entry takes the engine's lock; an entry from inside the
// engine's own callback is refused, except morphdec_abort.

#include <cstddef>
#include <cstdint>

#include "animengines/EngineProtocol.h"

namespace kel::forge {

using animengines::EngineCallback;
using animengines::EngineHandle;

// Colours: bits 8-31 blue, green and red from the low bits up; this value is "none".
inline constexpr std::uint32_t kMorphNoColour = 0xffffffffu;

// Error codes sent with MORPH_KEL_FAIL.
enum MorphError : std::uint32_t {
    MORPH_ERROR_VERSION = 1,
    MORPH_ERROR_CORRUPT = 2,
    MORPH_ERROR_FRAME = 3,
    MORPH_ERROR_MEMORY = 4,
};

// Shape types.
enum MorphShapeType : std::uint8_t {
    MORPH_POLYLINE_DELTA = 0,
    MORPH_RECTANGLE = 1,
    MORPH_ELLIPSE = 2,
    MORPH_POLYGON_DELTA = 3,
    MORPH_POLYGON = 4,
    MORPH_POLYLINE = 5,
};

// Sent with MORPH_KEL_HEADER.
struct MorphHeader {
    std::uint32_t value;  // the stream's 32 bits at offset 4, not used by the engine
    std::uint16_t version;
    std::uint16_t frameInterval;
    std::uint16_t frameCount;
    std::uint16_t keyFrameCount;
};

struct MorphPoint {
    std::uint16_t x;
    std::uint16_t y;
};

struct MorphShape {
    const MorphPoint* points;
    std::uint32_t pen;
    std::uint32_t fill;
    std::uint8_t width;
    std::uint8_t type;  // MorphShapeType
    std::uint8_t pointCount;
};

// Sent with MORPH_KEL_FRAME; valid until the engine's next entry.
struct MorphFrame {
    const MorphShape* shapes;
    std::uint32_t background;
    std::uint16_t minX;  // the bounding box of all points, (width, height, 0, 0) without points
    std::uint16_t minY;
    std::uint16_t maxX;
    std::uint16_t maxY;
    std::uint16_t shapeCount;  // a frame between key frames may hold more than 255 shapes
};

// Lends the work buffer (split into two arenas) and sets the output size; a side of 0 counts as 1.
// A run still busy first receives MORPH_KEL_ABORT; the stream must be started again.
void morphdec_setup(void* workBuffer, std::size_t workSize, std::uint32_t width, std::uint32_t height);

// Starts a stream: MORPH_KEL_GET_SIZE, then requests up to MORPH_KEL_HEADER. A run still busy
// first receives MORPH_KEL_ABORT.
void morphdec_start(EngineHandle handle, EngineCallback callback);

// Decodes one frame of the started stream: ends with MORPH_KEL_FRAME or MORPH_KEL_FAIL
// (MORPH_ERROR_FRAME before a header has been read), or with MORPH_KEL_ABORT when the stream this
// client started has since been replaced by another client's start or dropped by a set-up. A run
// still busy first receives MORPH_KEL_ABORT.
void morphdec_frame(std::uint32_t frameNumber, EngineHandle handle, EngineCallback callback);

// The run busy ends with MORPH_KEL_ABORT at its next step; allowed from inside the callback.
void morphdec_abort();

// The continuation of every request and yield.
void morphdec_run(std::uint32_t runId);

}  // namespace kel::forge
