// The passes over tracks that convert between delta ticks and absolute
// milliseconds, and the order of events that they sort by.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <span>
#include <utility>
#include <vector>

#include "KelRound.h"
#include "KelTrackPasses.h"
#include "kelmodel/KelError.h"
#include "kelmodel/KelEventCuePoint.h"
#include "kelmodel/KelEventJump.h"
#include "kelmodel/KelEventPlayCtrl.h"
#include "kelmodel/KelEventTiming.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelTickClock.h"

namespace kel::model {

namespace {

constexpr std::uint32_t kErrTrackPassesTickOverflow = 10070;

constexpr int kMaxDelta = 255;
constexpr std::uint64_t kTickLimit = KelTickClock::kTickLimit;
constexpr double kMaxTimeMs = KelTickClock::kMaxTimeMs;
constexpr int kTypeAnimPkt2 = KelEvent::kTypeAnimPkt1 + 1;

// How an event takes part in the order of events of one time.
enum class TieClass : std::uint8_t {
    Other,
    StartCue,
    EndCue,
    Jump,
    Filler,
    PicturePkt,
    AnimPkt1,
    PictureCtrl
};
constexpr std::size_t kTieClasses = 8;

// The class of an event whose kind is known.
TieClass tieClassOf(const KelEvent& event, int kind) {
    switch (kind) {
        case KelEvent::kTypeCuePoint: {
            const auto* cue = dynamic_cast<const KelEventCuePoint*>(&event);
            if (!cue) return TieClass::Other;
            return cue->isStart() ? TieClass::StartCue : TieClass::EndCue;
        }
        case KelEvent::kTypeJump:
            return TieClass::Jump;
        case KelEvent::kTypeFiller:
            return TieClass::Filler;
        case KelEvent::kTypePicturePkt:
            return TieClass::PicturePkt;
        case KelEvent::kTypeAnimPkt1:
            return TieClass::AnimPkt1;
        case KelEvent::kTypePictureCtrl:
            return TieClass::PictureCtrl;
        default:
            return TieClass::Other;
    }
}

TieClass tieClassOf(const KelEvent& event) {
    return tieClassOf(event, event.getType());
}

// True when an event of class a comes before one of class b at the same time.
bool tieBefore(TieClass a, TieClass b) {
    return a == TieClass::StartCue || b == TieClass::EndCue ||
           (a == TieClass::PicturePkt && b == TieClass::AnimPkt1) ||
           (a == TieClass::PictureCtrl && b == TieClass::PicturePkt) ||
           (a == TieClass::Jump && b != TieClass::Filler);
}

bool strictlyBefore(TieClass a, TieClass b) {
    return tieBefore(a, b) && !tieBefore(b, a);
}

// A rank that puts every class after each class strictly before it, used to
// break ties between tracks in the merged pass, which needs a strict order.
int tieRank(TieClass tie) {
    switch (tie) {
        case TieClass::StartCue:
        case TieClass::Jump:
            return 0;
        case TieClass::PictureCtrl:
            return 1;
        case TieClass::PicturePkt:
            return 2;
        case TieClass::EndCue:
            return 4;
        default:
            return 3;
    }
}

// Orders one run of events of the same time as an insertion sort would that
// moves an event left only past events it comes strictly before: each event
// lands right after the last event that it does not come strictly before.
// Only eight classes exist, so the last event of each class and the order of
// those last events are enough to find the place in constant time.
void orderTies(std::span<const TieClass> ties, std::span<std::size_t> order) {
    const std::size_t count = order.size();
    if (count < 2) return;
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> next(count, kNone);
    std::size_t head = kNone;
    std::array<std::size_t, kTieClasses> lastOf;
    lastOf.fill(kNone);
    // Classes present, by the position of their last event.
    std::vector<TieClass> lastOrder;
    lastOrder.reserve(kTieClasses);

    for (std::size_t item = 0; item < count; ++item) {
        const TieClass tie = ties[order[item]];
        std::size_t stop = kNone;
        for (std::size_t pos = lastOrder.size(); pos-- > 0;) {
            if (!strictlyBefore(tie, lastOrder[pos])) {
                stop = pos;
                break;
            }
        }
        if (stop == kNone) {
            next[item] = head;
            head = item;
            lastOrder.insert(lastOrder.begin(), tie);
        } else {
            const TieClass stopClass = lastOrder[stop];
            const std::size_t after = lastOf[static_cast<std::size_t>(stopClass)];
            next[item] = next[after];
            next[after] = item;
            // A class never comes strictly before itself, so an earlier event of
            // this class sits at or before the stop; this one is now its last.
            if (stopClass != tie) {
                const auto stopAt = lastOrder.begin() + static_cast<std::ptrdiff_t>(stop);
                const auto previous = std::find(lastOrder.begin(), stopAt, tie);
                if (previous != stopAt) {
                    lastOrder.erase(previous);
                    --stop;
                }
                lastOrder.insert(lastOrder.begin() + static_cast<std::ptrdiff_t>(stop) + 1, tie);
            }
        }
        lastOf[static_cast<std::size_t>(tie)] = item;
    }

    std::vector<std::size_t> sorted;
    sorted.reserve(count);
    for (std::size_t item = head; item != kNone; item = next[item]) sorted.push_back(order[item]);
    std::copy(sorted.begin(), sorted.end(), order.begin());
}

// The order of a track's events sorted stably by time, then each run of one
// time as orderTies says: indexes into the track.
// The order of events of these classes and times, as sortedOrder gives it.
std::vector<std::size_t> orderOf(std::span<const TieClass> ties, std::span<const std::uint32_t> times) {
    const std::size_t count = ties.size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (!std::is_sorted(times.begin(), times.end()))
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    for (std::size_t begin = 0; begin < count;) {
        const std::uint32_t time = times[order[begin]];
        const TieClass tie = ties[order[begin]];
        bool oneClass = true;
        std::size_t end = begin + 1;
        for (; end < count && times[order[end]] == time; ++end)
            oneClass = oneClass && ties[order[end]] == tie;
        // No class comes strictly before itself: a run of one class keeps its order.
        if (!oneClass) orderTies(ties, std::span(order).subspan(begin, end - begin));
        begin = end;
    }
    return order;
}

std::vector<std::size_t> sortedOrder(const KelTrack& track) {
    // The kinds and times side by side, read in one walk: the sort compares times without
    // reaching into the events. A track already in time order, as most are, keeps its order
    // without a sort.
    const std::size_t count = track.size();
    std::vector<TieClass> ties(count);
    std::vector<std::uint32_t> times(count);
    for (std::size_t index = 0; index < count; ++index) {
        ties[index] = tieClassOf(*track[index]);
        times[index] = track[index]->getTime();
    }
    return orderOf(ties, times);
}

template <typename T>
void reorder(std::vector<T>& items, const std::vector<std::size_t>& order) {
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (std::size_t index : order) sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

// For a track whose times are in order: each run of one time ordered as orderTies says, in
// place, which is the order sortedOrder gives, without tables of the whole track.
void orderTiedRuns(KelTrack& track) {
    std::vector<TieClass> ties;
    std::vector<std::size_t> order;
    KelTrack ordered;
    for (std::size_t begin = 0; begin < track.size();) {
        const std::uint32_t time = track[begin]->getTime();
        const TieClass tie = tieClassOf(*track[begin]);
        bool oneClass = true;
        std::size_t end = begin + 1;
        for (; end < track.size() && track[end]->getTime() == time; ++end)
            oneClass = oneClass && tieClassOf(*track[end]) == tie;
        if (!oneClass) {
            const std::size_t count = end - begin;
            ties.resize(count);
            order.resize(count);
            for (std::size_t item = 0; item < count; ++item) ties[item] = tieClassOf(*track[begin + item]);
            std::iota(order.begin(), order.end(), std::size_t{0});
            orderTies(ties, order);
            if (!std::is_sorted(order.begin(), order.end())) {
                ordered.clear();
                for (const std::size_t item : order) ordered.push_back(std::move(track[begin + item]));
                std::ranges::move(ordered, track.begin() + static_cast<std::ptrdiff_t>(begin));
            }
        }
        begin = end;
    }
}

// Sorts a track as sortedOrder says. Kinds are read before anything moves, so
// an event that cannot tell its kind leaves the track as it was.
void sortTrack(KelTrack& track) {
    if (track.size() < 2) return;
    // Times in order, no time shared by events of different classes: the order stands, as
    // orderOf would say, found without the side tables (most tracks come so). Times in order
    // with such ties (a controller at a note's time): only the runs of one time are ordered.
    std::uint32_t lastTime = track[0]->getTime();
    TieClass lastTie = tieClassOf(*track[0]);
    bool plain = true;
    bool inOrder = true;
    for (std::size_t index = 1; index < track.size() && inOrder; ++index) {
        const std::uint32_t time = track[index]->getTime();
        const TieClass tie = tieClassOf(*track[index]);
        plain = plain && (time > lastTime || (time == lastTime && tie == lastTie));
        inOrder = time >= lastTime;
        lastTime = time;
        lastTie = tie;
    }
    if (plain && inOrder) return;
    if (inOrder) {
        orderTiedRuns(track);
        return;
    }
    const std::vector<std::size_t> order = sortedOrder(track);
    if (!std::is_sorted(order.begin(), order.end())) reorder(track, order);
}

// The times of KelFile::eventTimesOf, each handed to onEvent(track, index, event, time, count) as
// it is worked out, in the order of the merged tracks.
template <typename OnEvent>
std::uint32_t timeEvents(const KelTrackList& tracks, OnEvent&& onEvent) {
    // The tracks are merged by tick count (ties by track), the clock advancing by the tick
    // length in force; a timing event changes the tick length for the ticks after it. Each
    // track's next event is held as one key, its count over its track; a count at the tick
    // limit or past it stands as the limit, where the clock refuses it. A track's events are
    // taken in a run for as long as they come before every other track's next event. (A list
    // of 2^31 tracks would not fit in memory.)
    constexpr unsigned kTrackBits = 31;
    constexpr std::uint64_t kDone = std::numeric_limits<std::uint64_t>::max();
    const auto keyOf = [](std::uint64_t count, std::size_t track) {
        return std::min(count, kTickLimit) << kTrackBits | track;
    };
    const std::size_t trackCount = tracks.size();
    std::vector<std::uint64_t> heads(trackCount, kDone);
    std::vector<std::uint64_t> counts(trackCount, 0);
    std::vector<std::size_t> nextIndex(trackCount, 0);
    for (std::size_t track = 0; track < trackCount; ++track) {
        if (tracks[track].empty()) continue;
        counts[track] = static_cast<std::uint64_t>(tracks[track].front()->getDeltaTime());
        heads[track] = keyOf(counts[track], track);
    }

    KelTickClock clock;
    while (true) {
        std::uint64_t first = kDone;
        std::uint64_t second = kDone;
        std::size_t track = 0;
        // Selects rather than branches: which track comes next is anyone's guess.
        for (std::size_t index = 0; index < trackCount; ++index) {
            const std::uint64_t head = heads[index];
            const bool lower = head < first;
            second = lower ? first : std::min(second, head);
            track = lower ? index : track;
            first = lower ? head : first;
        }
        if (first == kDone) break;
        const KelTrack& events = tracks[track];
        std::size_t index = nextIndex[track];
        std::uint64_t count = counts[track];
        std::uint64_t key = first;
        while (key < second) {
            const KelEvent& event = *events[index];
            onEvent(track, index, event, clock.timeAt(count), count);
            if (event.getType() == KelEvent::kTypeTiming)
                clock.setTickLength(static_cast<const KelEventTiming&>(event));
            if (++index == events.size()) {
                key = kDone;
                break;
            }
            count += static_cast<std::uint64_t>(events[index]->getDeltaTime());
            key = keyOf(count, track);
        }
        heads[track] = key;
        counts[track] = count;
        nextIndex[track] = index;
    }
    return clock.now();
}

std::unique_ptr<KelEventPlayCtrl> makePlayCtrl(int ctrlType, int deltaTime, std::uint32_t time) {
    auto event = std::make_unique<KelEventPlayCtrl>();
    event->setCtrlType(ctrlType);
    event->setDeltaTime(deltaTime);
    event->setTime(time);
    return event;
}

bool isFillerTarget(const KelEvent& event, int kind) {
    switch (kind) {
        case KelEvent::kTypeVibCtrl:
            return true;
        case KelEvent::kTypeCuePoint: {
            const auto* cue = dynamic_cast<const KelEventCuePoint*>(&event);
            return cue && !cue->isStart();
        }
        case KelEvent::kTypeWavePkt: {
            const auto* wave = dynamic_cast<const KelEventWavePkt*>(&event);
            return wave && !wave->isChained();
        }
        case KelEvent::kTypeJump: {
            const auto* jump = dynamic_cast<const KelEventJump*>(&event);
            return jump && jump->isJumpBack();
        }
        default:
            return false;
    }
}

// Returns whether anything changed.
bool placeNopMarkersInTrack(KelTrack& track, const std::vector<int>& kinds) {
    // A filler gives its ticks to the event after it when they fit in one
    // delta time; a filler at the end of the track goes with its ticks. The
    // events kept close up in place.
    const std::size_t count = track.size();
    std::vector<bool> targets;
    targets.reserve(count);
    bool anyTarget = false;
    std::size_t keptCount = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (kinds[index] == KelEvent::kTypeFiller) {
            if (index + 1 == count) continue;
            const long long sum =
                static_cast<long long>(track[index]->getDeltaTime()) + track[index + 1]->getDeltaTime();
            if (sum <= kMaxDelta) {
                track[index + 1]->setDeltaTime(static_cast<int>(sum));
                continue;
            }
        }
        const bool target = isFillerTarget(*track[index], kinds[index]);
        anyTarget = anyTarget || target;
        targets.push_back(target);
        if (keptCount != index) track[keptCount] = std::move(track[index]);
        ++keptCount;
    }
    const bool closedUp = keptCount != count;
    track.resize(keptCount);
    // Without a target nothing is borrowed or placed.
    if (!anyTarget) return closedUp;
    KelTrack& kept = track;

    // A target gets a filler one tick ahead of it, before the first event of
    // the run of zero-delta events that leads up to it. Where that event had
    // no tick to give, the filler adds one, which the next event with a tick
    // to spare pays back. Fillers are collected and placed in one sweep.
    struct Insertion {
        std::size_t before;
        int deltaTime;
    };
    std::vector<Insertion> insertions;
    std::uint64_t borrowed = 0;
    std::size_t runStart = 0;
    for (std::size_t index = 0; index < kept.size(); ++index) {
        KelEvent& event = *kept[index];
        if (borrowed > 0 && event.getDeltaTime() > 0) {
            const int repaid = static_cast<int>(std::min<std::uint64_t>(borrowed, event.getDeltaTime()));
            event.setDeltaTime(event.getDeltaTime() - repaid);
            borrowed -= static_cast<std::uint64_t>(repaid);
        }
        if (index == 0 || event.getDeltaTime() != 0 || event.getTime() == 0) runStart = index;
        if (!targets[index]) continue;
        KelEvent& start = *kept[runStart];
        const int startDelta = start.getDeltaTime();
        if (startDelta == 0) ++borrowed;
        insertions.push_back({runStart, startDelta > 0 ? startDelta - 1 : 0});
        start.setDeltaTime(1);
    }

    KelTrack placed;
    placed.reserve(kept.size() + insertions.size());
    auto insertion = insertions.begin();
    for (std::size_t index = 0; index < kept.size(); ++index) {
        for (; insertion != insertions.end() && insertion->before == index; ++insertion) {
            placed.push_back(makePlayCtrl(KelEventPlayCtrl::kFiller, insertion->deltaTime, 0));
        }
        placed.push_back(std::move(kept[index]));
    }
    track = std::move(placed);
    return true;
}

// KelFile::placeNopMarkers; returns whether anything changed.
bool placeNopMarkersInTracks(KelTrackList& tracks) {
    // Every kind is read first, so an event that cannot tell its kind leaves
    // all tracks as they were.
    std::vector<std::vector<int>> kinds(tracks.size());
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        kinds[index].reserve(tracks[index].size());
        for (const auto& event : tracks[index]) kinds[index].push_back(event->getType());
    }
    bool changed = false;
    for (std::size_t index = 0; index < tracks.size(); ++index)
        changed = placeNopMarkersInTrack(tracks[index], kinds[index]) || changed;
    return changed;
}

// The merged pass of requantizeDeltaTimes over tracks that are sorted and ended. The tracks are
// merged by time, events of one time by their rank and then by track; each event in turn moves a
// clock, shared by all tracks, on by its time less the clock in ticks of the tick length in force,
// rounded to the nearest whole tick with halves away from zero (not at all where that is not
// positive). timeOf(track, index) is the time of an event; onEvent(track, index, event, ticks,
// clock, tickLength) is handed the ticks since its track's previous event (or since 0), the clock
// and the tick length after it; the pass ends early where onEvent returns false. Raises 10070
// where the ticks reach 2^32.
template <typename Tracks, typename TimeOf, typename OnEvent>
void quantizeMerged(Tracks& tracks, TimeOf&& timeOf, OnEvent&& onEvent) {
    // Each track's next event is held as one head; the events of a track are taken in a run for
    // as long as they come before every other track's next event. No two heads are equal (their
    // tracks differ), so this takes them in the one order a queue of the heads would. A head's
    // order is one key: time, rank and track (a list of 2^31 tracks would not fit in memory).
    using Key = unsigned __int128;
    constexpr unsigned kTrackBits = 31;
    constexpr unsigned kRankShift = kTrackBits;
    constexpr unsigned kTimeShift = kRankShift + 3;
    struct Head {
        Key key;
        std::size_t track;
        std::size_t index;
        int kind;
        std::uint32_t time() const { return static_cast<std::uint32_t>(key >> kTimeShift); }
    };
    const auto headOf = [&](std::size_t track, std::size_t index) {
        const KelEvent& event = *tracks[track][index];
        const int kind = event.getType();
        const Key key = Key{timeOf(track, index)} << kTimeShift |
                        Key{static_cast<unsigned>(tieRank(tieClassOf(event, kind)))} << kRankShift |
                        Key{track};
        return Head{key, track, index, kind};
    };
    std::vector<Head> heads;
    heads.reserve(tracks.size());
    for (std::size_t track = 0; track < tracks.size(); ++track) {
        if (!tracks[track].empty()) heads.push_back(headOf(track, 0));
    }

    std::vector<std::uint64_t> trackCount(tracks.size(), 0);
    std::uint64_t count = 0;
    double clock = 0.0;
    double tickLength = KelTickClock::kStartTickLength;
    constexpr Key kNoHead = ~Key{0};
    while (!heads.empty()) {
        // Selects rather than branches: which track comes next is anyone's guess.
        std::size_t first = 0;
        Key firstKey = heads[0].key;
        Key second = kNoHead;
        for (std::size_t index = 1; index < heads.size(); ++index) {
            const Key key = heads[index].key;
            const bool lower = key < firstKey;
            second = lower ? firstKey : std::min(second, key);
            first = lower ? index : first;
            firstKey = lower ? key : firstKey;
        }
        Head head = heads[first];
        auto& track = tracks[head.track];
        while (true) {
            auto& event = *track[head.index];
            const double ticks = roundHalfAway((static_cast<double>(head.time()) - clock) / tickLength);
            if (ticks > 0.0) {
                if (ticks >= static_cast<double>(kTickLimit - count))
                    throw KelRuntimeError(kErrTrackPassesTickOverflow);
                const auto n = static_cast<std::uint64_t>(ticks);
                clock += static_cast<double>(n) * tickLength;
                count += n;
            }
            const std::uint64_t delta = count - trackCount[head.track];
            trackCount[head.track] = count;
            if (!onEvent(head.track, head.index, event, delta, clock, tickLength)) return;
            if (head.kind == KelEvent::kTypeTiming)
                tickLength = KelTickClock::tickLengthOf(static_cast<const KelEventTiming&>(event));
            if (head.index + 1 == track.size()) {
                heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(first));
                break;
            }
            head = headOf(head.track, head.index + 1);
            if (head.key > second) {
                heads[first] = head;
                break;
            }
        }
    }
}

