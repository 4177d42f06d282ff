#include "kelforge/KelGenerationPasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_set>
#include <vector>

#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelEventTiming.h"

namespace kel::forge {

using kel::model::KelEvent;
using kel::model::KelTrack;

namespace {

constexpr int kDrumGateLimit = 50;
constexpr int kDrumChannel = 9;
constexpr int kPassChannelsPerTrack = 4;
constexpr int kBankChange = KelEvent::kTypeChannelChange1 + 1;

// Bank values that make a channel a drum channel, and those that make it a melodic one.
bool isDrumBank(int value) {
    return value == 62 || value == 63;
}
bool isMelodicBank(int value) {
    return value >= 2 && value <= 5;
}

// One walk over the track; true when a packet moved (the walk then starts again).
bool moveOneAnimationPacket(KelTrack& track) {
    std::optional<std::size_t> first;    // type-1 animation packet
    std::optional<std::size_t> picture;  // picture packet seen after it
    std::optional<std::size_t> next;     // type-2 or type-3 packet seen after both
    for (std::size_t i = 0; i < track.size(); ++i) {
        const int kind = track[i]->getType();
        if (kind == KelEvent::kTypeAnimPkt1) {
            first = i;
        } else if (kind == KelEvent::kTypePicturePkt && first) {
            picture = i;
        } else if ((kind == KelEvent::kTypeAnimPkt1 + 1 || kind == KelEvent::kTypeAnimPkt1 + 2) && first &&
                   picture) {
            next = i;
        }
        if (!first || !picture || !next) continue;
        // A type-1 packet seen after the picture is already behind it; moving it in
        // front would only undo the next walk's move.
        if (*first > *picture) continue;
        const std::uint32_t pictureTime = track[*picture]->getTime();
        if (track[*first]->getTime() > pictureTime || pictureTime > track[*next]->getTime()) continue;
        auto packet = std::move(track[*first]);
        track.erase(track.begin() + static_cast<std::ptrdiff_t>(*first));
        packet->setTime(pictureTime);
        track.insert(track.begin() + static_cast<std::ptrdiff_t>(*picture), std::move(packet));
        return true;
    }
    return false;
}

}  // namespace

bool orderAnimationPackets(kel::model::KelFile& file) {
    if (file.tracks.empty()) return false;
    bool moved = false;
    while (moveOneAnimationPacket(file.tracks.front())) moved = true;
    return moved;
}

void restateTimingAfterJumps(kel::model::KelFile& file) {
    if (file.tracks.empty()) return;
    KelTrack& track = file.tracks.front();
    // The times of the timing events, wherever they stand in the track, are looked up instead of
    // scanned for. A track without a loop start (most songs) is left as it is after one walk.
    std::unordered_set<std::uint32_t> timed;
    bool anyStart = false;
    for (const auto& event : track) {
        const int kind = event->getType();
        if (kind == KelEvent::kTypeTiming) timed.insert(event->getTime());
        if (kind == KelEvent::kTypeJump && !static_cast<const kel::model::KelEventJump&>(*event).isJumpBack())
            anyStart = true;
    }
    if (!anyStart) return;
    // Every kind is read before anything moves.
    std::vector<int> kinds;
    kinds.reserve(track.size());
    for (const auto& event : track) kinds.push_back(event->getType());
    const kel::model::KelEventTiming initial = kel::model::KelEventTiming::songDefault();
    int timebase = initial.getTimebase();
    int tempo = initial.getTempo();
    KelTrack restated;
    restated.reserve(track.size());
    for (std::size_t i = 0; i < track.size(); ++i) {
        std::unique_ptr<KelEvent>& event = track[i];
        if (kinds[i] == KelEvent::kTypeTiming) {
            const auto& timing = static_cast<const kel::model::KelEventTiming&>(*event);
            timebase = timing.getTimebase();
            tempo = timing.getTempo();
        }
        const bool start = kinds[i] == KelEvent::kTypeJump &&
                           !static_cast<const kel::model::KelEventJump&>(*event).isJumpBack();
        const std::uint32_t time = event->getTime();
        restated.push_back(std::move(event));
        if (!start || !timed.insert(time).second) continue;
        auto timing = std::make_unique<kel::model::KelEventTiming>();
        timing->setTempo(tempo);
        timing->setTimebase(timebase);
        timing->setTime(time);
        restated.push_back(std::move(timing));
    }
    track = std::move(restated);
}

void restateTimingAfterJumpsByScan(kel::model::KelFile& file) {
    if (file.tracks.empty()) return;
    KelTrack& track = file.tracks.front();
    const kel::model::KelEventTiming initial = kel::model::KelEventTiming::songDefault();
    int timebase = initial.getTimebase();
    int tempo = initial.getTempo();
    for (std::size_t i = 0; i < track.size(); ++i) {
        const KelEvent& event = *track[i];
        if (event.getType() == KelEvent::kTypeTiming) {
            const auto& timing = static_cast<const kel::model::KelEventTiming&>(event);
            timebase = timing.getTimebase();
            tempo = timing.getTempo();
            continue;
        }
        if (event.getType() != KelEvent::kTypeJump) continue;
        if (static_cast<const kel::model::KelEventJump&>(event).isJumpBack()) continue;
        const std::uint32_t time = event.getTime();
        bool timed = false;
        for (const auto& other : track)
            if (other->getType() == KelEvent::kTypeTiming && other->getTime() == time) timed = true;
        if (timed) continue;
        auto timing = std::make_unique<kel::model::KelEventTiming>();
        timing->setTempo(tempo);
        timing->setTimebase(timebase);
        timing->setTime(time);
        track.insert(track.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(timing));
        ++i;
    }
}

bool moveMasterVolumeFirst(kel::model::KelFile& file, ModelReporter* reporter) {
    if (file.tracks.empty()) return false;
    KelTrack& track = file.tracks.front();
    const auto isVolume = [](const auto& event) { return event->getType() == KelEvent::kTypeMasterVolume; };
    // One volume at the front at time 0 is where the pass would put it.
    if (!track.empty() && isVolume(track.front()) && track.front()->getTime() == 0 &&
        std::none_of(track.begin() + 1, track.end(), isVolume))
        return false;
    std::unique_ptr<KelEvent> kept;
    std::size_t taken = 0;
    std::erase_if(track, [&](std::unique_ptr<KelEvent>& event) {
        if (event->getType() != KelEvent::kTypeMasterVolume) return false;
        kept = std::move(event);
        ++taken;
        return true;
    });
    if (!kept) return false;
    // The volume holds from the start: at the front with its own later time, the
    // events after it would be read as coming that much later.
    kept->setTime(0);
    track.insert(track.begin(), std::move(kept));
    logDroppedMasterVolumes(taken - 1, reporter);
    return true;
}

void logDroppedMasterVolumes(std::size_t dropped, ModelReporter* reporter) {
    if (dropped > 0 && reporter)
        reporter->log(msg::kMasterVolumesDropped,
                      formatModelText(msg::kMasterVolumesDropped, std::to_string(dropped)));
}

bool checkDrumNotes(kel::model::KelTrackList& tracks, CheckOnly checkOnly) {
    std::array<bool, kPassChannelsPerTrack * 4> drum{};
    drum[kDrumChannel] = true;
    bool needsFix = false;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        KelTrack& track = tracks[t];
        const int base = static_cast<int>(t) * kPassChannelsPerTrack;
        for (std::size_t i = 0; i < track.size(); ++i) {
            KelEvent& event = *track[i];
            const int kind = event.getType();
            if (kind == kBankChange) {
                const auto& bank = static_cast<const kel::model::KelEventChannelChange&>(event);
                const int channel = base + bank.getChannel();
                if (channel >= static_cast<int>(drum.size())) continue;
                if (isMelodicBank(bank.getValue())) drum[channel] = false;
                if (isDrumBank(bank.getValue())) drum[channel] = true;
                continue;
            }
            if (kind != KelEvent::kTypeNote) continue;
            auto& note = static_cast<kel::model::KelEventNote&>(event);
            const int channel = base + note.getChannel();
            if (channel >= static_cast<int>(drum.size()) || !drum[channel] || note.getGate() > kDrumGateLimit)
                continue;
            std::int64_t sum = 0;
            for (std::size_t j = i + 1; j < track.size() && sum < kDrumGateLimit; ++j) {
                sum += track[j]->getDeltaTime();
                if (track[j]->getType() != KelEvent::kTypeNote) continue;
                const auto& later = static_cast<const kel::model::KelEventNote&>(*track[j]);
                if (later.getChannel() == note.getChannel() && later.getKey() == note.getKey()) break;
            }
            const std::int64_t corrected = sum == 0 || sum - 1 > kDrumGateLimit ? kDrumGateLimit : sum - 1;
            if (corrected == note.getGate()) continue;
            needsFix = true;
            if (checkOnly == CheckOnly::Yes) return true;
            note.setGate(static_cast<int>(corrected));
        }
    }
    return needsFix;
}

