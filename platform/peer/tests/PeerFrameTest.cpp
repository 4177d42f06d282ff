/*
 * Checks the peer frame codec by encoding a sample frame, decoding the bytes and comparing, then
 * by damaging a good datagram in one way at a time. Decoding takes the datagram, the sender's
 * credentials and the expected user id, and yields either a Frame or a DropReason. The tests pass
 * this process's own pid and effective uid as the sender, so the sample's source handle has to
 * carry the same pid.
 */
#include "peer/PeerFrame.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kel::peer {
namespace {

Credentials self() {
    return Credentials{getpid(), geteuid()};
}

// The extreme values expose a field cut to 32 bits or stripped of its sign, and the zeros inside
// data expose a block handled as a terminated string.
Frame sample() {
    Frame frame;
    frame.kind = FrameKind::Send;
    frame.target = makeHandle(77, 3);
    frame.source = makeHandle(static_cast<std::uint32_t>(getpid()), 1);
    frame.message = 0x4A;
    frame.wParam = 0xFFFFFFFFFFFFFFFFull;
    frame.lParam = -1;
    frame.sequence = 0x01020304;
    frame.dwData = 0x8000000000000001ull;
    frame.data = {0, 1, 0, 2};
    return frame;
}

TEST(PeerFrame, RoundTripsEveryFieldAndTheBytesExactly) {
    Frame frame = sample();
    auto bytes = encodeFrame(frame);
    // An assertion rather than an expectation, because the lines below index into bytes.
    ASSERT_EQ(bytes.size(), kFrameHeaderSize + 4);
    // Little-endian layout: version, kind, target.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[2], 2);
    // The low byte of target: makeHandle(77, 3) is 77 x 1024 + 3 = 0x13403, so the index comes
    // first.
    EXPECT_EQ(bytes[4], 3);
    auto decoded = decodeFrame(bytes, self(), geteuid());
    ASSERT_TRUE(std::holds_alternative<Frame>(decoded));
    const Frame& back = std::get<Frame>(decoded);
    EXPECT_EQ(back.kind, frame.kind);
    EXPECT_EQ(back.target, frame.target);
    EXPECT_EQ(back.source, frame.source);
    EXPECT_EQ(back.message, frame.message);
    EXPECT_EQ(back.wParam, frame.wParam);
    EXPECT_EQ(back.lParam, frame.lParam);
    EXPECT_EQ(back.sequence, frame.sequence);
    EXPECT_EQ(back.dwData, frame.dwData);
    EXPECT_EQ(back.data, frame.data);
}

TEST(PeerFrame, HandlesCarryPidAndIndex) {
    // The pid sits above a 10-bit index: 1 x 1024 + 1 = 1025.
    EXPECT_EQ(makeHandle(1, 1), 1025u);
    EXPECT_EQ(handlePid(makeHandle(kMaxPid, 1023)), kMaxPid);
    EXPECT_EQ(handleIndex(makeHandle(kMaxPid, 1023)), 1023u);
}

TEST(PeerFrame, RefusesBlocksOverTheLimit) {
    Frame frame = sample();
    // A block of exactly the limit still encodes; one byte more throws.
    frame.data.assign(kMaxCopyData, 0xAB);
    EXPECT_EQ(encodeFrame(frame).size(), kMaxFrameSize);
    frame.data.push_back(0);
    EXPECT_THROW(encodeFrame(frame), std::length_error);
}

TEST(PeerFrame, DropsMalformedAndForeignDatagrams) {
    auto good = encodeFrame(sample());
    // Works on a copy, so good stays intact for the other cases.
    auto with = [&](std::size_t at, std::uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto cut = good;
    cut.resize(kFrameHeaderSize - 1);
    auto longer = good;
    longer.push_back(9);
    auto huge = good;
    // The bytes 01 00 01 read little-endian as 1 + 65536. The resize below makes the real length
    // agree, so the size limit is what refuses it and not a length mismatch.
    huge[44] = 0x01;  // cbData 65537
    huge[45] = 0x00;
    huge[46] = 0x01;
    huge.resize(kFrameHeaderSize + 65537);
    Credentials other = self();
    other.uid += 1;
    Credentials otherPid = self();
    // The uid stays right, so this sender passes the user check and fails only on the pid in the
    // source handle.
    otherPid.pid += 1;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<Credentials> sender;
        DropReason reason;
    } cases[] = {
        {"no credentials", good, std::nullopt, DropReason::NoCredentials},
        {"another user", good, other, DropReason::OtherUser},
        {"source names another pid", good, otherPid, DropReason::ForgedSource},
        {"short", cut, self(), DropReason::Short},
        {"empty", {}, self(), DropReason::Short},
        {"version 2", with(0, 2), self(), DropReason::UnknownVersion},
        {"kind 0", with(2, 0), self(), DropReason::UnknownKind},
        {"kind 4", with(2, 4), self(), DropReason::UnknownKind},
        {"more bytes than cbData", longer, self(), DropReason::LengthMismatch},
        {"fewer bytes than cbData", with(44, 5), self(), DropReason::LengthMismatch},
        {"cbData over 64 KiB", huge, self(), DropReason::TooLarge},
    };
    // The case name is streamed into each failure, since all cases share these lines.
    for (const Case& c : cases) {
        auto decoded = decodeFrame(c.bytes, c.sender, geteuid());
        ASSERT_TRUE(std::holds_alternative<DropReason>(decoded)) << c.name;
        EXPECT_EQ(std::get<DropReason>(decoded), c.reason)
            << c.name << ": " << dropReasonName(std::get<DropReason>(decoded));
    }
}

}  // namespace
}  // namespace kel::peer