// Sorts each track, ends it with its end marker and sets every delta time from the times.
void requantizeTracks(KelTrackList& tracks) {
    for (KelTrack& track : tracks) sortTrack(track);

    for (std::size_t index = 0; index < tracks.size(); ++index) {
        KelTrack& track = tracks[index];
        if (!track.empty() && track.back()->getType() == KelEvent::kTypeEndOfTrack) continue;
        std::uint64_t end = 0;
        if (!track.empty()) end = std::uint64_t{track.back()->getTime()} + track.back()->getDuration();
        if (index == 0) {
            // The first track lasts until its last type-2 animation has played.
            for (auto it = track.rbegin(); it != track.rend(); ++it) {
                if ((*it)->getType() == kTypeAnimPkt2) {
                    end = std::max(end, std::uint64_t{(*it)->getTime()} + (*it)->getDuration());
                    break;
                }
            }
        }
        if (end > std::numeric_limits<std::uint32_t>::max())
            throw KelRuntimeError(kErrTrackPassesTickOverflow);
        track.push_back(makePlayCtrl(KelEventPlayCtrl::kEndOfTrack, 0, static_cast<std::uint32_t>(end)));
    }

    struct Filler {
        std::size_t before;
        std::uint32_t time;
    };
    std::vector<std::vector<Filler>> fillers(tracks.size());
    quantizeMerged(
        tracks, [&tracks](std::size_t track, std::size_t index) { return tracks[track][index]->getTime(); },
        [&fillers](std::size_t track, std::size_t index, KelEvent& event, std::uint64_t delta, double clock,
                   double tickLength) {
            if (delta > kMaxDelta) {
                const std::uint64_t bridges = (delta - (kMaxDelta + 1)) / kMaxDelta + 1;
                delta -= kMaxDelta * bridges;
                for (std::uint64_t bridge = bridges; bridge > 0; --bridge) {
                    // Where the filler falls, in the current tick length.
                    const double before = static_cast<double>(delta + kMaxDelta * (bridge - 1)) * tickLength;
                    const double time = std::max(0.0, roundHalfAway(clock - before));
                    fillers[track].push_back({index, static_cast<std::uint32_t>(std::min(time, kMaxTimeMs))});
                }
            }
            event.setDeltaTime(static_cast<int>(delta));
            return true;
        });

    // The fillers go in from the back, each event moved once within the track's own list: no
    // second list of the track (at most a larger one where its room is short).
    for (std::size_t track = 0; track < tracks.size(); ++track) {
        if (fillers[track].empty()) continue;
        KelTrack& events = tracks[track];
        const std::size_t count = events.size();
        std::vector<std::unique_ptr<KelEvent>> made;
        made.reserve(fillers[track].size());
        for (const Filler& filler : fillers[track])
            made.push_back(makePlayCtrl(KelEventPlayCtrl::kFiller, kMaxDelta, filler.time));
        if (events.capacity() < count + made.size()) events.reserve(count + made.size());
        events.resize(count + made.size());
        std::size_t to = events.size();
        std::size_t next = made.size();
        for (std::size_t index = count; index-- > 0;) {
            events[--to] = std::move(events[index]);
            for (; next > 0 && fillers[track][next - 1].before == index; --next)
                events[--to] = std::move(made[next - 1]);
        }
    }
}

}  // namespace

