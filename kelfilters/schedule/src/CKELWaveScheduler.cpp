/*
 * Turns wave packets into audio samples and stores them by id, so that a whole chain can be
 * replayed later. NextEvent stores packets, returns those to be played at once, and on operation 3
 * loads the stored chain into m_replay, which it empties one entry per call before walking on.
 * WriteSample then copies the audio data of whichever packet it is given.
 */
#include "kelschedule/CKELWaveScheduler.h"

#include <limits>

#include "SampleBytes.h"
#include "kelmodel/KelConstants.h"
#include "kelmodel/KelEventWavePkt.h"

using namespace kel::model;

namespace kel::schedule {

using kel::base::HRESULT;

using namespace kel::base;

namespace {

// A replayed entry's time; held at the largest time rather than wrapping.
std::int64_t shifted(std::int64_t shift, std::int64_t time) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Only a positive shift is tested, as that is the one that can push a time past the largest
    // value.
    if (shift > 0 && time > kMax - shift) return kMax;
    return shift + time;
}

}  // namespace

CKELWaveScheduler::CKELWaveScheduler(const KelFile& file)
    : CKELEventScheduler(file, std::make_unique<CKELPacketStore>()) {}

void CKELWaveScheduler::Reset() {
    CKELEventScheduler::Reset();
    // A replay left half done would otherwise go on after the rewind, ahead of the first events of
    // the file.
    m_replay = {};
}

ScheduledEvent CKELWaveScheduler::NextEvent() {
    // A replay hands out its entries one per call before the walk goes on.
    if (m_replay.next < m_replay.entries.size()) {
        // Moves on as it reads, so the next call gets the following entry.
        const StoredPacket& entry = m_replay.entries[m_replay.next++];
        return {m_replay.track, entry.event, shifted(m_replay.shift, entry.time), true};
    }
    m_replay = {};

    Search search;
    TimelineEvent next;
    while (NextOfTimeline(search, next)) {
        if (next.kind != KelEvent::kTypeWavePkt) continue;
        const auto& packet = static_cast<const KelEventWavePkt&>(*next.event);
        const int id = packet.getWaveId();
        switch (packet.getOperation()) {
            case 1:
            case 2:
                // A packet that is not chained starts a new sequence and drops the old one;
                // chained packets are added behind it, which keeps the sequence in playing order.
                if (!packet.isChained()) m_store->Clear(id);
                m_store->Add(id, packet, next.time);
                // Both operations store the packet, but operation 1 goes on searching without
                // returning it.
                if (packet.getOperation() == kOperationPlay) return {next.track, next.event, next.time};
                break;
            case 3: {
                const std::span<const StoredPacket> stored = m_store->Find(id);
                // Nothing to play: the pin's stream ends here.
                if (stored.empty()) return {};
                m_replay.entries.assign(stored.begin(), stored.end());
                m_replay.track = next.track;
                // Moves the chain so that its first entry falls on the time of this packet while
                // the gaps stay as stored. Entries stored at 1000 and 1200 and replayed at 5000
                // get a shift of 4000 and come out at 5000 and 5200.
                m_replay.shift = next.time - stored.front().time;
                // Entry 0 is returned right here, so the following calls begin with entry 1.
                m_replay.next = 1;
                const StoredPacket& first = m_replay.entries.front();
                return {next.track, first.event, shifted(m_replay.shift, first.time), true};
            }
            default:
                break;
        }
    }
    return {};
}

HRESULT CKELWaveScheduler::WriteSample(const ScheduledEvent& event, SchedulerSample& sample) {
    if (event.event == nullptr) return S_FALSE;
    const auto* packet = dynamic_cast<const KelEventWavePkt*>(event.event);
    if (packet == nullptr) return E_FAIL;
    // A packet stored by operation 1 is played only when it is replayed.
    if (packet->getOperation() != kOperationPlay && !event.replayed) return E_FAIL;
    KelBytes data;
    packet->getAudioData(data);
    // A packet that is not chained begins a new sequence, so its sample is marked as a
    // discontinuity; chained ones continue the one before.
    return CopyToSample(sample, data, !packet->isChained());
}

}  // namespace kel::schedule
