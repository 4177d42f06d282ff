/*
 * Serves the preset banks out of the built image: an id gives a view into it, without a copy, and
 * an unknown id an empty span.
 */
#include "kelforgedls/PresetDlsBanks.h"

#include "PresetDlsImage.h"

namespace kel::forge::dls {

std::span<const std::uint8_t> presetDlsResource(std::int32_t id) {
    // The offset is checked first, so the subtraction cannot wrap.
    for (const PresetDlsResource& resource : kPresetDlsResources)
        if (resource.id == id && resource.offset <= kPresetDlsSize &&
            resource.size <= kPresetDlsSize - resource.offset)
            return {kPresetDlsData + resource.offset, resource.size};
    return {};
}

bool presetDlsFromSoundFont() {
    return kPresetDlsFromSoundFont;
}

}  // namespace kel::forge::dls