bool KelEvent::lessByTime(const KelEvent& a, const KelEvent& b) {
    if (a.getTime() != b.getTime()) return static_cast<std::int32_t>(a.getTime() - b.getTime()) < 0;
    return tieBefore(tieClassOf(a), tieClassOf(b));
}

bool KelEvent::greaterByTime(const KelEvent& a, const KelEvent& b) {
    return lessByTime(b, a);
}

bool KelEvent::lessByEndTime(const KelEvent& a, const KelEvent& b) {
    return static_cast<std::uint32_t>(a.getTime() + a.getDuration()) <
           static_cast<std::uint32_t>(b.getTime() + b.getDuration());
}

void KelFile::placeNopMarkers(KelTrackList& tracks) {
    placeNopMarkersInTracks(tracks);
}

std::uint32_t KelFile::computeEventTimes(KelTrackList& tracks) {
    // The times are worked out aside first, so a song refused part way keeps its old times.
    KelEventTimes times;
    const std::uint32_t total = eventTimesOf(tracks, times);
    for (std::size_t track = 0; track < tracks.size(); ++track)
        for (std::size_t index = 0; index < tracks[track].size(); ++index)
            tracks[track][index]->setTime(times[track][index]);
    return total;
}

std::uint32_t KelFile::eventTimesOf(const KelTrackList& tracks, KelEventTimes& times) {
    times.resize(tracks.size());
    for (std::size_t track = 0; track < tracks.size(); ++track) times[track].resize(tracks[track].size());
    return timeEvents(tracks, [&times](std::size_t track, std::size_t index, const KelEvent&,
                                       std::uint32_t time, std::uint64_t) { times[track][index] = time; });
}

