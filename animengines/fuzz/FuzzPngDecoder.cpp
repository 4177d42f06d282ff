// The PNG engine over arbitrary bytes: every run ends with one final event, requests stay inside the
// input, and nothing crashes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "EnginePump.h"
#include "animengines/PngDecoder.h"

using namespace kel::animengines;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::uint8_t window[32768];
    pngdec_set_window(window, sizeof window);
    EnginePump pump(std::vector<std::uint8_t>(data, data + size), pngKinds());
    pngdec_decode(pump.handle(), EnginePump::callback);
    if (!pump.pump() || !pump.finalKind().has_value()) std::abort();
    for (const EngineEvent& event : pump.events()) {
        if (event.kind == PNG_KEL_GET_DATA && event.offset + event.count > size) std::abort();
    }
    return 0;
}
