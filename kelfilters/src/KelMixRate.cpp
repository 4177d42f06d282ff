/*
 * Finds the highest sampling rate among the played wave packets of a file's first track; later
 * tracks are not looked at, and 0 means that no usable rate was found.
 */
#include "kelfilters/KelMixRate.h"

#include <algorithm>

#include "kelmodel/KelConstants.h"
#include "kelmodel/KelEventWavePkt.h"
#include "syntaxengine/AdtsFileReader.h"

namespace kel::filters {

using namespace kel::model;

std::uint32_t highestWavePacketRate(const KelFile& file) {
    std::uint32_t maxRate = 0;
    if (file.tracks.empty()) return 0;
    for (const auto& event : file.tracks.front()) {
        if (event->getType() != KelEvent::kTypeWavePkt) continue;
        const auto& packet = static_cast<const KelEventWavePkt&>(*event);
        if (packet.getOperation() != kOperationPlay || packet.isChained()) continue;
        int rate = packet.getSamplingRate();
        // For AAC the rate is read from the audio data and replaces the packet's own field;
        // results of 0 or below are ignored.
        if (packet.getFormat() == KelEventWavePkt::kFormatAac) {
            KelBytes data;
            packet.getAudioData(data);
            rate = kel::syntaxengine::AdtsFileReader::getSamplingFrequency(data);
        }
        if (rate > 0) maxRate = std::max(maxRate, static_cast<std::uint32_t>(rate));
    }
    return maxRate;
}

}  // namespace kel::filters
