#pragma once
// Identifiers of media types, subtypes, format blocks and time formats. Types named by a
// four-character code or a wave format tag take the code as Data1 of a fixed base GUID.

#include <cstdint>

#include "base/Guid.h"

namespace kel::graph {

using kel::base::GUID;

// {XXXXXXXX-0000-0010-8000-00AA00389B71} with the code (or tag) as Data1.
constexpr GUID fourccGuid(std::uint32_t code) {
    return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr std::uint32_t makeFourcc(char a, char b, char c, char d) {
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}
// True for a GUID of the four-character-code scheme; code receives its Data1.
bool isFourccGuid(const GUID& guid, std::uint32_t* code = nullptr);

inline constexpr GUID MEDIATYPE_Audio = fourccGuid(makeFourcc('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Video = fourccGuid(makeFourcc('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Text = fourccGuid(makeFourcc('t', 'x', 't', 's'));
inline constexpr GUID MEDIATYPE_Stream = kel::base::makeGuid("{E436EB83-524F-11CE-9F53-0020AF0BA770}");

inline constexpr GUID MEDIASUBTYPE_PCM = fourccGuid(0x0001);
inline constexpr GUID MEDIASUBTYPE_IMA_ADPCM = fourccGuid(0x0011);
inline constexpr GUID MEDIASUBTYPE_RGB8 = kel::base::makeGuid("{E436EB7A-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB565 = kel::base::makeGuid("{E436EB7B-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB555 = kel::base::makeGuid("{E436EB7C-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB32 = kel::base::makeGuid("{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_ARGB32 = kel::base::makeGuid("{773C9AC0-3274-11D0-B724-00AA006C1A01}");
inline constexpr GUID MEDIASUBTYPE_WAVE = kel::base::makeGuid("{E436EB8B-524F-11CE-9F53-0020AF0BA770}");

inline constexpr GUID FORMAT_None = kel::base::GUID_NULL;
inline constexpr GUID FORMAT_WaveFormatEx = kel::base::makeGuid("{9534E990-A0C9-4292-8110-37B10C8F690B}");
inline constexpr GUID FORMAT_VideoInfo = kel::base::makeGuid("{2CF451E2-F60D-499A-B154-9FC8CD107E66}");

inline constexpr GUID TIME_FORMAT_NONE = kel::base::GUID_NULL;
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = kel::base::makeGuid("{5C0C3933-663C-4546-A69C-78A2E338EBCB}");

}  // namespace kel::graph
