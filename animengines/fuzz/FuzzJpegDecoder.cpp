// The JPEG engine over arbitrary bytes, full decode and header-only run: each ends as the protocol
// says, requests stay inside the input, and nothing crashes. A full decode that succeeds gives
// the bytes of the whole-picture path, which succeeds as well.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "EnginePump.h"
#include "animengines/JpegDecoder.h"

using namespace kel::animengines;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (bool headerOnly : {false, true}) {
        EnginePump pump(std::vector<std::uint8_t>(data, data + size), jpegKinds());
        if (headerOnly) {
            jpgdec_read_header(pump.handle(), EnginePump::callback);
        } else {
            jpgdec_decode(pump.handle(), EnginePump::callback);
        }
        const auto events = pump.events();
        if (!pump.error().empty()) std::abort();
        if (!headerOnly && !pump.finalKind().has_value()) std::abort();
        if (headerOnly && pump.finalKind().has_value() && *pump.finalKind() != JPEG_KEL_FAIL) std::abort();
        for (const EngineEvent& event : events) {
            if (event.kind == JPEG_KEL_GET_DATA && event.offset + event.count > size) std::abort();
        }
        if (!headerOnly && pump.finalKind() == JPEG_KEL_DONE) {
            EnginePump whole(std::vector<std::uint8_t>(data, data + size), jpegKinds());
            jpgdec_decode_whole_picture(whole.handle(), EnginePump::callback);
            if (whole.finalKind() != JPEG_KEL_DONE || whole.output() != pump.output()) std::abort();
        }
    }
    return 0;
}
