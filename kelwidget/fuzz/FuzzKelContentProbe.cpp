// Content recognition and the screen-size probe over arbitrary bytes, then the fit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>

#include "kelwidget/KelFileKind.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    kel::widget::KelFileKind kind = kel::widget::kKindUnknown;
    const int found = kel::widget::detectFileKind(bytes, kind);
    if ((found == 0) == (kind == kel::widget::kKindUnknown)) std::abort();
    (void)kel::widget::fileTypeText(kind);
    std::int32_t width = 0, height = 0;
    try {
        kel::widget::probeScreenSize(bytes, width, height);
    } catch (const std::exception&) {
        // A Kel file the model refuses: the control shows the model's text.
    }
    kel::widget::fitScreenSize(width, height);
    if (width > 320 || height > 320) std::abort();
    return 0;
}
