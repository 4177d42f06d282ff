/*
 * Formats a content's length and size as text, and gives a parsed content handed over no use
 * beyond destroying it.
 */
#include "kelwidget/KelPlayerBase.h"

#include <cstdio>

#include "kelmodel/KelFile.h"

namespace kel::widget {

void KelPlayerBase::takeParsedContent(std::unique_ptr<kel::model::KelFile>) {}

// 3725042 ms and 900 bytes give "1:02:05.042 (900 bytes)"; hours are not wrapped at 24.
std::u16string KelPlayerBase::lengthText(std::int64_t durationMs, std::int32_t bytes) {
    const auto d = static_cast<std::uint32_t>(durationMs);
    char text[64];
    std::snprintf(text, sizeof text, "%01d:%02d:%02d.%03d (%d bytes)", static_cast<int>(d / 3600000),
                  static_cast<int>(d % 3600000 / 60000), static_cast<int>(d % 60000 / 1000),
                  static_cast<int>(d % 1000), static_cast<int>(bytes));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace kel::widget
