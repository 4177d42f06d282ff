#pragma once
// Codes that the file format gives packets and animation chunks. The wave
// formats are members of KelEventWavePkt.

namespace kel::model {

// Operation of a wave, picture or animation packet (the 2-bit code of its
// head, read as 0 for code 3).
inline constexpr int kOperationNone = 0;
// Carries data that is kept under the packet's id, not shown or played.
inline constexpr int kOperationStore = 1;
// Carries data that is kept under the packet's id and shown or played.
inline constexpr int kOperationPlay = 2;
// Carries no data: replays what an earlier packet kept under the same id.
inline constexpr int kOperationReplay = 3;

// Formats of a picture packet.
inline constexpr int kPictureFormatBmp = 1;
inline constexpr int kPictureFormatPng = 2;
inline constexpr int kPictureFormatJpeg = 3;

// Image formats of an animation packet.
inline constexpr int kAnimFormatWex = 1;
inline constexpr int kAnimFormatSvg = 4;

// Types of an animation chunk.
inline constexpr int kAnimationTypeWex = 1;
inline constexpr int kAnimationTypeSvg = 2;

}  // namespace kel::model
