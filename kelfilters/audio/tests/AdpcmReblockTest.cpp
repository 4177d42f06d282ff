/*
 * Checks ReblockAdpcmPackets and AdpcmTargetBlockSize against the IMA coder used directly. The
 * helpers synthesise a tone, encode it into whole blocks, wrap the bytes in a one-packet track
 * list, and read the packet back once the call has changed it in place. The main test compares two
 * decodes, one of the input blocks and one of the re-blocked output, so the loss of the first
 * encoding is in both and only the second encoding's error is measured. The remaining tests fix
 * which packets stay as they are and what happens with undersized blocks and oversized results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "kelaudio/AdpcmReblock.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventWavePkt.h"
#include "wavepack/ImaAdpcm.h"

namespace kel::audio {
namespace {

using kel::model::KelBytes;
using kel::model::KelEventWavePkt;
using kel::model::KelTrackList;
using kel::wavepack::imaSamplesPerBlock;

// Two sines, one at 3.7 times the other's frequency. Their amplitudes add up to at most 12000, so
// the cast to 16 bits cannot overflow.
std::vector<std::int16_t> tone(std::size_t count, double hz, double rate) {
    std::vector<std::int16_t> pcm(count);
    for (std::size_t i = 0; i < count; ++i)
        pcm[i] = static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * hz * i / rate) +
                                           3000 * std::sin(2 * std::numbers::pi * 3.7 * hz * i / rate));
    return pcm;
}

// Whole blocks of blockSize bytes over the tone, as a Kel file's packet would carry them.
KelBytes encodeBlocks(std::size_t blocks, std::size_t blockSize, double rate) {
    const std::size_t perBlock = imaSamplesPerBlock(blockSize);
    const std::vector<std::int16_t> pcm = tone(blocks * perBlock, 440, rate);
    KelBytes out(blocks * blockSize);
    // The step index starts at 0 and imaEncodeBlock carries it from block to block. Resetting it
    // for each block would make the coder adapt afresh every time and raise the error at each
    // block's start.
    int step = 0;
    for (std::size_t b = 0; b < blocks; ++b)
        kel::wavepack::imaEncodeBlock(std::span(pcm).subspan(b * perBlock, perBlock),
                                      std::span(out).subspan(b * blockSize, blockSize), step);
    return out;
}

std::vector<std::int16_t> decodeBlocks(const KelBytes& data, std::size_t blockSize) {
    const std::size_t perBlock = imaSamplesPerBlock(blockSize);
    // The integer division drops a trailing partial block, so 1100 bytes in blocks of 512 decode
    // as 2 blocks, or 2 x 1017 = 2034 samples.
    std::vector<std::int16_t> pcm(data.size() / blockSize * perBlock);
    for (std::size_t b = 0; b < data.size() / blockSize; ++b)
        kel::wavepack::imaDecodeBlock(std::span(data).subspan(b * blockSize, blockSize),
                                      std::span(pcm).subspan(b * perBlock, perBlock));
    return pcm;
}

KelTrackList onePacket(int rate, int blockSize, int operation, const KelBytes& data) {
    auto packet = std::make_unique<KelEventWavePkt>();
    packet->setFormat(KelEventWavePkt::kFormatAdpcm);
    packet->setOperation(operation);
    packet->setSamplingRate(rate);
    packet->setBlockSize(blockSize);
    packet->setAudioData(data);
    KelTrackList tracks(1);
    tracks[0].push_back(std::move(packet));
    return tracks;
}

// Valid only when the first event of the first track is a wave packet, since the cast is
// unchecked. The reference lives as long as the track list does.
const KelEventWavePkt& packetOf(const KelTrackList& tracks) {
    return static_cast<const KelEventWavePkt&>(*tracks[0][0]);
}

KelBytes dataOf(const KelTrackList& tracks) {
    KelBytes data;
    packetOf(tracks).getAudioData(data);
    return data;
}

TEST(AdpcmReblock, TargetBlockSizeFollowsTheRate) {
    // A size above or below the target moves to it: 8000 and 16000 Hz give 256, and 32000 Hz gives
    // 512. At 22050 and 11025 Hz the packet's own size comes back, even one like 300 that is no
    // power of two.
    EXPECT_EQ(AdpcmTargetBlockSize(8000, 512), 256);
    EXPECT_EQ(AdpcmTargetBlockSize(16000, 1024), 256);
    EXPECT_EQ(AdpcmTargetBlockSize(32000, 256), 512);
    EXPECT_EQ(AdpcmTargetBlockSize(22050, 1024), 1024);
    EXPECT_EQ(AdpcmTargetBlockSize(11025, 300), 300);
}

struct ReblockCase {
    int rate;
    int blockSize;
    std::size_t inputBytes;  // may hold a trailing partial block
    int target;
    std::size_t samples;      // S: the samples of the whole input blocks
    std::size_t outputBytes;  // T x ceil(S / (2T - 7))
};

class ReblockCases : public testing::TestWithParam<ReblockCase> {};

// Every sample of the whole input blocks comes back within one IMA re-encoding's error,
// followed by less than one output block of padding.
TEST_P(ReblockCases, ReencodesEverySampleAndPadsTheLastBlock) {
    const ReblockCase c = GetParam();
    const std::size_t wholeBlocks = c.inputBytes / c.blockSize;
    KelBytes input = encodeBlocks(wholeBlocks, c.blockSize, c.rate);
    // Only the 1100-byte case grows here, by 76 filler bytes. They are less than a block, so they
    // must add no samples to the result.
    input.resize(c.inputBytes, 0x5A);
    const std::vector<std::int16_t> original = decodeBlocks(input, c.blockSize);
    ASSERT_EQ(original.size(), c.samples);

    KelTrackList tracks = onePacket(c.rate, c.blockSize, 2, input);
    ReblockAdpcmPackets(tracks);

    EXPECT_EQ(packetOf(tracks).getBlockSize(), c.target);
    const KelBytes output = dataOf(tracks);
    ASSERT_EQ(output.size(), c.outputBytes);
    const std::vector<std::int16_t> again = decodeBlocks(output, c.target);
    ASSERT_GE(again.size(), original.size());
    // For the first case 2034 samples need 5 blocks of 505, which decode to 2525: 491 samples of
    // padding, less than one block.
    EXPECT_LT(again.size() - original.size(), imaSamplesPerBlock(c.target));

    // One IMA re-encoding of this two-tone signal (peak 12000) stays within 1/16 of full
    // scale at any sample, and its error power is at least 25 dB below the signal's.
    double signal = 0, error = 0;
    int worst = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const int diff = again[i] - original[i];
        worst = std::max(worst, std::abs(diff));
        signal += double(original[i]) * original[i];
        error += double(diff) * diff;
    }
    EXPECT_LE(worst, 2048);
    // The floor of 1.0 keeps the division defined if the two decodes are identical.
    EXPECT_GT(10 * std::log10(signal / std::max(error, 1.0)), 25.0);
    // The padding repeats the last sample, which the decoded padding settles on.
    if (again.size() > original.size()) {
        EXPECT_NEAR(again.back(), original.back(), 256);
    }
}

// The expected columns follow from 2T - 7 samples per block. At 16000 Hz, 3 blocks of 1024 hold 3
// x 2041 = 6123 samples, which need 13 blocks of 505, or 3328 bytes. The 100-byte case shows a
// size that is no power of two: 10 x 193 = 1930 samples go into 4 blocks.
INSTANTIATE_TEST_SUITE_P(Rates, ReblockCases,
                         testing::Values(ReblockCase{8000, 512, 1024, 256, 2034, 1280},
                                         ReblockCase{8000, 512, 1100, 256, 2034, 1280},
                                         ReblockCase{16000, 1024, 3072, 256, 6123, 3328},
                                         ReblockCase{32000, 256, 1024, 512, 2020, 1024},
                                         ReblockCase{8000, 100, 1000, 256, 1930, 1024}));

TEST(AdpcmReblock, LeavesPacketsAtTheirTargetAndReplaysAlone) {
    // The same bytes serve every case, whatever block size the packet declares, because an
    // untouched packet is only compared byte for byte and never decoded.
    const KelBytes input = encodeBlocks(4, 512, 8000);
    // The first three already have their rate's target size. The last does not, since 8000 Hz
    // calls for 256, so only its operation, 3, keeps it unchanged.
    struct {
        int rate, blockSize, operation;
    } untouched[] = {{8000, 256, 2}, {16000, 256, 1}, {32000, 512, 2}, {8000, 512, 3}};
    for (const auto& u : untouched) {
        KelTrackList tracks = onePacket(u.rate, u.blockSize, u.operation, input);
        ReblockAdpcmPackets(tracks);
        EXPECT_EQ(packetOf(tracks).getBlockSize(), u.blockSize);
        EXPECT_EQ(dataOf(tracks), input);
    }
}

TEST(AdpcmReblock, ABlockSmallerThanItsHeadHoldsNoSamples) {
    // Blocks of 3 bytes cannot hold the 4-byte head, so the 300 bytes yield no samples. The packet
    // still takes the target block size, with empty data.
    KelTrackList tracks = onePacket(8000, 3, 2, KelBytes(300, 0x77));
    ReblockAdpcmPackets(tracks);
    EXPECT_EQ(packetOf(tracks).getBlockSize(), 256);
    EXPECT_TRUE(dataOf(tracks).empty());
}

TEST(AdpcmReblock, DataThatOutgrowsAPacketFailsTheLoad) {
    // 16 blocks of 4095 bytes hold 130928 samples: 260 blocks of 256 bytes, past 64 KiB.
    KelTrackList tracks = onePacket(8000, 4095, 2, encodeBlocks(16, 4095, 8000));
    // The input itself fits, at 16 x 4095 = 65520 bytes. Only the re-encoded 260 x 256 = 66560
    // bytes pass 65536.
    EXPECT_THROW(ReblockAdpcmPackets(tracks), kel::model::KelError);
}

TEST(AdpcmReblock, OnlyAdpcmWavePacketsOfEveryTrackAreTouched) {
    KelTrackList tracks = onePacket(8000, 512, 2, encodeBlocks(2, 512, 8000));
    auto other = std::make_unique<KelEventWavePkt>();
    other->setFormat(KelEventWavePkt::kFormatSpeech);
    other->setAudioData(KelBytes(70, 1));
    tracks.emplace_back();
    tracks[1].push_back(std::move(other));
    // The temporary track list dies at the end of this statement, so the packet is cloned to
    // outlive it. It sits behind a speech packet on the second track, which shows that the pass
    // neither stops at the first track nor at a packet of another format.
    tracks[1].push_back(onePacket(32000, 256, 1, encodeBlocks(2, 256, 32000))[0][0]->clone());
    ReblockAdpcmPackets(tracks);
    EXPECT_EQ(packetOf(tracks).getBlockSize(), 256);
    KelBytes speech;
    static_cast<const KelEventWavePkt&>(*tracks[1][0]).getAudioData(speech);
    EXPECT_EQ(speech, KelBytes(70, 1));
    EXPECT_EQ(static_cast<const KelEventWavePkt&>(*tracks[1][1]).getBlockSize(), 512);
}

}  // namespace
}  // namespace kel::audio
