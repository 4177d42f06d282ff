#pragma once
// The calling convention shared by the PNG, JPEG and Wex engines: a client starts a run with an
// opaque handle and a callback; the engine pulls its input and reports its results through that
// callback, and hands out continuations that carry the run id.

#include <cstdint>

namespace kel::animengines {

// The client's opaque value, passed back with every event; wide enough for a pointer.
using EngineHandle = std::uintptr_t;

// Receives every event of a run. `data` points to the kind's record, or is null.
using EngineCallback = void (*)(unsigned kind, EngineHandle handle, void* data);

// Resumes a run; a run id that is no longer current is ignored.
using EngineContinuation = void (*)(std::uint32_t runId);

// Asks the client to copy `count` bytes of its input, starting at `offset`, into `buffer`.
struct EngineDataRequest {
    std::uint8_t* buffer = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t count = 0;
    EngineContinuation continuation = nullptr;  // null: another request follows in the same call
    std::uint32_t runId = 0;
};

struct EngineResumePoint {
    EngineContinuation continuation = nullptr;
    std::uint32_t runId = 0;
};

// Output bytes in engine memory, valid only during the callback.
struct EngineOutput {
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

// IHDR as read, in file order.
struct PngHeader {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bitDepth;
    std::uint32_t colourType;
    std::uint32_t compressionMethod;
    std::uint32_t filterMethod;
    std::uint32_t interlaceMethod;
};

// The JPEG engine's header record: width, height, 0, component count, 0, 0, 0.
struct JpegHeader {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t reserved0;
    std::uint32_t components;
    std::uint32_t reserved1;
    std::uint32_t reserved2;
    std::uint32_t reserved3;
};

enum PngEventKind : unsigned {
    PNG_KEL_PUT_DATA = 0,  // EngineOutput
    PNG_KEL_TEXT = 1,      // EngineOutput: raw tEXt chunk data
    PNG_KEL_HEADER = 2,    // PngHeader
    PNG_KEL_GET_SIZE = 3,  // std::uint32_t* total input length, filled by the client
    PNG_KEL_GET_DATA = 4,  // EngineDataRequest
    PNG_KEL_YIELD = 5,     // EngineResumePoint
    PNG_KEL_DONE = 6,
    PNG_KEL_ABORT = 7,
    PNG_KEL_FAIL = 8,
};

enum JpegEventKind : unsigned {
    JPEG_KEL_PUT_DATA = 0,  // EngineOutput
    JPEG_KEL_HEADER = 1,    // JpegHeader
    JPEG_KEL_GET_SIZE = 2,  // std::uint32_t* total input length, filled by the client
    JPEG_KEL_GET_DATA = 3,  // EngineDataRequest, served inside the callback
    JPEG_KEL_DONE = 5,
    JPEG_KEL_ABORT = 6,
    JPEG_KEL_FAIL = 7,
};

enum WexEventKind : unsigned {
    WEX_KEL_ABORT = 0,
    WEX_KEL_GET_DATA = 2,  // EngineDataRequest
    WEX_KEL_FAIL = 3,
    WEX_KEL_HEADER = 4,  // animation header record
    WEX_KEL_LOADED = 5,  // EngineResumePoint of the frame renderer
    WEX_KEL_YIELD = 6,   // EngineResumePoint
    WEX_KEL_FRAME = 7,   // frame record
};

// The morph engine (kelforgedecoders' MorphEngine.h).
enum MorphEventKind : unsigned {
    MORPH_KEL_ABORT = 0,
    MORPH_KEL_FAIL = 1,  // std::uint32_t* error code: 1 version, 2 corrupted data, 3 frame number, 4 memory
    MORPH_KEL_GET_DATA = 2,  // EngineDataRequest
    MORPH_KEL_GET_SIZE = 3,  // std::uint32_t* total input length, filled by the client
    MORPH_KEL_HEADER = 4,    // morph header record
    MORPH_KEL_YIELD = 5,     // EngineResumePoint
    MORPH_KEL_FRAME = 6,     // morph frame record
};

}  // namespace kel::animengines
