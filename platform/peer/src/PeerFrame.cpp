/*
 * Turns a Frame into one flat datagram and back, lowest byte first whatever the host's byte order.
 * encodeFrame and decodeFrame walk the same fields in the same order through put and get, so a
 * field added to one must be added to the other and to kFrameHeaderSize. Decoding looks at the
 * sender's credentials before it reads a byte, and gives either a whole Frame or the first
 * DropReason met.
 */
#include "peer/PeerFrame.h"

#include <stdexcept>

namespace kel::peer {

namespace {

template <typename T>
void put(std::vector<std::uint8_t>& out, T value) {
    // Widened first so that shifts of up to 56 bits are defined; 0x0102 put as 16 bits goes out as
    // 02 01.
    auto bits = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Moves at past what it read, so calls must follow the field order. It checks no bounds:
// decodeFrame compares the size once, before the first call.
template <typename T>
T get(std::span<const std::uint8_t> bytes, std::size_t& at) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= std::uint64_t{bytes[at + i]} << (8 * i);
    at += sizeof(T);
    return static_cast<T>(bits);
}

}  // namespace

std::string_view dropReasonName(DropReason reason) {
    switch (reason) {
        case DropReason::NoCredentials:
            return "no credentials";
        case DropReason::OtherUser:
            return "another user";
        case DropReason::ForgedSource:
            return "source of another process";
        case DropReason::Short:
            return "short frame";
        case DropReason::UnknownVersion:
            return "unknown version";
        case DropReason::UnknownKind:
            return "unknown kind";
        case DropReason::LengthMismatch:
            return "data length mismatch";
        case DropReason::TooLarge:
            return "data too large";
        case DropReason::UnknownTarget:
            return "unknown target window";
        case DropReason::StrayReply:
            return "reply without a waiting send";
    }
    return "unknown";
}

std::vector<std::uint8_t> encodeFrame(const Frame& frame) {
    // Checked before anything is written; it also means the size fits the 32-bit length field.
    if (frame.data.size() > kMaxCopyData) throw std::length_error("peer data block over 65536 bytes");
    std::vector<std::uint8_t> out;
    out.reserve(kFrameHeaderSize + frame.data.size());
    put<std::uint16_t>(out, kFrameVersion);
    put<std::uint16_t>(out, static_cast<std::uint16_t>(frame.kind));
    put<std::uint32_t>(out, frame.target);
    put<std::uint32_t>(out, frame.source);
    put<std::uint32_t>(out, frame.message);
    put<std::uint64_t>(out, frame.wParam);
    put<std::uint64_t>(out, static_cast<std::uint64_t>(frame.lParam));
    put<std::uint32_t>(out, frame.sequence);
    put<std::uint64_t>(out, frame.dwData);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(frame.data.size()));
    out.insert(out.end(), frame.data.begin(), frame.data.end());
    return out;
}

std::variant<Frame, DropReason> decodeFrame(std::span<const std::uint8_t> datagram,
                                            const std::optional<Credentials>& sender, uid_t ownUid) {
    if (!sender) return DropReason::NoCredentials;
    if (sender->uid != ownUid) return DropReason::OtherUser;
    if (datagram.size() < kFrameHeaderSize) return DropReason::Short;
    std::size_t at = 0;
    if (get<std::uint16_t>(datagram, at) != kFrameVersion) return DropReason::UnknownVersion;
    auto kind = get<std::uint16_t>(datagram, at);
    // A new kind has to lie between Post and Reply or move these bounds, otherwise its frames are
    // dropped here.
    if (kind < static_cast<std::uint16_t>(FrameKind::Post) ||
        kind > static_cast<std::uint16_t>(FrameKind::Reply))
        return DropReason::UnknownKind;
    Frame frame;
    frame.kind = static_cast<FrameKind>(kind);
    frame.target = get<std::uint32_t>(datagram, at);
    frame.source = get<std::uint32_t>(datagram, at);
    frame.message = get<std::uint32_t>(datagram, at);
    frame.wParam = get<std::uint64_t>(datagram, at);
    frame.lParam = static_cast<std::int64_t>(get<std::uint64_t>(datagram, at));
    frame.sequence = get<std::uint32_t>(datagram, at);
    frame.dwData = get<std::uint64_t>(datagram, at);
    std::uint64_t cbData = get<std::uint32_t>(datagram, at);
    // Comes before the length comparison, so a claim of 65537 is TooLarge even when 65537 bytes
    // did arrive.
    if (cbData > kMaxCopyData) return DropReason::TooLarge;
    // The subtraction cannot wrap, as shorter datagrams have already left as Short.
    if (cbData != datagram.size() - kFrameHeaderSize) return DropReason::LengthMismatch;
    // Cast to unsigned, a pid of 0 would match a source handle whose pid part is 0.
    if (sender->pid <= 0 || handlePid(frame.source) != static_cast<std::uint32_t>(sender->pid))
        return DropReason::ForgedSource;
    frame.data.assign(datagram.begin() + static_cast<std::ptrdiff_t>(kFrameHeaderSize), datagram.end());
    return frame;
}

}  // namespace kel::peer
