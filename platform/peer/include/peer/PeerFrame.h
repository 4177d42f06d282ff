#pragma once
// One message between processes as it travels in a datagram, little-endian:
//   version u16, kind u16, target u32, source u32, message u32, wParam u64,
//   lParam i64, sequence u32, dwData u64, cbData u32, then exactly cbData bytes.
// A window handle is 32 bits: (pid << 10) | index, index 1-1023 within its process,
// 0 for none.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace kel::peer {

using WindowHandle = std::uint32_t;

inline constexpr unsigned kIndexBits = 10;
inline constexpr std::uint32_t kMaxIndex = (1u << kIndexBits) - 1;
// The largest pid a handle can carry (22 bits).
inline constexpr std::uint32_t kMaxPid = (1u << (32 - kIndexBits)) - 1;

constexpr WindowHandle makeHandle(std::uint32_t pid, std::uint32_t index) {
    return (pid << kIndexBits) | (index & kMaxIndex);
}
constexpr std::uint32_t handlePid(WindowHandle handle) {
    return handle >> kIndexBits;
}
constexpr std::uint32_t handleIndex(WindowHandle handle) {
    return handle & kMaxIndex;
}

inline constexpr std::uint16_t kFrameVersion = 1;
inline constexpr std::size_t kFrameHeaderSize = 48;
inline constexpr std::size_t kMaxCopyData = 65536;
inline constexpr std::size_t kMaxFrameSize = kFrameHeaderSize + kMaxCopyData;

enum class FrameKind : std::uint16_t { Post = 1, Send = 2, Reply = 3 };

struct Frame {
    FrameKind kind = FrameKind::Post;
    WindowHandle target = 0;
    WindowHandle source = 0;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    std::uint32_t sequence = 0;
    std::uint64_t dwData = 0;
    std::vector<std::uint8_t> data;  // WM_COPYDATA's block, exactly as sent
};

// Who sent a datagram, as the kernel reports it.
struct Credentials {
    pid_t pid = 0;
    uid_t uid = 0;
};

// Why a datagram was not dispatched.
enum class DropReason {
    NoCredentials,
    OtherUser,
    ForgedSource,
    Short,
    UnknownVersion,
    UnknownKind,
    LengthMismatch,
    TooLarge,
    UnknownTarget,
    StrayReply,
};
inline constexpr std::size_t kDropReasonCount = 10;
std::string_view dropReasonName(DropReason reason);

// Throws std::length_error when the block is over kMaxCopyData bytes.
std::vector<std::uint8_t> encodeFrame(const Frame& frame);

// Checks a received datagram: its layout, and that it comes from a process of the
// receiving user (ownUid) whose pid is the one its source handle names. Does not look
// at the target; the bus does.
std::variant<Frame, DropReason> decodeFrame(std::span<const std::uint8_t> datagram,
                                            const std::optional<Credentials>& sender, uid_t ownUid);

}  // namespace kel::peer
