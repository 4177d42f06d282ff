/*
 * Supplies the numbers by which a Document registers, enables, checks and routes commands. They
 * serve as keys of one map there, so two commands must not share a value, and the values follow no
 * order to rely on.
 */
#pragma once
// The numeric ids of the document's commands.

#include <cstdint>

namespace kel::forge::doc::cmd {

inline constexpr std::uint32_t kImportKelFile = 32775;
// SavePrompt::ExportKel repeats this value as a literal, so the two must change together.
inline constexpr std::uint32_t kExportKelFile = 32790;
inline constexpr std::uint32_t kInsertText = 32776;
// This id and the next three are what onInsertFile and insertFilter take to tell the media kinds
// apart.
inline constexpr std::uint32_t kInsertMidi = 32780;
inline constexpr std::uint32_t kInsertImage = 32781;
inline constexpr std::uint32_t kInsertWave = 32782;
inline constexpr std::uint32_t kInsertAnimation = 32785;
inline constexpr std::uint32_t kFileProperties = 32795;
// Works as a switch: waveform format 0 becomes 1 and 1 becomes 0.
inline constexpr std::uint32_t kConvertAudioToAdpcm = 191;
inline constexpr std::uint32_t kWorkspaceSettings = 32799;
inline constexpr std::uint32_t kEstimateSize = 32803;
inline constexpr std::uint32_t kViewReadme = 194;
inline constexpr std::uint32_t kUndo = 57643;
inline constexpr std::uint32_t kRedo = 57644;
inline constexpr std::uint32_t kStart = 32777;
inline constexpr std::uint32_t kPause = 32779;
inline constexpr std::uint32_t kStop = 32778;
inline constexpr std::uint32_t kPlayCuePoints = 32804;
inline constexpr std::uint32_t kLoopPlayback = 32805;
inline constexpr std::uint32_t kPlayerReload = 32796;
inline constexpr std::uint32_t kPlayerNotice102 = 32791;
inline constexpr std::uint32_t kPlayerPosition = 32792;
inline constexpr std::uint32_t kPlayerNotice103 = 32793;
inline constexpr std::uint32_t kPlayerNotice104 = 32794;
inline constexpr std::uint32_t kFirstShow = 32806;
// Commands whose prompts give dialogs and buttons their titles.
inline constexpr std::uint32_t kDeleteSelection = 32787;
inline constexpr std::uint32_t kEditMidi = 32788;
inline constexpr std::uint32_t kOpenFile = 57601;

}  // namespace kel::forge::doc::cmd