void KelFile::requantizeDeltaTimes(KelTrackList& tracks) {
    requantizeTracks(tracks);
}

void prepareTracksForWriting(KelTrackList& tracks, Timing timing) {
    const auto setTimes = [&tracks] {
        KelEventTimes times;
        KelFile::eventTimesOf(tracks, times);
        for (std::size_t track = 0; track < tracks.size(); ++track)
            for (std::size_t index = 0; index < tracks[track].size(); ++index)
                tracks[track][index]->setTime(times[track][index]);
    };
    if (timing == Timing::FromDeltas) setTimes();
    // Fillers placed or closed up change the delta times: the times are worked out again.
    if (placeNopMarkersInTracks(tracks) || timing == Timing::AsTheyStand) setTimes();
    requantizeTracks(tracks);
}

namespace {

// The tracks ended and each event's kind checked as check(event, kind, index, track) says,
// then timed from their delta times: whether requantizing them keeps their order and every
// delta time. ties[t][i] is the class of tracks[t][i].
template <typename Check>
bool keptByTiming(const KelTrackList& tracks, Check&& check) {
    bool shortTicks = false;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const KelTrack& track = tracks[t];
        if (track.empty() || track.back()->getType() != KelEvent::kTypeEndOfTrack) return false;
        for (std::size_t index = 0; index < track.size(); ++index) {
            const KelEvent& event = *track[index];
            const int kind = event.getType();
            if (event.getDeltaTime() > kMaxDelta || !check(event, kind, index, track)) return false;
            if (kind == KelEvent::kTypeTiming)
                shortTicks = shortTicks ||
                             KelTickClock::tickLengthOf(static_cast<const KelEventTiming&>(event)) <= 1.0;
        }
    }
    if (!shortTicks) {
        // Every tick longer than a millisecond: tracks whose times come in order, no time shared
        // by events of different classes, are kept (see below), which the timing tells as it
        // goes, without a table of the times.
        struct Last {
            std::uint32_t time = 0;
            TieClass tie = TieClass::Other;
            bool any = false;
        };
        std::vector<Last> last(tracks.size());
        bool plain = true;
        timeEvents(tracks, [&last, &plain](std::size_t track, std::size_t, const KelEvent& event,
                                           std::uint32_t time, std::uint64_t) {
            const TieClass tie = tieClassOf(event);
            Last& previous = last[track];
            plain = plain &&
                    (!previous.any || time > previous.time || (time == previous.time && tie == previous.tie));
            previous = {time, tie, true};
        });
        if (plain) return true;
    }
    std::vector<std::vector<TieClass>> ties(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        ties[t].resize(tracks[t].size());
        for (std::size_t index = 0; index < tracks[t].size(); ++index)
            ties[t][index] = tieClassOf(*tracks[t][index]);
    }
    KelEventTimes times;
    KelFile::eventTimesOf(tracks, times);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        // Times in order with no time shared by events of different classes keep their order, as
        // orderOf would say; only the rest are ordered to see.
        const std::vector<TieClass>& trackTies = ties[t];
        const std::vector<std::uint32_t>& trackTimes = times[t];
        bool plain = true;
        for (std::size_t index = 1; index < trackTimes.size() && plain; ++index)
            plain = trackTimes[index] > trackTimes[index - 1] ||
                    (trackTimes[index] == trackTimes[index - 1] && trackTies[index] == trackTies[index - 1]);
        if (plain) continue;
        const std::vector<std::size_t> order = orderOf(trackTies, trackTimes);
        if (!std::is_sorted(order.begin(), order.end())) return false;
    }
    // Where a tick is a millisecond or shorter, the time rounded to the millisecond may be
    // nearer another tick than the event's own. Where every tick is longer, an event's time is
    // less than half a tick from its own: the merge's clock runs through the same sums as the
    // one that timed the events, so every delta time comes out as it is.
    if (!shortTicks) return true;
    bool keeps = true;
    try {
        quantizeMerged(
            tracks, [&times](std::size_t track, std::size_t index) { return times[track][index]; },
            [&keeps](std::size_t, std::size_t, const KelEvent& event, std::uint64_t delta, double, double) {
                keeps = delta == static_cast<std::uint64_t>(event.getDeltaTime());
                return keeps;
            });
    } catch (const KelRuntimeError&) {
        // Past 2^32 ticks: further than the delta times reach.
        return false;
    }
    return keeps;
}

}  // namespace

bool KelFile::retimingKeepsTracks(const KelTrackList& tracks) {
    // Preparing such tracks again changes nothing where no filler is closed up or placed, no
    // track is reordered or gets an end marker, and the times worked out from the delta times,
    // quantized again, give every delta time as it is. What the events alone tell is looked at
    // before the times are worked out.
    return keptByTiming(tracks, [](const KelEvent& event, int kind, std::size_t index,
                                   const KelTrack& track) {
        if (isFillerTarget(event, kind)) return false;
        return kind != KelEvent::kTypeFiller ||
               (index + 1 < track.size() &&
                static_cast<long long>(event.getDeltaTime()) + track[index + 1]->getDeltaTime() > kMaxDelta);
    });
}

bool KelFile::requantizingKeepsTracks(const KelTrackList& tracks) {
    return keptByTiming(tracks, [](const KelEvent&, int, std::size_t, const KelTrack&) { return true; });
}

void KelFile::sortByTime(KelTrack& track) {
    sortTrack(track);
}

}  // namespace kel::model
