#pragma once
// The messages the suite's programs post to each other's windows, numbered as the
// window messages they stand for (WM_USER = 0x400).

#include <cstdint>

namespace kel::peer {

inline constexpr std::uint32_t WM_USER = 0x400;
// A block of bytes sent (not posted) with a data code: dwData and exactly cbData bytes.
inline constexpr std::uint32_t WM_COPYDATA = 0x004A;

inline constexpr std::uint32_t WM_KEL_POSITION = WM_USER + 101;
inline constexpr std::uint32_t WM_KEL_PLAYING = WM_USER + 102;
inline constexpr std::uint32_t WM_KEL_STOPPED = WM_USER + 104;
inline constexpr std::uint32_t WM_KEL_PLAY_RANGE = WM_USER + 105;
inline constexpr std::uint32_t WM_KEL_PAUSE = WM_USER + 106;
inline constexpr std::uint32_t WM_KEL_STOP = WM_USER + 107;
// The authoring application's document closed: its player goes too.
inline constexpr std::uint32_t WM_KEL_DOCUMENT_CLOSED = WM_USER + 108;
inline constexpr std::uint32_t WM_KEL_RELOAD_REQUEST = WM_USER + 109;
inline constexpr std::uint32_t WM_KEL_REPLAY = WM_USER + 110;
inline constexpr std::uint32_t WM_KEL_LOOP_STATUS = WM_USER + 111;
inline constexpr std::uint32_t WM_KEL_PLAYER_WINDOW = WM_USER + 112;
inline constexpr std::uint32_t WM_KEL_VIBRATE_STEP = WM_USER + 201;

// Data codes of WM_COPYDATA to the player.
inline constexpr std::uint64_t kCopyDataEnabledMedia = 1;
inline constexpr std::uint64_t kCopyDataSynthLibrary = 2;

}  // namespace kel::peer
