#include "kelwidget/KelContentConverter.h"

#include <vector>

#include "kelwidget/KelFileKind.h"

namespace kel::widget {

namespace {

constexpr std::int32_t kNotConverted = 1;

}  // namespace

KelContentConverter::KelContentConverter(const std::string& path) : m_path(path) {
    std::vector<std::uint8_t> bytes;
    if (kel::base::FAILED(loadFileBytes(path, bytes))) return;
    KelFileKind kind = kKindUnknown;
    detectFileKind(bytes, kind);
    switch (kind) {
        case kKindMidi:
            m_kind = Midi;
            break;
        case kKindWexProject:
        case kKindWexProject2:
        case kKindWexAnimation:
            m_kind = Wex;
            break;
        case kKindXmf:
            m_kind = Xmf;
            break;
        case kKindSvg:
            m_kind = Svg;
            break;
        default:
            m_kind = Other;
            break;
    }
}

std::int32_t KelContentConverter::convert(std::string&) {
    return kNotConverted;
}

}  // namespace kel::widget
