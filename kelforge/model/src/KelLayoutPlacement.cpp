// Placement and timing rules: the edit check, the fit with its two searches, and the
// operations that place, move and resize entries on the timeline.

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <utility>

#include "PoolLookup.h"
#include "kelforge/KelLayout.h"
#include "kelforge/ModelError.h"

namespace kel::forge {

namespace {

constexpr int kMidi = static_cast<int>(KelLayoutType::Midi);
constexpr int kImage = static_cast<int>(KelLayoutType::Image);
constexpr int kWave = static_cast<int>(KelLayoutType::Wave);
constexpr int kWipe = static_cast<int>(KelLayoutType::Wipe);
constexpr int kAnimation = static_cast<int>(KelLayoutType::Animation);
constexpr int kFrame = static_cast<int>(KelLayoutType::AnimationFrame);
constexpr int kLoop = static_cast<int>(KelLayoutType::Loops);
constexpr std::uint64_t kNone = CTrackChanges_MsPerTick::kNone;
constexpr std::uint32_t kIdAndName = KelPlacementRecord::kIdSet | KelPlacementRecord::kNameSet;
// The most channels a type has (the waves' four).
constexpr int kTrackChannels = 4;

std::uint32_t windowStart(const KelResourceInfo& p) {
    return p.start > p.lead ? p.start - p.lead : 0;
}

bool hasLead(const KelResourceInfo& p, int type) {
    return p.lead > 0 && !(type == kFrame && p.type == kFrame);
}

// Start, end and length agree and the end lies on the timeline.
bool consistent(const KelResourceCopy& c) {
    return c.start <= c.end && c.end - c.start == c.length && c.end < kNone;
}

// The latest placement that starts before t.
const KelResourceInfo* latestBefore(const KelLayoutTrack& track, std::uint64_t t) {
    auto it = t >= kNone ? track.end() : track.lower_bound(static_cast<std::uint32_t>(t));
    if (it == track.begin()) return nullptr;
    return (--it)->second;
}

// A frame placed after p in the visual track.
bool frameFollows(const KelLayoutTrack& track, KelLayoutTrack::const_iterator p) {
    for (auto it = std::next(p); it != track.end(); ++it)
        if (it->second->type == kFrame) return true;
    return false;
}

// The placed waves of every channel: a loop keeps clear of the wave starts on all of them,
// as the import's audio check expects of a stored layout.
struct WaveTracks {
    std::array<const KelLayoutTrack*, kTrackChannels> tracks{};
    std::size_t size() const {
        std::size_t n = 0;
        for (const KelLayoutTrack* track : tracks) n += track ? track->size() : 0;
        return n;
    }
};

// A search step: nothing to change, a new candidate, or no fit at all.
using Step = std::optional<std::int64_t>;
constexpr std::int64_t kRefuse = -1;

}  // namespace

void KelLayout::applyEdit(const KelPlacementRecord& record, KelResourceCopy& entry) {
    using R = KelPlacementRecord;
    const std::uint32_t f = record.flags;
    if (f & R::kIdSet) entry.id = record.id;
    if (f & R::kStartSet) entry.start = record.start;
    if (f & R::kEndSet) entry.end = record.end;
    if (f & R::kLengthSet) entry.length = record.length;
    if ((f & R::kStartSet) && (f & R::kEndSet))
        entry.length = record.end - record.start;
    else if ((f & R::kStartSet) && (f & R::kLengthSet))
        entry.end = record.start + record.length;
    else if ((f & R::kEndSet) && (f & R::kLengthSet))
        entry.start = record.end - record.length;
    if (f & R::kChannelSet) entry.channel = record.channel;
}

int KelLayout::checkPlacement(const KelPlacementRecord& record, const KelResourceInfo& current,
                              KelResourceCopy& out) const {
    out = KelResourceCopy::of(current);
    applyEdit(record, out);
    if (out.start > out.end) return kPlacementRefused;
    if (out.length < kMinLength && out.type != kWipe && out.type != kFrame) return kPlacementRefused;
    if (out.type == kFrame && out.length < m_minFrameTime) return kPlacementRefused;
    if ((record.flags & KelPlacementRecord::kChannelSet) &&
        (out.channel < 0 || out.channel >= getTypeCounter(out.type)))
        return kPlacementRefused;
    if (!current.placed) return static_cast<int>(KelFitMode::Free);
    if (out.channel != current.channel) {
        out.placed = false;
        return static_cast<int>(KelFitMode::Free);
    }
    const bool fixed = current.data && current.data->hasFixedLength();
    if (out.start != current.start) {
        if (std::uint64_t{out.start} + out.length >= kNone) return kPlacementRefused;
        if (out.length == current.length) {
            out.end = out.start + out.length;
            return static_cast<int>(KelFitMode::Free);
        }
        if (fixed && !m_allowFixedLengthChange) return kPlacementRefused;
        out.end = out.start + out.length;
        return static_cast<int>(KelFitMode::KeepStart);
    }
    if (out.end != current.end) {
        if (out.end < out.length) return kPlacementRefused;
        if (out.length == current.length) {
            out.start = out.end - out.length;
            return static_cast<int>(KelFitMode::Free);
        }
        if (fixed && out.type != kFrame && !m_allowFixedLengthChange) return kPlacementRefused;
        out.start = out.end - out.length;
        return static_cast<int>(KelFitMode::KeepEnd);
    }
    return static_cast<int>(KelFitMode::Free);
}

bool KelLayout::fitPlacement(KelResourceCopy& entry, KelFitMode mode, std::uint32_t minStart) const {
    if (entry.start < entry.lead) {
        entry.start = entry.lead;
        if (mode == KelFitMode::Free) {
            if (std::uint64_t{entry.lead} + entry.length >= kNone) return false;
            entry.end = entry.lead + entry.length;
        } else {
            if (entry.end < entry.lead) return false;
            entry.length = entry.end - entry.lead;
        }
    }
    const std::int64_t back = findLatestFit(entry, minStart);
    const std::int64_t fwd = findEarliestFit(entry, minStart);
    if (back == kNoFit && fwd == kNoFit) return false;
    const bool backward = back != kNoFit && (fwd == kNoFit || (std::uint64_t{entry.start} + entry.end) / 2 <
                                                                  static_cast<std::uint64_t>(back + fwd) / 2);
    if (backward) {
        const auto b = static_cast<std::uint32_t>(back);
        if (mode == KelFitMode::KeepEnd && b != entry.end) return false;
        if (mode == KelFitMode::KeepStart && b - entry.length != entry.start) return false;
        entry.end = b;
        entry.start = b - entry.length;
    } else {
        const auto f = static_cast<std::uint32_t>(fwd);
        if (std::uint64_t{f} + entry.length >= kNone) return false;
        if (mode == KelFitMode::KeepStart && f != entry.start) return false;
        if (mode == KelFitMode::KeepEnd && f + entry.length != entry.end) return false;
        entry.start = f;
        entry.end = f + entry.length;
    }
    return true;
}

const KelLayoutTrack* KelLayout::searchTrackOf(const KelResourceCopy& entry) const {
    if (entry.type == kImage || entry.type == kFrame) return &m_visualTrack;
    return trackOf(trackKeyOf(entry));
}

std::int64_t KelLayout::findEarliestFit(const KelResourceCopy& entry, std::uint32_t minStart) const {
    const KelLayoutTrack* track = searchTrackOf(entry);
    if (!track) return kNoFit;
    WaveTracks waves;
    for (int channel = 0; channel < kTrackChannels; ++channel)
        waves.tracks[channel] = trackOf({kWave, channel, {}});
    const KelLayoutTrack* loops = trackOf({kLoop, 0, {}});
    const int type = entry.type;
    const std::uint64_t n = entry.length;
    const std::uint64_t lead = entry.lead;
    std::uint64_t h = std::max<std::uint64_t>(minStart, entry.start);
    h = std::max(h, lead);

    // Each rule that fails moves the candidate later and starts the checks again; a track
    // of k placements cannot push it more than a few times per placement.
    const std::size_t others =
        (type == kLoop ? waves.size() : 0) + (type == kWave && loops ? loops->size() : 0);
    const std::size_t bound = 6 * (track->size() + others) + 16;

    const auto firstTick = [&] { return static_cast<std::uint64_t>(std::max(0, m_tempoMap.msPerTickAt(0))); };

    const auto leadWindows = [&]() -> Step {
        if (lead == 0) return std::nullopt;
        auto p = track->rbegin();
        for (; p != track->rend(); ++p)
            if (hasLead(*p->second, type) && windowStart(*p->second) < h) break;
        if (p == track->rend()) return std::nullopt;
        const KelResourceInfo& before = *p->second;
        if (h < before.start + lead) return std::max<std::uint64_t>(before.start + lead, before.end);
        for (auto q = p.base(); q != track->end(); ++q) {
            const KelResourceInfo& after = *q->second;
            if (!hasLead(after, type)) continue;
            if (static_cast<std::int64_t>(windowStart(after)) - before.start <
                static_cast<std::int64_t>(lead))
                return std::max<std::uint64_t>(after.end, after.start + lead);
            break;
        }
        return std::nullopt;
    };
    const auto overlap = [&]() -> Step {
        const KelResourceInfo* p = latestBefore(*track, h + n);
        if (p && p->end > h) return p->end;
        return std::nullopt;
    };
    const auto loopAgainstWaves = [&]() -> Step {
        if (type != kLoop) return std::nullopt;
        const auto tick =
            static_cast<std::uint64_t>(std::max(0, m_tempoMap.msPerTickAt(static_cast<std::uint32_t>(h))));
        Step step;
        for (const KelLayoutTrack* waveTrack : waves.tracks) {
            const KelResourceInfo* w = waveTrack ? latestBefore(*waveTrack, h + tick) : nullptr;
            if (w && w->end > h) step = std::max<std::int64_t>(step.value_or(0), w->end);
        }
        return step;
    };
    const auto waveAgainstLoops = [&]() -> Step {
        if (type != kWave || !loops) return std::nullopt;
        const KelResourceInfo* loop = latestBefore(*loops, h + n);
        if (!loop) return std::nullopt;
        const std::uint64_t clear =
            loop->start + static_cast<std::uint64_t>(std::max(0, m_tempoMap.msPerTickAt(loop->start)));
        if (h < clear) return clear;
        return std::nullopt;
    };
    const auto imageAgainstFrames = [&]() -> Step {
        if (type != kImage) return std::nullopt;
        const std::int64_t windowFrom = static_cast<std::int64_t>(h) - static_cast<std::int64_t>(lead);
        for (const auto& [start, p] : *track)
            if (p->type == kFrame && static_cast<std::int64_t>(p->end) > windowFrom && p->end < h)
                return p->end + lead;
        // An animation still running at h keeps the picture out until its last frame ends.
        for (auto it = track->begin(); it != track->end(); ++it) {
            const KelResourceInfo& p = *it->second;
            if (static_cast<std::int64_t>(p.start) < windowFrom && p.type != kFrame) continue;
            if (p.type != kFrame || static_cast<std::int64_t>(p.start) >= windowFrom) break;
            const KelResourceInfo* last = nullptr;
            bool running = false;
            for (auto later = it; later != track->end(); ++later) {
                if (later->second->type != kFrame) continue;
                last = later->second;
                if (later != it && later->second->end >= h) running = true;
            }
            if (running && last && last->end + lead > h) return last->end + lead;
            break;
        }
        return std::nullopt;
    };
    const auto frameAgainstImages = [&]() -> Step {
        if (type != kFrame) return std::nullopt;
        for (const auto& [start, p] : *track) {
            if (p->type != kImage) continue;
            const std::uint64_t ws = windowStart(*p);
            if ((ws < h && h < p->end) || (ws < h + n && h + n < p->end)) return p->end;
        }
        // The frames are one animation: no picture may come between them.
        for (auto it = track->begin(); it != track->end() && windowStart(*it->second) <= h; ++it) {
            if (it->second->type != kFrame) continue;
            for (auto later = std::next(it); later != track->end(); ++later)
                if (later->second->type == kImage && windowStart(*later->second) < h + n) return kRefuse;
            break;
        }
        for (auto it = track->begin(); it != track->end(); ++it) {
            if (windowStart(*it->second) < h + n) continue;
            if (it->second->type == kImage && frameFollows(*track, it)) return it->second->end;
            break;
        }
        return std::nullopt;
    };
    const auto waveOutOfFirstTick = [&]() -> Step {
        if (type == kWave && h < firstTick()) return firstTick();
        return std::nullopt;
    };

    for (std::size_t round = 0; round <= bound; ++round) {
        if (h + n >= kNone) return kNoFit;
        Step step = leadWindows();
        if (!step) step = overlap();
        if (!step) step = loopAgainstWaves();
        if (!step) step = waveAgainstLoops();
        if (!step) step = imageAgainstFrames();
        if (!step) step = frameAgainstImages();
        if (!step) step = waveOutOfFirstTick();
        if (!step) {
            const std::uint64_t d = h - lead;
            const std::uint32_t grid = snapUp(static_cast<std::uint32_t>(d), type);
            if (grid == CTrackChanges_MsPerTick::kNone) return kNoFit;
            if (grid == d) return static_cast<std::int64_t>(h);
            step = static_cast<std::int64_t>(grid + lead);
        }
        if (*step == kRefuse || static_cast<std::uint64_t>(*step) <= h) return kNoFit;
        h = static_cast<std::uint64_t>(*step);
    }
    return kNoFit;
}

std::int64_t KelLayout::findLatestFit(const KelResourceCopy& entry, std::uint32_t minStart) const {
    const KelLayoutTrack* track = searchTrackOf(entry);
    if (!track || entry.end >= kNone) return kNoFit;
    WaveTracks waves;
    for (int channel = 0; channel < kTrackChannels; ++channel)
        waves.tracks[channel] = trackOf({kWave, channel, {}});
    const KelLayoutTrack* loops = trackOf({kLoop, 0, {}});
    const int type = entry.type;
    const std::int64_t n = entry.length;
    const std::int64_t lead = entry.lead;
    std::int64_t i = entry.end;
    std::int64_t s = 0;
    std::int64_t w = 0;

    const std::size_t others =
        (type == kLoop ? waves.size() : 0) + (type == kWave && loops ? loops->size() : 0);
    const std::size_t bound = 6 * (track->size() + others) + 16;
    const auto tickAt = [&](std::int64_t t) {
        return static_cast<std::int64_t>(std::max(0, m_tempoMap.msPerTickAt(static_cast<std::uint32_t>(t))));
    };

    const auto leadWindows = [&]() -> Step {
        if (lead == 0) return std::nullopt;
        const KelResourceInfo* k = nullptr;
        for (const auto& [start, p] : *track) {
            if (!hasLead(*p, type)) continue;
            if (p->start <= w) {
                k = p;
                continue;
            }
            const std::int64_t xs = windowStart(*p);
            if (xs < s) return std::min<std::int64_t>(xs + n, p->start);
            if (k && xs - k->start < lead) return std::min<std::int64_t>(k->start, windowStart(*k) + n);
            if (!k && xs < lead) return kRefuse;
            break;
        }
        return std::nullopt;
    };
    const auto longestIt = m_longest.find(track);
    const std::int64_t longest = longestIt == m_longest.end() ? 0 : longestIt->second;
    const auto overlap = [&]() -> Step {
        // Whatever starts more than the longest placement before s has ended by s.
        const std::int64_t from = std::max<std::int64_t>(0, s - longest);
        auto it = track->lower_bound(static_cast<std::uint32_t>(std::min<std::int64_t>(from, kNone - 1)));
        while (it != track->end() && it->second->end <= s) ++it;
        if (it == track->end()) return std::nullopt;
        const KelResourceInfo* p = it->second;
        const KelResourceInfo* k = it == track->begin() ? nullptr : std::prev(it)->second;
        if (p->start < i) return static_cast<std::int64_t>(p->start);
        if (k && static_cast<std::int64_t>(p->start) - k->end < n)
            return std::min<std::int64_t>(k->start, windowStart(*k) + n);
        if (!k && p->start < n) return kRefuse;
        return std::nullopt;
    };
    const auto imageBeforeFrames = [&]() -> Step {
        if (type != kImage) return std::nullopt;
        const KelResourceInfo* first = nullptr;
        auto it = track->begin();
        for (; it != track->end(); ++it) {
            if (!first && it->second->type == kFrame) first = it->second;
            if (static_cast<std::int64_t>(it->second->end) >= i - lead) break;
        }
        if (!first || it == track->end()) return std::nullopt;
        for (auto later = std::next(it); later != track->end(); ++later)
            if (later->second->type == kFrame && later->second != first &&
                static_cast<std::int64_t>(later->second->end) >= i - lead) {
                if (first->start < i) return static_cast<std::int64_t>(first->start);
                break;
            }
        return std::nullopt;
    };
    const auto frameBeforeImages = [&]() -> Step {
        if (type != kFrame) return std::nullopt;
        auto it = track->begin();
        while (it != track->end() && it->second->type != kFrame) ++it;
        for (auto p = it; p != track->end(); ++p)
            if (p->second->type == kImage && windowStart(*p->second) < i) return windowStart(*p->second);
        for (auto p = track->begin(); p != track->end(); ++p) {
            if (windowStart(*p->second) < i) continue;
            if (p->second->type == kImage && frameFollows(*track, p)) return kRefuse;
            break;
        }
        return std::nullopt;
    };
    const auto loopAgainstWaves = [&]() -> Step {
        if (type != kLoop) return std::nullopt;
        Step step;
        for (const KelLayoutTrack* waveTrack : waves.tracks) {
            const KelResourceInfo* wave =
                waveTrack ? latestBefore(*waveTrack, static_cast<std::uint64_t>(s + tickAt(s))) : nullptr;
            if (!wave || s >= wave->end) continue;
            const std::int64_t tick = tickAt(wave->start);
            if (wave->start < tick) return kRefuse;
            step = std::min<std::int64_t>(step.value_or(INT64_MAX), wave->start - tick + n);
        }
        return step;
    };
    const auto waveAgainstLoops = [&]() -> Step {
        if (type != kWave || !loops) return std::nullopt;
        const KelResourceInfo* loop = latestBefore(*loops, static_cast<std::uint64_t>(i));
        if (loop && s < loop->start + tickAt(loop->start)) return static_cast<std::int64_t>(loop->start);
        return std::nullopt;
    };
    const auto framesInImageLead = [&]() -> Step {
        if (type != kImage) return std::nullopt;
        std::optional<std::int64_t> last;
        for (const auto& [start, p] : *track)
            if (p->type == kFrame && p->end > w && p->end < s) last = p->end;
        return last;
    };
    const auto frameInsideImage = [&]() -> Step {
        if (type != kFrame) return std::nullopt;
        for (const auto& [start, p] : *track) {
            if (p->type != kImage) continue;
            const std::int64_t ws = windowStart(*p);
            if ((ws < s && s < p->end) || (ws < i && i < p->end)) return ws;
        }
        return std::nullopt;
    };

    for (std::size_t round = 0; round <= bound; ++round) {
        if (i < lead + n) return kNoFit;
        s = i - n;
        w = s - lead;
        if (w < minStart) return kNoFit;
        Step step = leadWindows();
        if (!step) step = overlap();
        if (!step) step = imageBeforeFrames();
        if (!step) step = frameBeforeImages();
        if (!step) step = loopAgainstWaves();
        if (!step) step = waveAgainstLoops();
        if (!step) step = framesInImageLead();
        if (!step) step = frameInsideImage();
        if (!step && type == kWave && s < tickAt(0)) return kNoFit;
        if (!step) {
            const std::uint32_t grid = snapDown(static_cast<std::uint32_t>(w), type);
            if (grid == w) return i;
            step = static_cast<std::int64_t>(grid) + n + lead;
        }
        if (*step == kRefuse || *step >= i) return kNoFit;
        i = *step;
    }
    return kNoFit;
}

namespace {

// Pictures and frames by their current start, then waves and loops by theirs, after
// everything else by the requested start. entry: the record's pool entry, if any.
std::pair<int, std::uint32_t> placementKey(const KelPlacementRecord& r, const KelResourceInfo* entry) {
    const int type = entry ? entry->type : -1;
    if (type == kImage || type == kFrame) return {1, entry->start};
    if (type == kWave || type == kLoop) return {2, entry->start};
    return {0, r.start};
}

// The order to place the records in: by placementKey, keeping the order of equal keys.
// entries[i] is the pool entry of records[i], or null.
template <typename Entry>
std::vector<std::size_t> placementOrder(const std::vector<KelPlacementRecord>& records,
                                        const std::vector<Entry*>& entries) {
    using Keyed = std::pair<std::pair<int, std::uint32_t>, std::size_t>;
    std::vector<Keyed> keyed;
    keyed.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        keyed.emplace_back(placementKey(records[i], entries[i]), i);
    // The index ends every tie, so a plain sort keeps the order of equal keys without a merge buffer.
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order;
    order.reserve(keyed.size());
    for (const Keyed& k : keyed) order.push_back(k.second);
    return order;
}

}  // namespace

void KelLayout::sortRecords(std::vector<KelPlacementRecord>& records) const {
    if (records.size() < 2) return;
    std::vector<const KelResourceInfo*> entries;
    entries.reserve(records.size());
    for (const KelPlacementRecord& r : records) {
        const auto it = m_pool.find(r.id);
        entries.push_back(it == m_pool.end() ? nullptr : it->second.get());
    }
    std::vector<KelPlacementRecord> sorted;
    sorted.reserve(records.size());
    for (const std::size_t i : placementOrder(records, entries)) sorted.push_back(std::move(records[i]));
    records = std::move(sorted);
}

bool KelLayout::placeResource(std::vector<KelPlacementRecord> records, KelLayoutOutputs& out,
                              KeepGroup keepGroup, std::uint32_t minStart) {
    // Only unplaced pool entries, each once, can be placed.
    std::vector<KelResourceInfo*> entries;
    entries.reserve(records.size());
    std::vector<std::uint32_t> taken;
    taken.reserve(records.size());
    auto hint = m_pool.end();
    for (const KelPlacementRecord& record : records) {
        if (!(record.flags & KelPlacementRecord::kIdSet)) return false;
        const auto it = findFrom(m_pool, hint, record.id);
        if (it == m_pool.end() || it->second->placed) return false;
        taken.push_back(record.id);
        entries.push_back(it->second.get());
    }
    std::sort(taken.begin(), taken.end());
    if (std::adjacent_find(taken.begin(), taken.end()) != taken.end()) return false;
    return placeEntries(std::move(records), std::move(entries), out, keepGroup, minStart);
}

bool KelLayout::placeEntries(std::vector<KelPlacementRecord> records, std::vector<KelResourceInfo*> entries,
                             KelLayoutOutputs& out, KeepGroup keepGroup, std::uint32_t minStart) {
    // The records are read in placement order where they stand.
    const std::vector<std::size_t> order = placementOrder(records, entries);

    const std::size_t undoDepth = m_undoHistory.size();
    const auto refuse = [&] {
        if (m_undoHistory.size() > undoDepth) undoSince(undoDepth);
        rebuildTempoList();
        return false;
    };
    const auto placeable = [&](const KelResourceCopy& c) {
        return consistent(c) && c.type >= 0 && c.type < 10 && trackOf(trackKeyOf(c));
    };

    // Each track's next start: entries of one type on other channels (waves) stand side by side.
    std::array<std::array<std::uint32_t, kTrackChannels>, 10> nextStart;
    for (auto& channels : nextStart) channels.fill(minStart);
    const auto nextStartOf = [&](const KelResourceCopy& c) -> std::uint32_t& {
        const auto channel = c.channel >= 0 && c.channel < kTrackChannels ? c.channel : 0;
        return nextStart[static_cast<std::size_t>(c.type)][static_cast<std::size_t>(channel)];
    };
    std::vector<LayoutStep> placing;
    placing.reserve(records.size());
    std::set<std::uint32_t> inBlock;

    if (keepGroup == KeepGroup::Yes && records.size() >= 2) {
        std::vector<std::size_t> frames;
        std::uint64_t low = kNone, high = 0;
        std::uint32_t lead = 0;
        for (const std::size_t r : order) {
            const KelPlacementRecord& record = records[r];
            const KelResourceInfo& live = *entries[r];
            if (live.type != kFrame) continue;
            KelResourceCopy c = KelResourceCopy::of(live);
            applyEdit(record, c);
            if (!consistent(c)) return refuse();
            frames.push_back(r);
            low = std::min<std::uint64_t>(low, c.start);
            high = std::max<std::uint64_t>(high, c.end);
            lead = std::max(lead, c.lead);
        }
        if (!frames.empty()) {
            KelResourceCopy block;
            block.name = "Dummy Resource";
            block.type = kFrame;
            block.channel = 0;
            block.start = static_cast<std::uint32_t>(low);
            block.end = static_cast<std::uint32_t>(high);
            block.length = block.end - block.start;
            block.lead = lead;
            if (!fitPlacement(block, KelFitMode::Free, 0)) return refuse();
            const std::int64_t delta =
                static_cast<std::int64_t>(block.start) - static_cast<std::int64_t>(low);
            std::uint32_t previousEnd = 0;
            for (const std::size_t r : frames) {
                const KelPlacementRecord* record = &records[r];
                KelPlacementRecord shifted = *record;
                const auto shift = [&](std::uint32_t& t) {
                    const std::int64_t moved = static_cast<std::int64_t>(t) + delta;
                    if (moved < 0 || moved >= static_cast<std::int64_t>(kNone)) return false;
                    t = static_cast<std::uint32_t>(moved);
                    return true;
                };
                if ((shifted.flags & KelPlacementRecord::kStartSet) && !shift(shifted.start)) return refuse();
                if ((shifted.flags & KelPlacementRecord::kEndSet) && !shift(shifted.end)) return refuse();
                KelResourceCopy c = KelResourceCopy::of(*entries[r]);
                applyEdit(shifted, c);
                if (!placeable(c) || !fitPlacement(c, KelFitMode::Free, previousEnd)) return refuse();
                previousEnd = c.end;
                c.placed = true;
                placing.push_back({entries[r], KelEntryPlace::of(c)});
                inBlock.insert(record->id);
            }
        }
    }

    // The waves and loops this call has fitted: they are not on their tracks yet, so the rules
    // that keep loops clear of wave starts are checked against them here.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> batchWaves;  // start, end
    std::vector<std::uint32_t> batchLoops;                            // start
    const auto tickAt = [&](std::uint32_t t) {
        return static_cast<std::uint64_t>(std::max(0, m_tempoMap.msPerTickAt(t)));
    };
    // The earliest start that clears the batch's waves or loops, or 0 when c is clear of them.
    const auto batchClearance = [&](const KelResourceCopy& c) -> std::uint64_t {
        std::uint64_t clear = 0;
        if (c.type == kLoop)
            for (const auto& [start, end] : batchWaves)
                if (start < c.start + tickAt(c.start) && c.start < end)
                    clear = std::max<std::uint64_t>(clear, end);
        if (c.type == kWave)
            for (const std::uint32_t loop : batchLoops)
                if (loop < c.end && c.start < loop + tickAt(loop))
                    clear = std::max<std::uint64_t>(clear, loop + tickAt(loop));
        return clear;
    };

    std::int64_t shift = 0;
    bool firstFrame = true;
    for (const std::size_t r : order) {
        const KelPlacementRecord& record = records[r];
        if (inBlock.contains(record.id)) continue;
        KelResourceCopy c = KelResourceCopy::of(*entries[r]);
        applyEdit(record, c);
        if (!placeable(c)) return refuse();
        if (c.type == kFrame) {
            if (firstFrame) {
                shift += updateFrameLead(c, out.changed);
                firstFrame = false;
            } else {
                c.lead = 0;
            }
            const std::int64_t start = static_cast<std::int64_t>(c.start) + shift;
            if (start < 0 || start + c.length >= static_cast<std::int64_t>(kNone)) return refuse();
            c.start = static_cast<std::uint32_t>(start);
            c.end = c.start + c.length;
        }
        if (c.type == kImage)
            c.lead = c.data ? static_cast<std::uint32_t>(std::max(0, c.data->getDecodeTimeMs())) : 0;
        const std::uint32_t requested = c.start;
        if (!fitPlacement(c, KelFitMode::Free, nextStartOf(c))) return refuse();
        for (std::size_t round = 0; round <= batchWaves.size() + batchLoops.size(); ++round) {
            const std::uint64_t clear = batchClearance(c);
            if (clear == 0) break;
            if (clear >= kNone || !fitPlacement(c, KelFitMode::Free, static_cast<std::uint32_t>(clear)))
                return refuse();
        }
        if (batchClearance(c) != 0) return refuse();
        if (c.type == kWave) batchWaves.emplace_back(c.start, c.end);
        if (c.type == kLoop) batchLoops.push_back(c.start);
        if (c.type == kMidi) {
            rebuildTempoList(&c);
            if (!m_suspendUndo) {
                const bool held = m_holdRedo;
                m_holdRedo = true;
                std::vector<std::uint32_t> ids;
                relayoutAfterTempoChange(ids, out);
                m_holdRedo = held;
            }
        }
        nextStartOf(c) = c.start + c.length;
        if (c.type == kFrame && !m_suspendUndo && c.start != requested) {
            if (keepGroup == KeepGroup::No) {
                refuse();
                throw KelModelError(msg::kFrameWouldMove);
            }
            shift += static_cast<std::int64_t>(c.start) - static_cast<std::int64_t>(requested);
        }
        c.placed = true;
        placing.push_back({entries[r], KelEntryPlace::of(c)});
    }
    applyLayoutSteps(KelChangeKind::AddedToLayout, placing, out);
    return true;
}

bool KelLayout::placeGroupAt(KelLayoutOutputs& out, std::vector<KelPlacementRecord> records,
                             std::uint32_t lead, std::uint32_t start, std::uint32_t length) {
    if (std::uint64_t{start} + length >= kNone) return false;
    KelResourceCopy block;
    block.name = "Dummy Resource";
    block.type = kFrame;
    block.channel = 0;
    block.start = start;
    block.end = start + length;
    block.length = length;
    block.lead = lead;
    if (!fitPlacement(block, KelFitMode::Free, 0)) return false;
    const std::int64_t delta = static_cast<std::int64_t>(block.start) - start;
    for (KelPlacementRecord& record : records) {
        for (const std::uint32_t flag : {KelPlacementRecord::kStartSet, KelPlacementRecord::kEndSet}) {
            if (!(record.flags & flag)) continue;
            std::uint32_t& t = flag == KelPlacementRecord::kStartSet ? record.start : record.end;
            const std::int64_t moved = static_cast<std::int64_t>(t) + delta;
            if (moved < 0 || moved >= static_cast<std::int64_t>(kNone)) return false;
            t = static_cast<std::uint32_t>(moved);
        }
    }
    for (const KelPlacementRecord& record : records)
        if (!placeResource({record}, out, KeepGroup::No, block.start)) return false;
    return true;
}

bool KelLayout::moveResources(std::vector<KelPlacementRecord> records, std::vector<std::uint32_t>& changedIds,
                              KelLayoutOutputs& out, bool allowFixedLengthChange) {
    const bool allowedBefore = m_allowFixedLengthChange;
    m_allowFixedLengthChange = allowFixedLengthChange;
    sortRecords(records);
    const bool clipBefore = m_clipFirstFrameLead;
    const CTrackChanges_MsPerTick tempoBefore = m_tempoMap;

    // Everything the move may touch, as it was, so that the step records every entry that
    // changed. Ordered by id, as the pool.
    const std::vector<EntryBefore> snapshot = entriesBeforeMove(records);
    const auto was = [&snapshot](std::uint32_t id) -> const EntryBefore& {
        return *std::lower_bound(snapshot.begin(), snapshot.end(), id,
                                 [](const EntryBefore& c, std::uint32_t key) { return c.id < key; });
    };

    struct Item {
        const KelPlacementRecord* record;
        bool replaced;
    };
    std::vector<Item> items;
    std::vector<std::uint32_t> replacedIds, renamedIds, movedIds;
    std::vector<KelPlacementRecord> frameRecords;
    std::uint64_t frameLow = kNone, frameHigh = 0, frameNewStart = kNone;
    std::uint32_t frameLead = 0;
    std::set<std::uint32_t> seen;
    for (const KelPlacementRecord& record : records) {
        if (!(record.flags & KelPlacementRecord::kIdSet) || !m_pool.contains(record.id)) continue;
        if (!seen.insert(record.id).second) continue;
        KelResourceInfo& live = *m_pool.at(record.id);
        KelResourceCopy edited;
        const int result = checkPlacement(record, live, edited);
        const bool unmoved = edited.start == live.start && edited.end == live.end;
        const bool replaced =
            live.placed &&
            (result == static_cast<int>(KelFitMode::Free) ||
             ((live.type == kFrame || live.type == kWave) && result == kPlacementRefused && unmoved));
        if ((record.flags & KelPlacementRecord::kNameSet) && live.name != record.name) {
            live.name = record.name;
            renamedIds.push_back(live.id);
            if (live.type == kAnimation) renameFrames(live.id, out.changed);
        }
        if (replaced) {
            replacedIds.push_back(live.id);
            if (live.type == kFrame) {
                frameRecords.push_back(record);
                frameLow = std::min<std::uint64_t>(frameLow, live.start);
                frameHigh = std::max<std::uint64_t>(frameHigh, live.end);
                frameNewStart = std::min<std::uint64_t>(frameNewStart, edited.start);
                frameLead = std::max(frameLead, live.lead);
            }
        }
        items.push_back({&record, replaced});
    }

    bool ok = true;
    {
        const bool suspendedBefore = m_suspendUndo;
        const bool heldBefore = m_holdRedo;
        m_suspendUndo = true;
        m_holdRedo = true;
        removeResourcesFromLayout(replacedIds, out);
        bool groupPlaced = false;
        for (const Item& item : items) {
            const KelPlacementRecord& record = *item.record;
            KelResourceInfo& live = *m_pool.at(record.id);
            if (item.replaced && live.type != kFrame) {
                ok = placeResource({record}, out, KeepGroup::No, 0);
            } else if (item.replaced) {
                if (groupPlaced) continue;
                groupPlaced = true;
                ok = frameHigh >= frameLow &&
                     placeGroupAt(out, frameRecords, frameLead, static_cast<std::uint32_t>(frameNewStart),
                                  static_cast<std::uint32_t>(frameHigh - frameLow));
            } else if (record.flags & ~kIdAndName) {
                KelResourceCopy edited;
                const int result = checkPlacement(record, live, edited);
                if (result == kPlacementRefused) continue;
                if (live.placed) {
                    const KelResourceCopy before = KelResourceCopy::of(live);
                    removePlacement(before);
                    edited.placed = true;
                    if (fitPlacement(edited, static_cast<KelFitMode>(result), 0))
                        edited.writeTo(live);
                    else
                        before.writeTo(live);
                    addPlacement(live);
                    if (live.type == kFrame) refreshFrameLeads(out.changed, false);
                } else {
                    edited.placed = false;
                    edited.writeTo(live);
                }
                movedIds.push_back(live.id);
            }
            if (!ok) break;
        }
        if (!ok) {
            // Everything that was taken up goes back exactly where it stood, even where the
            // rules would not place it today.
            removeResourcesFromLayout(replacedIds, out);
            for (const std::uint32_t id : replacedIds) restoreEntry(was(id).copy(), out);
        }
        m_suspendUndo = suspendedBefore;
        m_holdRedo = heldBefore;
    }

    changedIds.insert(changedIds.end(), replacedIds.begin(), replacedIds.end());
    changedIds.insert(changedIds.end(), renamedIds.begin(), renamedIds.end());
    changedIds.insert(changedIds.end(), movedIds.begin(), movedIds.end());

    // One step: the moved entries first, then whatever the upkeep touched.
    std::vector<KelChangeRequest> requests;
    for (const Item& item : items) {
        const EntryBefore& before = was(item.record->id);
        if (before.changed())
            requests.push_back({before.copy(), KelResourceCopy::of(*before.entry), KelChangeKind::Changed});
    }
    for (const EntryBefore& before : snapshot)
        if (!seen.contains(before.id) && before.changed())
            requests.push_back({before.copy(), KelResourceCopy::of(*before.entry), KelChangeKind::Changed});
    const bool recorded = !requests.empty();
    if (recorded) applyChanges(std::move(requests), out);

    if (m_clipFirstFrameLead != clipBefore) clearHistory();
    m_allowFixedLengthChange = allowedBefore;
    if (allowFixedLengthChange && recorded && !m_undoHistory.empty()) m_undoHistory.pop_back();

    // A moved song moves the tick grid: everything else follows it.
    if (!m_suspendUndo && !(m_tempoMap == tempoBefore)) {
        std::vector<std::uint32_t> ids;
        relayoutAfterTempoChange(ids, out);
    }
    return ok;
}

KelResourceCopy KelLayout::EntryBefore::copy() const {
    KelResourceCopy before = KelResourceCopy::of(*entry);
    place.writeTo(before);
    if (named) before.name = name;
    return before;
}

bool KelLayout::EntryBefore::changed() const {
    return !(place == KelEntryPlace::of(*entry)) || (named && name != entry->name);
}

std::vector<KelLayout::EntryBefore> KelLayout::entriesBeforeMove(
    const std::vector<KelPlacementRecord>& records) {
    std::vector<EntryBefore> entries;
    const auto add = [&entries](KelResourceInfo& entry, bool named) {
        entries.push_back(
            {entry.id, &entry, KelEntryPlace::of(entry), named, named ? entry.name : std::string()});
    };
    if (m_wholeRecords) {
        // The plain form: every entry of the pool, the one the short list below is checked against.
        entries.reserve(m_pool.size());
        for (const auto& [id, entry] : m_pool) add(*entry, true);
        return entries;
    }
    // A move changes the entries it names; the upkeep after it shifts placed waves onto the
    // tick grid, gives placed frames their leads and renames the frames of a renamed animation.
    // The other entries keep every field.
    auto hint = m_pool.end();
    for (const KelPlacementRecord& record : records) {
        if (!(record.flags & KelPlacementRecord::kIdSet)) continue;
        const auto it = findFrom(m_pool, hint, record.id);
        if (it == m_pool.end()) continue;
        KelResourceInfo& entry = *it->second;
        add(entry, true);
        if ((record.flags & KelPlacementRecord::kNameSet) && entry.type == kAnimation)
            for (const auto& [id, frame] : m_pool)
                if (frame->type == kFrame && frame->linkedId == entry.id) add(*frame, true);
    }
    for (const auto& [key, track] : m_tracks)
        if (key.type == kWave || key.type == kFrame)
            for (const auto& [start, entry] : track) add(*entry, entry->type == kFrame);
    std::sort(entries.begin(), entries.end(), [](const EntryBefore& a, const EntryBefore& b) {
        return a.id != b.id ? a.id < b.id : a.named > b.named;
    });
    // Of two for one entry the named one, sorted first, stays.
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const EntryBefore& a, const EntryBefore& b) { return a.id == b.id; }),
                  entries.end());
    return entries;
}

void KelLayout::relayoutAfterTempoChange(std::vector<std::uint32_t>& ids, KelLayoutOutputs& out) {
    ids.clear();
    std::vector<KelPlacementRecord> records;
    records.reserve(m_pool.size());
    std::vector<KelResourceInfo*> entries;
    entries.reserve(m_pool.size());
    std::vector<LayoutStep> removals;
    removals.reserve(m_pool.size());
    for (const auto& [id, entry] : m_pool) {
        if (!entry->placed || entry->type == kMidi) continue;
        ids.push_back(id);
        removals.push_back({entry.get(), {}});
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        record.id = id;
        record.start = entry->start;
        record.length = entry->length;
        records.push_back(record);
        entries.push_back(entry.get());
    }
    if (ids.empty()) return;
    applyLayoutSteps(KelChangeKind::RemovedFromLayout, removals, out);
    // The entries stay in the pool, each once; only one still placed stops the placement.
    for (const KelResourceInfo* entry : entries)
        if (entry->placed) return;
    placeEntries(std::move(records), std::move(entries), out, KeepGroup::Yes, 0);
}

}  // namespace kel::forge
