/*
 * Repairs and converts a parsed file in place, one pass per public function, and reports what it
 * changes in the log. Several passes write the file to bytes before and after the writer's own
 * passes have run on it and warn when the two differ. Events carry both a delta time and an
 * absolute time, and much of the order of calls here serves to bring the two into step after
 * events are dropped or moved. The level conversions restate the version first, then convert the
 * levels, then strip or reread packets that the new version takes differently.
 */
#include "VerifierPasses.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "kelforgelevels/MidiLevelConversion.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventPlayCtrl.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelTickClock.h"

namespace kel::check {

using namespace kel::model;

namespace {

// The most ticks one event may wait after the one before it; longer gaps need fillers.
constexpr int kMaxDelta = 255;
// This tempo and the timebase below are in force until the track's first timing event.
constexpr int kDefaultTempo = 125;
constexpr int kDefaultTimebase = 48;

bool isType(const KelEvent& event, int type) {
    return event.getType() == type;
}

// Moves some events of a track later by a number of ticks each, leaving the
// other events where they are. Delta times that grow past 255 are bridged by
// fillers of 255 ticks.
void delayEvents(KelTrack& track, const std::unordered_map<const KelEvent*, int>& delays) {
    if (delays.empty()) return;
    struct Placed {
        std::uint64_t tick;
        std::unique_ptr<KelEvent> event;
    };
    // Ticks are absolute while events move, so a delayed event does not carry later ones along;
    // they become delta times again below. The keys of the map stay valid because only the owning
    // pointers move, not the events themselves.
    std::vector<Placed> placed;
    placed.reserve(track.size());
    std::uint64_t tick = 0;
    for (auto& event : track) {
        tick += static_cast<std::uint64_t>(event->getDeltaTime());
        auto delay = delays.find(event.get());
        placed.push_back({tick + (delay != delays.end() ? delay->second : 0), std::move(event)});
    }
    // Stable, so events on the same tick keep their order. Sorting also keeps each tick at or
    // above the one before it; otherwise the unsigned difference below would wrap.
    std::stable_sort(placed.begin(), placed.end(),
                     [](const Placed& a, const Placed& b) { return a.tick < b.tick; });

    KelTrack result;
    result.reserve(placed.size());
    std::uint64_t previous = 0;
    for (Placed& item : placed) {
        std::uint64_t delta = item.tick - previous;
        previous = item.tick;
        // A gap of 600 gives two fillers of 255 and leaves 90 for the event; a gap of exactly 255
        // needs none.
        for (; delta > kMaxDelta; delta -= kMaxDelta) {
            auto filler = std::make_unique<KelEventPlayCtrl>();
            filler->setCtrlType(KelEventPlayCtrl::kFiller);
            filler->setDeltaTime(kMaxDelta);
            filler->setTime(item.event->getTime());
            result.push_back(std::move(filler));
        }
        item.event->setDeltaTime(static_cast<int>(delta));
        result.push_back(std::move(item.event));
    }
    track = std::move(result);
}

// The times of the timing events of a track, for the look-ups of one pass.
class TimingTimes {
public:
    // Takes in the whole track beforehand, so a timing event that comes later in the track but at
    // the same time is found too.
    explicit TimingTimes(const KelTrack& track) {
        for (const auto& event : track) {
            if (isType(*event, KelEvent::kTypeTiming)) m_times.insert(event->getTime());
        }
    }
    bool hasNoTimingAt(std::uint32_t time) const { return !m_times.contains(time); }
    void add(std::uint32_t time) { m_times.insert(time); }

private:
    std::set<std::uint32_t> m_times;
};

// Removes every "wave" subchunk and sets the text of every "vers" subchunk.
void restateVersion(KelFile& file, const std::string& versionText) {
    // Works on what is there: a file without "vers" still has none afterwards.
    std::erase_if(file.subchunks,
                  [](const auto& subchunk) { return subchunk->getType() == KelHeaderSubchunk::kTypeWave; });
    for (auto& subchunk : file.subchunks) {
        if (subchunk->getType() != KelHeaderSubchunk::kTypeVersion) continue;
        if (auto* text = dynamic_cast<KelHeaderString*>(subchunk.get())) text->setText(versionText);
    }
}

void reportLevelWarnings(const std::string& warnings, CheckLog& log) {
    std::size_t start = 0;
    while (start < warnings.size()) {
        // Empty pieces are skipped, so "a\r\nb" gives two warnings, for a and for b, and a closing
        // line break gives none.
        const std::size_t end = std::min(warnings.find_first_of("\r\n", start), warnings.size());
        if (end > start)
            log.stderrLine("WARNING: MIDI level conversion: " + warnings.substr(start, end - start));
        start = end + 1;
    }
}

bool conversionRefused(const KelFile& file, CheckLog& log) {
    // Major version 4 is what the message calls KEL 3.0. Both conversions ask before they touch
    // the file, so a refusal leaves it unchanged.
    if (file.context.versionMajor < 4) return false;
    log.stderrLine("ERROR: Conversion from KEL 3.0 and later is not yet supported.");
    return true;
}

void stripWavePackets(KelFile& file, CheckLog& log) {
    std::size_t stripped = 0;
    for (std::size_t trackIndex = 0; trackIndex < file.tracks.size(); ++trackIndex) {
        KelTrack& track = file.tracks[trackIndex];
        KelTrack kept;
        kept.reserve(track.size());
        // Kept events go to a second track, so the index logged is the event's place before
        // stripping.
        for (std::size_t index = 0; index < track.size(); ++index) {
            if (isType(*track[index], KelEvent::kTypeWavePkt)) {
                log.notice("Track " + std::to_string(trackIndex) + " event " + std::to_string(index) +
                           " - wave packet group event - stripping");
                ++stripped;
            } else {
                kept.push_back(std::move(track[index]));
            }
        }
        track = std::move(kept);
    }
    // With nothing stripped, delta times and fillers stay as they were. Otherwise the delta times
    // are derived first, because a dropped packet took its own along and later events would come
    // too early; the markers are placed on that result, and the times are computed last to match
    // it.
    if (stripped == 0) return;
    // Quiet mode drops the lines above; the loss of audio is still worth one line.
    if (log.quiet())
        log.stderrLine("WARNING: " + std::to_string(stripped) + " wave packet group events stripped.");
    // The fillers placed ahead of the packets have lost their purpose.
    KelFile::requantizeDeltaTimes(file.tracks);
    KelFile::placeNopMarkers(file.tracks);
    KelFile::computeEventTimes(file.tracks);
}

// Version 2.00 has no wave or animation packets of its own: its packets of those classes are
// plain packets, which later versions read as wave and animation packets, and may not read at
// all. Each plain packet is read again as the file's version now reads it; one that the version
// cannot read is stripped.
void rereadPlainPackets(KelFile& file, CheckLog& log) {
    std::size_t stripped = 0;
    bool retyped = false;
    KelBytes bytes;
    for (std::size_t trackIndex = 0; trackIndex < file.tracks.size(); ++trackIndex) {
        KelTrack& track = file.tracks[trackIndex];
        KelTrack kept;
        kept.reserve(track.size());
        for (std::size_t index = 0; index < track.size(); ++index) {
            std::unique_ptr<KelEvent>& event = track[index];
            if (!isType(*event, KelEvent::kTypeExtensionInfo)) {
                kept.push_back(std::move(event));
                continue;
            }
            // The packet is written out and parsed again under file.context, so the caller must
            // have set the new version there first.
            event->getData(bytes);
            std::unique_ptr<KelEvent> reread;
            try {
                std::size_t pos = 0;
                reread = KelEvent::parse(bytes, pos, bytes.size(), file.context);
            } catch (const KelError&) {
                log.notice("Track " + std::to_string(trackIndex) + " event " + std::to_string(index) +
                           " - packet that KEL 2.X cannot read - stripping");
                ++stripped;
                continue;
            }
            reread->setTime(event->getTime());
            retyped = retyped || !isType(*reread, KelEvent::kTypeExtensionInfo);
            kept.push_back(std::move(reread));
        }
        track = std::move(kept);
    }
    if (stripped > 0 && log.quiet())
        log.stderrLine("WARNING: " + std::to_string(stripped) +
                       " packets that KEL 2.X cannot read stripped.");
    if (stripped == 0 && !retyped) return;
    // Wave packets that were plain packets need their fillers; those of stripped packets go.
    KelFile::requantizeDeltaTimes(file.tracks);
    KelFile::placeNopMarkers(file.tracks);
    KelFile::computeEventTimes(file.tracks);
}

}  // namespace

// Run lets the writer prepare the tracks of file itself, hence the non-const reference. A caller
// that wants the bytes of the file as it stands must ask with Skip before it asks with Run.
KelBytes writeKelFile(KelFile& file, TrackPasses passes) {
    KelBytes bytes;
    file.getData(bytes, passes == TrackPasses::Run ? KelFile::Prepare::Yes : KelFile::Prepare::No);
    return bytes;
}

namespace {

// Where a tick is shorter than a millisecond, the writer's passes and the delta times derived
// again from the rounded times may lay a file's fillers out apart from each other: two fillers a
// tick apart in one millisecond come out on one tick. A file whose events the delta times
// derived from the passes' times put back as they are is written as it is, its fillers where
// they belong.
bool derivedAgainAsBefore(const KelFile& prepared, const KelBytes& before) {
    // Where every tick is longer than a millisecond, the delta times derived again are the
    // passes' own.
    const bool shortTicks = std::ranges::any_of(prepared.tracks, [](const KelTrack& track) {
        return std::ranges::any_of(track, [](const auto& event) {
            return isType(*event, KelEvent::kTypeTiming) &&
                   KelTickClock::tickLengthOf(static_cast<const KelEventTiming&>(*event)) <= 1.0;
        });
    });
    if (!shortTicks) return false;
    // The trial works on a copy, so the prepared file keeps its delta times and fillers.
    KelFile file(prepared);
    KelFile::requantizeDeltaTimes(file.tracks);
    return writeKelFile(file, TrackPasses::Skip) == before;
}

}  // namespace

// The search stops short of the last event, which stays whatever its type: A, End, B, End becomes
// A, B, End. One warning covers all tracks.
void RemoveExtraEndOfTrack(KelFile& file, CheckLog& log) {
    bool removed = false;
    for (KelTrack& track : file.tracks) {
        if (track.size() < 2) continue;
        const auto last = std::prev(track.end());
        const auto kept = std::remove_if(
            track.begin(), last, [](const auto& event) { return isType(*event, KelEvent::kTypeEndOfTrack); });
        if (kept == last) continue;
        track.erase(kept, last);
        removed = true;
    }
    if (removed)
        log.stdoutLine(
            "WARNING: Extra End of Track events found. The extra End of Track events have been removed.");
}

void StripPcpiSubchunk(KelFile& file, CheckLog& log) {
    // Version 2.0 loses the subchunk; 2.1 and 3.0 keep it.
    if (file.context.versionMajor > 2 || file.context.versionIs(2, 1)) return;
    std::erase_if(file.subchunks, [&log](const auto& subchunk) {
        if (subchunk->getId() != "pcpi") return false;
        log.stderrLine("WARNING: 'pcpi' subchunk found in KEL 1.X file - removing.");
        return true;
    });
}

void CheckNoOpOrder(KelFile& file, CheckLog& log) {
    if (file.tracks.empty()) return;
    const KelBytes before = writeKelFile(file, TrackPasses::Skip);
    const KelBytes after = writeKelFile(file, TrackPasses::Run);
    // derivedAgainAsBefore() derives delta times from the event times, so these must first match
    // the layout that Run left.
    KelFile::computeEventTimes(file.tracks);
    if (before != after && !derivedAgainAsBefore(file, before))
        log.notice(
            "WARNING: incorrect position of no-op events exist in file. The events will be re-ordered.");
}

// Where a wave packet and a jump in the first track share a time, the jump moves one tick later,
// and so does each chained wave packet after them until an unchained one comes. With a jump and
// packet W1 at 1000, a chained W2 at 1020 and an unchained W3 at 1040, the jump and W2 are delayed
// while W1 and W3 stay. The loop just collects the delays; applying them rebuilds the track, which
// cannot be done while it is being walked.
void FixWaveLoopOverlap(KelFile& file, CheckLog& log) {
    if (file.tracks.empty()) return;
    const KelBytes before = writeKelFile(file, TrackPasses::Skip);
    KelTrack& track = file.tracks[0];
    const KelEvent* wave = nullptr;
    const KelEvent* jump = nullptr;
    bool overlap = false;
    std::unordered_map<const KelEvent*, int> delays;
    for (const auto& event : track) {
        const int type = event->getType();
        if (type == KelEvent::kTypeWavePkt)
            wave = event.get();
        else if (type == KelEvent::kTypeJump)
            jump = event.get();
        else
            continue;
        if (wave != nullptr && jump != nullptr && wave->getTime() == jump->getTime()) {
            // Only the jump moves: delta times would carry every later event along.
            ++delays[jump];
            overlap = true;
        } else if (overlap && type == KelEvent::kTypeWavePkt) {
            const auto* packet = dynamic_cast<const KelEventWavePkt*>(event.get());
            if (packet != nullptr && packet->isChained())
                ++delays[event.get()];
            else
                overlap = false;
        }
    }
    delayEvents(track, delays);
    const KelBytes after = writeKelFile(file, TrackPasses::Run);
    if (before != after)
        log.notice("WARNING: illegal wave loop overlap exists in file. The events will be re-ordered.");
    KelFile::computeEventTimes(file.tracks);
}

// Sees to it that each loop start in the first track has a timing event at its time. A missing one
// is placed right after the jump and repeats the tempo and timebase in force: after a timing event
// of 140 and 96, a loop start at 2000 without its own gets 140 and 96 at 2000.
void AddMissingTimingEvents(KelFile& file, CheckLog& log) {
    if (file.tracks.empty()) return;
    const KelBytes before = writeKelFile(file, TrackPasses::Skip);
    KelTrack& track = file.tracks[0];
    TimingTimes timings(track);
    int tempo = kDefaultTempo;
    int timebase = kDefaultTimebase;
    KelTrack result;
    result.reserve(track.size());
    for (auto& event : track) {
        const int type = event->getType();
        if (type == KelEvent::kTypeTiming) {
            const auto& timing = static_cast<const KelEventTiming&>(*event);
            tempo = timing.getTempo();
            timebase = timing.getTimebase();
        }
        const bool loopStart =
            type == KelEvent::kTypeJump && !static_cast<const KelEventJump&>(*event).isJumpBack();
        const std::uint32_t time = event->getTime();
        result.push_back(std::move(event));
        if (!loopStart || !timings.hasNoTimingAt(time)) continue;
        auto timing = std::make_unique<KelEventTiming>();
        timing->setTimebase(timebase);
        timing->setTempo(tempo);
        timing->setTime(time);
        result.push_back(std::move(timing));
        // A second loop start at the same time then finds this event and adds none.
        timings.add(time);
    }
    track = std::move(result);
    const KelBytes after = writeKelFile(file, TrackPasses::Run);
    if (before != after)
        log.notice("WARNING: At least one event is missing in the file. The missing events will be added.");
}

// Looks at the last animation frame of the first track and the first End of Track after it. A
// frame at 5000 with a duration of 100 lasts to 5100, so an end at 5040 is set to 5100, while one
// at 5100 or later stays.
void MoveEndOfTrackAfterAnimation(KelFile& file, CheckLog& log) {
    if (file.tracks.empty()) return;
    KelTrack& track = file.tracks[0];
    const auto isFrame = [](const auto& event) { return isType(*event, KelEvent::kTypeAnimPkt1 + 1); };
    const auto frame = std::find_if(track.rbegin(), track.rend(), isFrame);
    if (frame == track.rend()) return;
    // A reverse iterator's base() is the event just after the frame, so the search begins there.
    const auto end = std::find_if(frame.base(), track.end(), [](const auto& event) {
        return isType(*event, KelEvent::kTypeEndOfTrack);
    });
    if (end == track.end()) return;
    // Added in 64 bits, as time plus duration may pass the 32-bit range; the sum is capped at
    // UINT32_MAX before it is stored.
    const std::uint64_t shown = std::uint64_t{(*frame)->getTime()} + (*frame)->getDuration();
    if ((*end)->getTime() >= shown) return;
    (*end)->setTime(static_cast<std::uint32_t>(std::min<std::uint64_t>(shown, UINT32_MAX)));
    log.notice(
        "WARNING: An End of Track event occurs in such a way that the last animation frame may not be shown. "
        "The end of track has been moved.");
}

// A file of version 2.0 has its version restated and nothing more; other accepted versions also
// have their levels converted and their wave packets stripped, since 2.00 has none of its own. A
// file without tracks counts as done and keeps its version.
LevelConversion ConvertLevelsTo11(KelFile& file, CheckLog& log) {
    if (conversionRefused(file, log)) return LevelConversion::Refused;
    if (file.tracks.empty()) return LevelConversion::Done;
    restateVersion(file, "0200");
    const bool hasVersion = std::any_of(
        file.subchunks.begin(), file.subchunks.end(),
        [](const auto& subchunk) { return subchunk->getType() == KelHeaderSubchunk::kTypeVersion; });
    // Without "vers" a file reads as 3.00, and a later run would convert it again.
    if (!hasVersion) {
        auto version = std::make_unique<KelHeaderString>();
        version->setKind(KelHeaderSubchunk::kTypeVersion);
        version->setText("0200");
        file.subchunks.insert(file.subchunks.begin(), std::move(version));
    }
    // Must be read before the context is overwritten, as it decides whether levels are converted.
    // Version 2.1 counts as KEL 2.X here.
    const bool wasKel11 = file.context.versionIs(2, 0);
    file.context.versionMajor = 2;
    file.context.versionMinor = 0;
    if (wasKel11) return LevelConversion::Done;
    log.notice("Converting MIDI from KEL 2.X levels to KEL 1.1 levels.");
    std::string warnings;
    kel::forge::levels::convertMidiLevels(file.tracks, kel::forge::levels::midiLevelsKel2x(),
                                          kel::forge::levels::midiLevelsKel11(), warnings);
    reportLevelWarnings(warnings, log);
    stripWavePackets(file, log);
    return LevelConversion::Done;
}

// The reverse direction: levels are converted for version 2.0 alone, while 2.1 and 3.0 just have
// their version restated. A missing "vers" needs no insertion, since such a file already reads as
// 3.00.
LevelConversion ConvertLevelsTo2x(KelFile& file, CheckLog& log) {
    if (conversionRefused(file, log)) return LevelConversion::Refused;
    if (file.tracks.empty()) return LevelConversion::Done;
    restateVersion(file, "0300");
    const bool wasKel11 = file.context.versionIs(2, 0);
    file.context.versionMajor = 3;
    file.context.versionMinor = 0;
    if (!wasKel11) return LevelConversion::Done;
    log.notice("Converting MIDI from KEL 1.1 levels to KEL 2.X levels.");
    std::string warnings;
    kel::forge::levels::convertMidiLevels(file.tracks, kel::forge::levels::midiLevelsKel11(),
                                          kel::forge::levels::midiLevelsKel2x(), warnings);
    reportLevelWarnings(warnings, log);
    rereadPlainPackets(file, log);
    return LevelConversion::Done;
}

}  // namespace kel::check