void KelEventEnds::add(std::size_t track, const KelEvent& event, std::uint32_t time) {
    const int kind = event.getType();
    const std::uint32_t duration = event.getDuration();
    const std::uint64_t end = std::uint64_t{time} + duration;
    // The writer's ordering times every event, and ends a track at its last event's end.
    m_latest = std::max(m_latest, end);
    if (kind == KelEvent::kTypeEndOfTrack || kind == KelEvent::kTypeFiller) return;
    const bool first = track == 0;
    // The channel the drum check gives the event's channel, or none past its 16.
    const auto drumChannel = [&](int channel) -> std::optional<std::size_t> {
        if (track >= kDrumChannels || channel < 0) return std::nullopt;
        const std::size_t index = track * kPassChannelsPerTrack + static_cast<std::size_t>(channel);
        return index < kDrumChannels ? std::optional(index) : std::nullopt;
    };
    switch (kind) {
        case KelEvent::kTypeMasterVolume:
            if (!first) break;
            ++m_firstTrackVolumes;
            m_volumeShortest = std::min(m_volumeShortest, duration);
            m_volumeLongest = std::max(m_volumeLongest, duration);
            return;
        case KelEvent::kTypeTiming: {
            const double tick =
                kel::model::KelTickClock::tickLengthOf(static_cast<const kel::model::KelEventTiming&>(event));
            // A tempo or timebase of 0 gives ticks of no end.
            if (!(tick > 0.0) || !std::isfinite(tick)) m_oddTicks = true;
            m_shortestTick = std::min(m_shortestTick, tick);
            m_longestTick = std::max(m_longestTick, tick);
            break;
        }
        case KelEvent::kTypeJump:
            m_jumps = true;
            break;
        case KelEvent::kTypeNote: {
            const auto& note = static_cast<const kel::model::KelEventNote&>(event);
            const auto channel = drumChannel(note.getChannel());
            if (channel && note.getGate() <= kDrumGateLimit) m_shortNote[*channel] = true;
            break;
        }
        case kBankChange: {
            const auto& bank = static_cast<const kel::model::KelEventChannelChange&>(event);
            const auto channel = drumChannel(bank.getChannel());
            if (channel && isDrumBank(bank.getValue())) m_drumBank[*channel] = true;
            break;
        }
        case KelEvent::kTypeAnimPkt1:
            if (first) m_firstPacketLongest = std::max(m_firstPacketLongest, duration);
            break;
        case KelEvent::kTypeAnimPkt1 + 1:
        case KelEvent::kTypeAnimPkt1 + 2:
            if (first) m_laterPacketShortest = std::min(m_laterPacketShortest, duration);
            break;
        default:
            break;
    }
    m_end = std::max(m_end, end);
}

