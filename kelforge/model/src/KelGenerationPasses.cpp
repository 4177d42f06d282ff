#include "kelforge/KelGenerationPasses.h"

#include <algorithm>
#include <array>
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
constexpr int kChannelsPerTrack = 4;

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
    // Every kind is read before anything moves; the times of the timing events, wherever they
    // stand in the track, are looked up instead of scanned for.
    std::vector<int> kinds;
    kinds.reserve(track.size());
    std::unordered_set<std::uint32_t> timed;
    bool anyStart = false;
    for (const auto& event : track) {
        const int kind = event->getType();
        kinds.push_back(kind);
        if (kind == KelEvent::kTypeTiming) timed.insert(event->getTime());
        if (kind == KelEvent::kTypeJump && !static_cast<const kel::model::KelEventJump&>(*event).isJumpBack())
            anyStart = true;
    }
    if (!anyStart) return;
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
    const std::size_t dropped = taken - 1;
    if (dropped > 0 && reporter)
        reporter->log(msg::kMasterVolumesDropped,
                      formatModelText(msg::kMasterVolumesDropped, std::to_string(dropped)));
    return true;
}

bool checkDrumNotes(kel::model::KelTrackList& tracks, CheckOnly checkOnly) {
    std::array<bool, kChannelsPerTrack * 4> drum{};
    drum[kDrumChannel] = true;
    bool needsFix = false;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        KelTrack& track = tracks[t];
        const int base = static_cast<int>(t) * kChannelsPerTrack;
        for (std::size_t i = 0; i < track.size(); ++i) {
            KelEvent& event = *track[i];
            const int kind = event.getType();
            if (kind == KelEvent::kTypeChannelChange1 + 1) {
                const auto& bank = static_cast<const kel::model::KelEventChannelChange&>(event);
                const int channel = base + bank.getChannel();
                if (channel >= static_cast<int>(drum.size())) continue;
                if (bank.getValue() >= 2 && bank.getValue() <= 5) drum[channel] = false;
                if (bank.getValue() == 62 || bank.getValue() == 63) drum[channel] = true;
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

}  // namespace kel::forge
