// Arbitrary bytes as a Wex stream through the converter's two record walks: the screen size and
// the decode-time estimate read nothing outside the bytes and always end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "kelconvert/WexContent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> wex(data, size);
    std::int32_t width = -1, height = -1;
    kel::widget::getWexScreenSize(wex, width, height);
    // A size found is two bytes of the stream.
    if ((width == -1) != (height == -1) || width > 255 || height > 255) std::abort();
    for (const std::int32_t major : {3, 4, 5})
        if (kel::widget::estimateWexDecodeTime(major, wex) < 0) std::abort();
    return 0;
}