bool KelEventEnds::settled(CheckOnly drumCheck) const {
    if (drumCheck == CheckOnly::No)
        for (std::size_t channel = 0; channel < kDrumChannels; ++channel)
            if (m_shortNote[channel] && (channel == kDrumChannel || m_drumBank[channel])) return false;
    // The kept volume's duration is the one of every volume, and a moved packet ends no later
    // than the packet it moved up to.
    if (m_firstTrackVolumes > 0 && m_volumeShortest != m_volumeLongest) return false;
    if (m_firstPacketLongest > m_laterPacketShortest) return false;
    // The end markers stand at an event's end and every other event at or before one; a clock
    // that stays within half a tick of the times counts at most this many ticks. Jumps may have
    // the song's default timing restated behind them.
    if (m_latest > std::numeric_limits<std::uint32_t>::max() || m_oddTicks) return false;
    double shortest = m_shortestTick;
    double longest = m_longestTick;
    if (m_jumps) {
        const double restated =
            kel::model::KelTickClock::tickLengthOf(kel::model::KelEventTiming::songDefault());
        shortest = std::min(shortest, restated);
        longest = std::max(longest, restated);
    }
    const double ticks = (static_cast<double>(m_latest) + longest + 1.0) / shortest;
    return ticks < static_cast<double>(kel::model::KelTickClock::kTickLimit / 2);
}

std::uint32_t KelEventEnds::lengthMs() const {
    std::uint64_t end = m_end;
    if (m_firstTrackVolumes > 0) end = std::max<std::uint64_t>(end, m_volumeLongest);
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(end, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace kel::forge
