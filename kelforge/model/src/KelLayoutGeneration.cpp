// The Kel file a layout describes: header from the file properties, events from the
// makers of the placed entries, the passes, and the writer.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <vector>

#include "WrittenContext.h"
#include "kelforge/KelGenerationPasses.h"
#include "kelforge/KelLayout.h"
#include "kelmodel/KelByteSink.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelHeaderCharSet.h"
#include "kelmodel/KelHeaderCopyright.h"
#include "kelmodel/KelHeaderDate.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"
#include "kelmodel/KelHeaderWave.h"
#include "kelmodel/KelTickClock.h"

#ifndef KEL_FORGE_FILE_VERSION
#define KEL_FORGE_FILE_VERSION 0, 0, 0, 0
#endif

namespace kel::forge {

namespace {

using kel::model::KelHeaderSubchunk;

constexpr int kGeneratedContentClass = 2;
constexpr std::size_t kGeneratedTracks = 4;
// The writer's passes on a written file settle in one round; a few more are allowed for.
constexpr int kSettleRounds = 4;

std::unique_ptr<KelHeaderSubchunk> textSubchunk(int kind, const std::string& text) {
    return std::make_unique<kel::model::KelHeaderString>(
        kind, kel::model::KelByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A date field read as a decimal number; 0 where it holds none.
int dateField(const std::string& text) {
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// The program's file version in the "tool" form: the two halves of the most
// significant version word, then the whole least significant word.
std::string toolVersion() {
    constexpr unsigned kParts[] = {KEL_FORGE_FILE_VERSION};
    const unsigned low = (kParts[2] << 16) | kParts[3];
    return std::to_string(kParts[0]) + "." + std::to_string(kParts[1]) + "." + std::to_string(low);
}

// A timing event whose tick lasts a millisecond or less: event times rounded to the millisecond
// no longer give back every tick count.
bool hasShortTicks(const kel::model::KelFile& file) {
    for (const auto& track : file.tracks)
        for (const auto& event : track)
            if (event->getType() == kel::model::KelEvent::kTypeTiming &&
                kel::model::KelTickClock::tickLengthOf(
                    static_cast<const kel::model::KelEventTiming&>(*event)) <= 1.0)
                return true;
    return false;
}

// True where the writer's passes would leave the model's events and delta times as they stand:
// its events are written as they are then, and a round of settling would change nothing either.
bool writtenAsItStands(const kel::model::KelFile& file) {
    try {
        return kel::model::KelFile::retimingKeepsTracks(file.tracks);
    } catch (const kel::model::KelRuntimeError&) {
        // The passes raise it again, or time the model as they change it.
        return false;
    }
}

// The tick lengths of a model's tracks: the clock (ms) at every tick count, as the passes that
// time events run it (the tick length in force changes after the tick count of a timing event).
class TickGrid {
public:
    explicit TickGrid(const kel::model::KelTrackList& tracks) {
        // The timing events by tick count, then track, as the merged tracks take them.
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            std::uint64_t count = 0;
            for (const auto& event : tracks[t]) {
                count += static_cast<std::uint64_t>(event->getDeltaTime());
                if (event->getType() == kel::model::KelEvent::kTypeTiming)
                    m_changes.push_back({count, t,
                                         kel::model::KelTickClock::tickLengthOf(
                                             static_cast<const kel::model::KelEventTiming&>(*event))});
            }
        }
        std::stable_sort(m_changes.begin(), m_changes.end(), [](const Change& a, const Change& b) {
            return a.count != b.count ? a.count < b.count : a.track < b.track;
        });
        double clock = 0.0;
        double tickLength = kel::model::KelTickClock::kStartTickLength;
        std::uint64_t last = 0;
        for (Change& change : m_changes) {
            clock += static_cast<double>(change.count - last) * tickLength;
            last = change.count;
            std::swap(tickLength, change.tickLength);
            change.clock = clock;
            change.after = tickLength;
        }
    }

    // Whether the time of tick count `count`, rounded to the millisecond, is nearer that count
    // than any other: deriving the count again from the time then gives it back.
    bool keepsItsTick(std::uint64_t count) const {
        // The last change before the count (a change at the count itself times it at the old length).
        const auto after =
            std::lower_bound(m_changes.begin(), m_changes.end(), count,
                             [](const Change& change, std::uint64_t c) { return change.count < c; });
        double clock = 0.0;
        double tickLength = kel::model::KelTickClock::kStartTickLength;
        std::uint64_t from = 0;
        if (after != m_changes.begin()) {
            const Change& change = *std::prev(after);
            clock = change.clock;
            tickLength = change.after;
            from = change.count;
        }
        const double exact = clock + static_cast<double>(count - from) * tickLength;
        const double offset = (std::round(exact) - exact) / tickLength;
        return offset < 0.5 && offset > -0.5;
    }

private:
    struct Change {
        std::uint64_t count;
        std::size_t track;
        double tickLength;  // before the change is sorted in; then the length before it
        double clock = 0.0;
        double after = 0.0;
    };
    std::vector<Change> m_changes;
};

// The fillers that bridge a silence sit every 255 ticks after the event before it; where a tick
// is shorter than a millisecond some of those ticks are not the ones nearest their rounded times,
// and a checker that derives the ticks again from the times moves them (and adds a filler). Such
// a run of fillers is laid again, each on the latest tick within 255 of the one before that is
// nearest its own time, none so close to the next that the writer's passes would close it up.
// True when a filler moved.
bool layFillersOnTheirOwnTicks(kel::model::KelTrackList& tracks) {
    using kel::model::KelEvent;
    constexpr std::uint64_t kMaxDelta = 255;
    // The fillers of a silence: a run of fillers, but for the one placed a tick ahead of an event
    // that may need it (a vibration, cue point, wave packet or jump), which stays as it is.
    const auto isBridge = [](const kel::model::KelTrack& track, std::size_t index) {
        if (track[index]->getType() != KelEvent::kTypeFiller) return false;
        if (index + 1 == track.size()) return true;
        switch (track[index + 1]->getType()) {
            case KelEvent::kTypeVibCtrl:
            case KelEvent::kTypeCuePoint:
            case KelEvent::kTypeWavePkt:
            case KelEvent::kTypeJump:
                return false;
            default:
                return true;
        }
    };
    const TickGrid grid(tracks);
    bool moved = false;
    for (kel::model::KelTrack& track : tracks) {
        std::uint64_t count = 0;
        for (std::size_t index = 0; index < track.size(); ++index) {
            if (!isBridge(track, index)) {
                count += static_cast<std::uint64_t>(track[index]->getDeltaTime());
                continue;
            }
            // A run of bridges and the event they lead to.
            const std::size_t first = index;
            const std::uint64_t before = count;
            bool allKept = true;
            for (; index < track.size() && isBridge(track, index); ++index) {
                count += static_cast<std::uint64_t>(track[index]->getDeltaTime());
                allKept = allKept && grid.keepsItsTick(count);
            }
            if (index == track.size()) break;
            const std::uint64_t end = count + static_cast<std::uint64_t>(track[index]->getDeltaTime());
            count = end;
            if (allKept) continue;
            std::vector<std::uint64_t> ticks;
            for (std::uint64_t at = before; end - at > kMaxDelta;) {
                std::uint64_t next = at + kMaxDelta;
                while (next > at + 1 && !grid.keepsItsTick(next)) --next;
                ticks.push_back(next);
                at = next;
            }
            // A filler whose ticks and those of the event after it fit in one delta time would be
            // closed up by the writer's passes: the event takes them.
            if (!ticks.empty()) {
                const std::uint64_t previous = ticks.size() > 1 ? ticks[ticks.size() - 2] : before;
                if (end - previous <= kMaxDelta) ticks.pop_back();
            }
            // The run gets as many fillers as it needs, each with the ticks since the one before.
            kel::model::KelTrack laid;
            for (std::size_t reused = first; reused < index && laid.size() < ticks.size(); ++reused)
                laid.push_back(std::move(track[reused]));
            while (laid.size() < ticks.size()) laid.push_back(laid.front()->clone());
            std::uint64_t at = before;
            for (std::size_t n = 0; n < ticks.size(); ++n) {
                const std::uint64_t tick = ticks[n];
                KelEvent& filler = *laid[n];
                filler.setDeltaTime(static_cast<int>(tick - at));
                at = tick;
            }
            track[index]->setDeltaTime(static_cast<int>(end - at));
            const auto from = track.begin() + static_cast<std::ptrdiff_t>(first);
            track.erase(from, track.begin() + static_cast<std::ptrdiff_t>(index));
            track.insert(track.begin() + static_cast<std::ptrdiff_t>(first),
                         std::make_move_iterator(laid.begin()), std::make_move_iterator(laid.end()));
            index = first + laid.size();
            moved = true;
        }
    }
    return moved;
}

// The model written with the writer's passes. The checker reads a file back and runs those
// passes on it again. Where a tick is a millisecond or shorter, the fillers that bridge long
// silences are timed anew from their rounded times and come out split differently, and the
// checker re-orders them. Such a file is written as those passes leave it, which they do after
// one round: the written model is timed from its delta times, as a reader of the file times it,
// and written again.
void writeSettled(kel::model::KelFile& file, Bytes& out) {
    file.getData(out, kel::model::KelFile::Prepare::Yes);
    if (!hasShortTicks(file)) return;
    for (int round = 0; round < kSettleRounds; ++round) {
        // A round that would leave the model as it stands writes the same bytes again.
        if (kel::model::KelFile::retimingKeepsTracks(file.tracks)) break;
        Bytes settled;
        file.getData(settled, kel::model::KelFile::Prepare::Retimed);
        if (settled == out) break;
        out = std::move(settled);
    }
    // The checker derives the ticks again without closing up the fillers first: each must be
    // on the tick nearest its time too.
    if (kel::model::KelFile::requantizingKeepsTracks(file.tracks)) return;
    if (layFillersOnTheirOwnTicks(file.tracks) && kel::model::KelFile::requantizingKeepsTracks(file.tracks))
        file.getData(out, kel::model::KelFile::Prepare::No);
}

// The songs hand their events to the file while it lives.
struct HandOver {
    KelMakerRegistry& registry;
    explicit HandOver(KelMakerRegistry& r) : registry(r) { registry.setEventsHandedOver(true); }
    ~HandOver() { registry.setEventsHandedOver(false); }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;
};

}  // namespace

void KelLayout::buildKelFile(kel::model::KelFile& file, const std::optional<Day>& undatedDay) const {
    const KelFileProperties& p = m_fileProperties;
    file.contentClass = kGeneratedContentClass;
    file.tracks.resize(kGeneratedTracks);
    setWrittenContext(file.context, p.positionUnits == "Pixel");

    if (!p.version.empty()) {
        file.subchunks.push_back(textSubchunk(KelHeaderSubchunk::kTypeVersion, p.version));
        int major = 0;
        int minor = 0;
        versionNumbers(p.version, major, minor);
        file.context.versionMajor = static_cast<unsigned>(major);
        file.context.versionMinor = static_cast<unsigned>(minor);
    }
    if (!p.title.empty()) file.subchunks.push_back(textSubchunk(KelHeaderSubchunk::kTypeTitle, p.title));
    auto source = std::make_unique<kel::model::KelHeaderCopyright>();
    source->setKind(p.copyrightKind);
    file.subchunks.push_back(std::move(source));
    if (!p.copyright.empty())
        file.subchunks.push_back(textSubchunk(KelHeaderSubchunk::kTypeCopyright, p.copyright));

    auto date = std::make_unique<kel::model::KelHeaderDate>();
    if (p.day.empty() && p.month.empty() && p.year.empty() && undatedDay) {
        date->setDate(undatedDay->year, undatedDay->month, undatedDay->day);
    } else if (p.day.empty() && p.month.empty() && p.year.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        date->setDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    } else {
        date->setDate(dateField(p.year), dateField(p.month), dateField(p.day));
    }
    file.subchunks.push_back(std::move(date));

    if (p.charSet != kel::model::KelHeaderCharSet::kNone) {
        auto charSet = std::make_unique<kel::model::KelHeaderCharSet>();
        charSet->setKind(p.charSet);
        file.subchunks.push_back(std::move(charSet));
    }
    if (!p.author.empty())
        file.subchunks.push_back(textSubchunk(KelHeaderSubchunk::kTypeProtection, p.author));
    auto wave = std::make_unique<kel::model::KelHeaderWave>();
    wave->setFormat(p.waveFormat);
    file.subchunks.push_back(std::move(wave));
    if (file.context.versionMajor >= 5) {
        auto poly = std::make_unique<kel::model::KelHeaderPoly>();
        poly->setMode(p.polyphonyMode);
        file.subchunks.push_back(std::move(poly));
    }
    file.subchunks.push_back(
        textSubchunk(KelHeaderSubchunk::kTypeTool, m_toolText.empty() ? toolVersion() : m_toolText));
}

KelRows KelLayout::generatedRows() const {
    KelRows rows;
    for (const auto& [key, track] : m_tracks) {
        if (track.empty()) continue;
        auto& row = rows[KelRowKey{key.type, key.channel, key.label}];
        for (const auto& [start, entry] : track) row.push_back(entry);
    }
    return rows;
}

void KelLayout::makeGeneratedModel(kel::model::KelFile& file, const std::optional<Day>& undatedDay) {
    buildKelFile(file, undatedDay);
    m_registry.makeAllEvents(file, generatedRows(), *m_settings);
    const bool moved = orderAnimationPackets(file);
    // A restated timing sits right behind its jump with no ticks between: the deltas hold.
    restateTimingAfterJumps(file);
    const bool volumeMoved = moveMasterVolumeFirst(file, m_reporter);
    // The writer times the events by their delta ticks again: where a pass moved or dropped
    // events, the deltas must follow the times first.
    if (moved || volumeMoved) kel::model::KelFile::requantizeDeltaTimes(file.tracks);
    checkDrumNotes(file.tracks, m_drumNotesCheckOnly ? CheckOnly::Yes : CheckOnly::No);
}

void KelLayout::generateKelFile(Bytes& out, const std::optional<Day>& undatedDay) {
    kel::model::KelFile file;
    makeGeneratedModel(file, undatedDay);
    // The model comes ordered, ended and with its delta times set from its times. Where timing
    // it from those delta times keeps its order, the writer's passes would only work its times
    // out again and keep every delta time.
    if (writtenAsItStands(file))
        file.getData(out, kel::model::KelFile::Prepare::No);
    else
        writeSettled(file, out);
}

void KelLayout::generateLastKelFile(Bytes& out) {
    const HandOver handOver(m_registry);
    generateKelFile(out);
}

void KelLayout::generateLastKelFile(kel::model::KelByteSink& out) {
    const HandOver handOver(m_registry);
    kel::model::KelFile file;
    makeGeneratedModel(file);
    if (writtenAsItStands(file)) {
        file.getData(out, kel::model::KelFile::Prepare::No);
        return;
    }
    // Settling compares the files of its rounds: they are made whole.
    Bytes bytes;
    writeSettled(file, bytes);
    out.append(bytes);
}

std::uint32_t KelLayout::computeLengthMs() {
    // As generation goes up to its passes, the header first and then the makers row by row,
    // raising what it raises; but the makers tell the ends of what they can without making it.
    kel::model::KelFile file;
    buildKelFile(file);
    KelEventEnds ends;
    for (const auto& [key, row] : generatedRows()) {
        if (row.empty()) continue;
        std::vector<KelResourceMaker*> makers;
        m_registry.makersForLayoutType(std::get<0>(key), makers);
        for (KelResourceMaker* maker : makers)
            if (!maker->addEventEnds(row, *m_settings, file, ends)) return computeLengthMsByGenerating();
    }
    for (std::size_t t = 0; t < file.tracks.size(); ++t)
        for (const auto& event : file.tracks[t]) ends.add(t, *event);
    if (!ends.settled(m_drumNotesCheckOnly ? CheckOnly::Yes : CheckOnly::No))
        return computeLengthMsByGenerating();
    logDroppedMasterVolumes(ends.droppedVolumes(), m_reporter);
    return ends.lengthMs();
}

std::uint32_t KelLayout::computeLengthMsByGenerating() {
    kel::model::KelFile file;
    makeGeneratedModel(file);
    std::uint64_t length = 0;
    // End markers and fillers only carry the timing; they play nothing.
    for (const auto& track : file.tracks)
        for (const auto& event : track)
            if (event->getType() != kel::model::KelEvent::kTypeEndOfTrack &&
                event->getType() != kel::model::KelEvent::kTypeFiller)
                length = std::max(length, std::uint64_t{event->getTime()} + event->getDuration());
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(length, UINT32_MAX));
}

}  // namespace kel::forge
