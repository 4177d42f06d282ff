/*
 * Walks all tracks and brings ADPCM wave packets to the block size chosen by their sampling rate.
 * A packet that needs it is decoded to 16-bit samples and encoded again, and its block size and
 * data are then replaced in place. Packets already at their target are left alone, so a second run
 * changes nothing.
 */
#include "kelaudio/AdpcmReblock.h"

#include <cstdint>
#include <vector>

#include "CKELWavepack.h"
#include "kelmodel/KelConstants.h"
#include "kelmodel/KelEventWavePkt.h"
#include "wavepack/ImaAdpcm.h"

namespace kel::audio {

using kel::model::KelBytes;
using kel::model::KelEvent;
using kel::model::KelEventWavePkt;

int AdpcmTargetBlockSize(int samplingRate, int blockSize) {
    if (samplingRate == 8000 || samplingRate == 16000) return 256;
    if (samplingRate == 32000) return 512;
    return blockSize;
}

namespace {

// The target is 256 or 512 here, since the caller skips packets that keep their own size; perBlock
// is therefore never zero.
void reblockPacket(const CKELWavepack& coder, KelEventWavePkt& packet, int target) {
    KelBytes data;
    packet.getAudioData(data);
    const std::uint64_t from = static_cast<std::uint64_t>(packet.getBlockSize());
    const std::uint64_t to = static_cast<std::uint64_t>(target);

    // Whole input blocks only; a block no larger than its head holds no samples.
    std::uint64_t samples = 0;
    // The test also keeps a block size of 0 out of the division.
    if (from >= kel::wavepack::kImaBlockHeaderSize)
        samples = data.size() / from * kel::wavepack::imaSamplesPerBlock(from);
    std::vector<std::int16_t> pcm(samples, 0);
    std::size_t consumed = 0;
    coder.Decode(pcm.data(), pcm.size(), data.data(), data.size(), from, consumed);

    const std::uint64_t perBlock = kel::wavepack::imaSamplesPerBlock(to);
    // Rounds up to whole blocks. For example, 1024 bytes in 512-byte blocks hold 2 x 1017 = 2034
    // samples; at 505 samples per 256-byte block that takes 5 blocks, or 1280 bytes, so a packet
    // can grow.
    const std::uint64_t capacity = to * ((samples + perBlock - 1) / perBlock);
    KelBytes blocks(capacity, 0);
    coder.Encode(blocks.data(), blocks.size(), pcm.data(), pcm.size(), to, consumed);

    packet.setBlockSize(target);
    packet.setAudioData(blocks);
}

}  // namespace

void ReblockAdpcmPackets(kel::model::KelTrackList& tracks) {
    const CKELWavepack coder;
    for (auto& track : tracks) {
        for (auto& event : track) {
            // The type check must come first, as the cast below relies on it.
            if (event->getType() != KelEvent::kTypeWavePkt) continue;
            auto& packet = static_cast<KelEventWavePkt&>(*event);
            if (packet.getFormat() != KelEventWavePkt::kFormatAdpcm) continue;
            if (packet.getOperation() != kel::model::kOperationStore &&
                packet.getOperation() != kel::model::kOperationPlay)
                continue;
            const int target = AdpcmTargetBlockSize(packet.getSamplingRate(), packet.getBlockSize());
            if (target == packet.getBlockSize()) continue;
            reblockPacket(coder, packet, target);
        }
    }
}

}  // namespace kel::audio
