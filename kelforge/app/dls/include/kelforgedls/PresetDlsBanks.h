#pragma once
// The application's "PRESETDLS" resources: the preset DLS banks of the catalogue
// (CPresetDLSInfo.h), made at build time from a General MIDI sound font, or from generated
// waveforms in a build without one.

#include <cstdint>
#include <span>

namespace kel::forge::dls {

// The bank of the resource with that id; empty when there is none.
std::span<const std::uint8_t> presetDlsResource(std::int32_t id);
// True when the banks were made from the sound font.
bool presetDlsFromSoundFont();

}  // namespace kel::forge::dls
