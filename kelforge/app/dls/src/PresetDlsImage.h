#pragma once
// The preset banks as the build made them (PresetDlsImage.cpp, written by kelforge_makepresetdls).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel::forge::dls {

struct PresetDlsResource {
    std::int32_t id;
    std::size_t offset;
    std::size_t size;
};

extern const std::uint8_t* const kPresetDlsData;
extern const std::size_t kPresetDlsSize;
extern const bool kPresetDlsFromSoundFont;
extern const std::vector<PresetDlsResource> kPresetDlsResources;

}  // namespace kel::forge::dls
