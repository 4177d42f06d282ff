// An animated document and a run of clock moves from the input: the first line holds the
// moves (two bytes each: a kind and an amount), the rest is the document. After each move
// the frame is rendered; every move must end and the document must stay usable.

#include <cstdint>
#include <cstring>

#include "svg/SvgPlayer.h"

using namespace kel::svg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* newline = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
    const std::size_t movesLength = newline != nullptr ? static_cast<std::size_t>(newline - data) : 0;
    const std::size_t start = newline != nullptr ? movesLength + 1 : 0;
    SvgPlayerSettings settings;
    settings.maxDurationMs = 20000;
    settings.maxHeapBytes = 32u << 20;
    CSvgPlayer player(settings);
    if (!player.LoadFromMemory(data + start, size - start, 0, 48, 48)) return 0;
    std::int32_t time = 0;
    const std::uint8_t* frame = nullptr;
    int width = 0, height = 0;
    for (std::size_t k = 0; k + 1 < movesLength && k < 64; k += 2) {
        // Amounts step in tens of milliseconds up to 2.55 s; odd kinds seek, even ones advance.
        const std::int32_t amount = data[k + 1] * 10;
        time = (data[k] & 1) ? amount : time + amount;
        player.RenderFrame(time, &frame, &width, &height);
    }
    player.RenderFrame(0, &frame, &width, &height);
    return 0;
}
