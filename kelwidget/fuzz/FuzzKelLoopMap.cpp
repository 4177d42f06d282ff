// Loop maps of arbitrary bytes: load, build again and map a spread of positions.

#include <cstddef>
#include <cstdint>
#include <span>

#include "kelwidget/KelLoopMap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kel::widget::KelLoopMap map;
    map.load(std::span<const std::uint8_t>(data, size));
    map.build();
    const std::int64_t total = map.getTotalTime();
    for (std::int64_t position :
         {std::int64_t{-1}, std::int64_t{0}, total / 2, total, total + 1, total * 3, INT64_MAX, INT64_MIN})
        (void)map.mapPosition(position);
    return 0;
}
