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

constexpr int kPlacedMidi = static_cast<int>(KelLayoutType::Midi);
constexpr int kPlacedImage = static_cast<int>(KelLayoutType::Image);
constexpr int kPlacedWave = static_cast<int>(KelLayoutType::Wave);
constexpr int kPlacedWipe = static_cast<int>(KelLayoutType::Wipe);
constexpr int kPlacedAnimation = static_cast<int>(KelLayoutType::Animation);
constexpr int kPlacedFrame = static_cast<int>(KelLayoutType::AnimationFrame);
constexpr int kPlacedLoop = static_cast<int>(KelLayoutType::Loops);
constexpr std::uint64_t kNone = CTrackChanges_MsPerTick::kNone;
constexpr std::uint32_t kIdAndName = KelPlacementRecord::kIdSet | KelPlacementRecord::kNameSet;
// The most channels a type has (the waves' four).
constexpr int kTrackChannels = 4;

std::uint32_t windowStart(const KelResourceInfo& p) {
    return p.start > p.lead ? p.start - p.lead : 0;
}

bool hasLead(const KelResourceInfo& p, int type) {
    return p.lead > 0 && !(type == kPlacedFrame && p.type == kPlacedFrame);
}

// Start, end and length agree and the end lies on the timeline.
bool consistent(const KelResourceCopy& c) {
    return c.start <= c.end && c.end - c.start == c.length && c.end < kNone;
}

// The end of the timeline, and a window end past every start on it.
constexpr std::int64_t kTimeline = static_cast<std::int64_t>(kNone);
constexpr std::int64_t kFar = kTimeline + 1;

std::int64_t earliestFit(const KelLayout::PlacementRules& rules, const KelResourceCopy& entry,
                         std::uint32_t minStart) {
    if (!rules.hasTrack()) return KelLayout::kNoFit;
    return rules.earliest(std::max<std::int64_t>({minStart, entry.start, entry.lead}));
}

// lowestEnd: ends below it are of no use to the caller, which then takes kNoFit for them.
std::int64_t latestFit(const KelLayout::PlacementRules& rules, const KelResourceCopy& entry,
                       std::uint32_t minStart, std::int64_t lowestEnd = 0) {
    if (!rules.hasTrack() || entry.end >= kNone) return KelLayout::kNoFit;
    // The lead window begins at or after minStart.
    const std::int64_t start =
        rules.latest(std::int64_t{entry.end} - entry.length,
                     std::max(std::int64_t{minStart} + entry.lead, lowestEnd - std::int64_t{entry.length}));
    return start == KelLayout::kNoFit ? KelLayout::kNoFit : start + entry.length;
}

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
    if (out.length < kMinLength && out.type != kPlacedWipe && out.type != kPlacedFrame)
        return kPlacementRefused;
    if (out.type == kPlacedFrame && out.length < m_minFrameTime) return kPlacementRefused;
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
        if (fixed && out.type != kPlacedFrame && !m_allowFixedLengthChange) return kPlacementRefused;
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
    const PlacementRules rules(*this, entry);
    const std::int64_t fwd = earliestFit(rules, entry, minStart);
    // The entry goes backward only to an end nearer than the forward start: the backward search
    // stops there instead of walking back over everything before the entry (a GIF's pictures
    // placed one after another would each walk over all the ones before).
    const std::uint64_t middle = (std::uint64_t{entry.start} + entry.end) / 2;
    const std::int64_t nearestEnd = fwd == kNoFit ? 0 : static_cast<std::int64_t>(2 * middle + 2) - fwd;
    const std::int64_t back = latestFit(rules, entry, minStart, nearestEnd);
    if (back == kNoFit && fwd == kNoFit) return false;
    const bool backward =
        back != kNoFit && (fwd == kNoFit || middle < static_cast<std::uint64_t>(back + fwd) / 2);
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
    if (entry.type == kPlacedImage || entry.type == kPlacedFrame) return &m_visualTrack;
    return trackOf(trackKeyOf(entry));
}

KelLayout::PlacementRules::PlacementRules(const KelLayout& layout, const KelResourceCopy& entry)
    : m_layout(layout),
      m_track(layout.searchTrackOf(entry)),
      m_type(entry.type),
      m_length(entry.length),
      m_lead(entry.lead) {
    for (int channel = 0; channel < kTrackChannels; ++channel)
        m_waves[static_cast<std::size_t>(channel)] = layout.trackOf({kPlacedWave, channel, {}});
    m_loops = layout.trackOf({kPlacedLoop, 0, {}});
    for (const CTrackChanges_MsPerTick::Segment& segment : layout.m_tempoMap.segments())
        m_longestTick = std::max<std::int64_t>(m_longestTick, static_cast<int>(segment.msPerTick));
    // The longest placement of each track searched, looked up once.
    const auto remember = [&](const KelLayoutTrack* track) {
        if (!track) return;
        const auto it = layout.m_longest.find(track);
        m_longest.emplace_back(track, it == layout.m_longest.end() ? 0 : it->second);
    };
    remember(m_track);
    if (m_type == kPlacedLoop)
        for (const KelLayoutTrack* waves : m_waves) remember(waves);
    if (!m_track) return;
    m_longestLead = layout.indexOf(*m_track).longestLead;
    if (m_type == kPlacedImage) {
        // The frames of one channel in the order of the visual track, without a walk over its
        // pictures; frames on several channels are picked out of the visual track.
        const KelLayoutTrack* frames = nullptr;
        int frameTracks = 0;
        for (int channel = 0; channel < kTrackChannels; ++channel)
            if (const KelLayoutTrack* track = layout.trackOf({kPlacedFrame, channel, {}});
                track && !track->empty()) {
                frames = track;
                ++frameTracks;
            }
        static const KelLayoutTrack kNoFrames;
        const KelLayoutTrack& walked = frameTracks > 1 ? *m_track : frames ? *frames : kNoFrames;
        for (const auto& [start, p] : walked) {
            ++layout.m_fitSearchSteps;
            if (p->type != kPlacedFrame) continue;
            m_frameEnds.push_back(p->end);
            if (!m_firstFrameStart)
                m_firstFrameStart = p->start;
            else
                m_laterFramesEnd = std::max<std::int64_t>(m_laterFramesEnd.value_or(0), p->end);
            m_lastFrameEnd = p->end;
        }
        std::sort(m_frameEnds.begin(), m_frameEnds.end());
    }
    if (m_type == kPlacedFrame) {
        std::int64_t latest = -1;
        std::optional<std::int64_t> firstFrameReached, earliestImageAfter;
        std::size_t lastFrame = 0;
        bool anyFrame = false;
        for (const auto& [start, p] : *m_track) {
            ++layout.m_fitSearchSteps;
            const std::int64_t ws = windowStart(*p);
            latest = std::max(latest, ws);
            m_windowStart.push_back(ws);
            m_latestWindowStart.push_back(latest);
            if (p->type == kPlacedImage) {
                m_images.emplace_back(ws, p->end);
                if (firstFrameReached) earliestImageAfter = std::min(earliestImageAfter.value_or(ws), ws);
            }
            if (p->type == kPlacedFrame) {
                lastFrame = m_windowStart.size() - 1;
                anyFrame = true;
                if (!firstFrameReached) firstFrameReached = latest;
            }
        }
        m_imageBeforeFrame.resize(m_windowStart.size());
        std::size_t i = 0;
        for (const auto& [start, p] : *m_track) {
            m_imageBeforeFrame[i] = anyFrame && p->type == kPlacedImage && i < lastFrame;
            ++i;
        }
        if (firstFrameReached && earliestImageAfter)
            m_refusedFrom = std::max(*firstFrameReached, *earliestImageAfter - m_length + 1);
    }
}

std::int64_t KelLayout::PlacementRules::tickAt(std::int64_t t) const {
    const auto at = static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 0, kTimeline - 1));
    return std::max(0, m_layout.m_tempoMap.msPerTickAt(at));
}

std::int64_t KelLayout::PlacementRules::longestOn(const KelLayoutTrack& track) const {
    for (const auto& [known, longest] : m_longest)
        if (known == &track) return longest;
    return 0;
}

void KelLayout::PlacementRules::widen(std::optional<Window>& window, std::int64_t from, std::int64_t to,
                                      std::int64_t start) const {
    if (from > start || start >= to) return;
    if (!window)
        window = Window{from, to};
    else
        window = Window{std::min(window->from, from), std::max(window->to, to)};
}

// The entry's lead window [h - lead, h) overlaps no other placement's lead window (a frame's
// against a frame excepted): only one thing is decoded at a time.
void KelLayout::PlacementRules::leadWindows(std::int64_t h, std::optional<Window>& window) const {
    if (m_lead == 0) return;
    // The latest placement with a lead whose window begins before h: when any window
    // overlaps the entry's, this one does. Every placement that starts before h has its window
    // begin before h, so it is the latest of those that start from h on but lead by more than
    // their distance to h (within the longest lead), or else the latest before h.
    const KelResourceInfo* latest = nullptr;
    const auto from =
        m_track->lower_bound(static_cast<std::uint32_t>(std::clamp<std::int64_t>(h, 0, kTimeline)));
    for (auto it = from; it != m_track->end() && it->first < h + m_longestLead; ++it) {
        ++m_layout.m_fitSearchSteps;
        if (hasLead(*it->second, m_type) && windowStart(*it->second) < h) latest = it->second;
    }
    for (auto it = from; !latest && it != m_track->begin();) {
        --it;
        ++m_layout.m_fitSearchSteps;
        if (hasLead(*it->second, m_type)) latest = it->second;
    }
    if (latest)
        widen(window, std::int64_t{windowStart(*latest)} + 1, std::int64_t{latest->start} + m_lead, h);
}

// The entry [h, h + span) overlaps a placement of track; a window is cut to [lo, hi).
void KelLayout::PlacementRules::overlaps(const KelLayoutTrack& track, std::int64_t h, std::int64_t span,
                                         std::int64_t lo, std::int64_t hi,
                                         std::optional<Window>& window) const {
    // Whatever starts more than the longest placement before h has ended by h.
    const std::int64_t from = std::clamp<std::int64_t>(h - longestOn(track), 0, kTimeline);
    for (auto it = track.lower_bound(static_cast<std::uint32_t>(std::min<std::int64_t>(from, kTimeline - 1)));
         it != track.end() && it->second->start < h + span; ++it) {
        const KelResourceInfo& p = *it->second;
        if (p.end > h)
            widen(window, std::max(lo, std::int64_t{p.start} - span + 1), std::min<std::int64_t>(hi, p.end),
                  h);
    }
}

// A loop keeps a tick clear of every wave: it starts no later than a tick before a wave's
// start, or after its end. The tick is the one in force at the loop's start.
void KelLayout::PlacementRules::loopAgainstWaves(std::int64_t h, std::optional<Window>& window) const {
    // The starts that share h's tick: those after the latest change before h, up to the
    // first change at or after it.
    std::int64_t from = 0;
    std::int64_t to = kFar;
    for (const CTrackChanges_MsPerTick::Segment& segment : m_layout.m_tempoMap.segments()) {
        if (segment.position < h) from = std::max<std::int64_t>(from, std::int64_t{segment.position} + 1);
        if (segment.position >= h) to = std::min<std::int64_t>(to, std::int64_t{segment.position} + 1);
    }
    const std::int64_t tick = tickAt(h);
    for (const KelLayoutTrack* waves : m_waves)
        if (waves) overlaps(*waves, h, tick, from, to, window);
}

// A wave starts no earlier than a tick after a loop's start, nor before it overlapping it.
void KelLayout::PlacementRules::waveAgainstLoops(std::int64_t h, std::optional<Window>& window) const {
    if (!m_loops) return;
    const std::int64_t from = std::clamp<std::int64_t>(h - m_longestTick, 0, kTimeline - 1);
    for (auto it = m_loops->lower_bound(static_cast<std::uint32_t>(from));
         it != m_loops->end() && it->second->start < h + m_length; ++it) {
        const std::int64_t loop = it->second->start;
        widen(window, loop - m_length + 1, loop + tickAt(loop), h);
    }
}

// A picture is decoded while no animation runs: no frame ends inside its lead window, and
// it starts neither after the first frame's start plus its lead while a later frame still
// runs, nor before the last frame's end plus its lead.
void KelLayout::PlacementRules::imageAgainstFrames(std::int64_t h, std::optional<Window>& window) const {
    const auto after = std::lower_bound(m_frameEnds.begin(), m_frameEnds.end(), h);
    if (after != m_frameEnds.begin()) {
        const std::int64_t end = *std::prev(after);
        widen(window, end + 1, end + m_lead, h);
    }
    if (m_firstFrameStart && m_laterFramesEnd)
        widen(window, *m_firstFrameStart + m_lead + 1,
              std::min(*m_laterFramesEnd + 1, m_lastFrameEnd + m_lead), h);
}

// The frames are one animation: a frame neither starts nor ends inside a picture's lead window
// or showing, and no picture comes between it and the other frames.
void KelLayout::PlacementRules::frameAgainstImages(std::int64_t h, std::optional<Window>& window) const {
    const std::int64_t n = m_length;
    for (const auto& [ws, end] : m_images) {
        // Its start inside (ws, end), or its end.
        const Window byEnd{ws - n + 1, end - n};
        const Window byStart{ws + 1, end};
        if (byStart.from >= byStart.to) continue;
        if (byStart.from <= byEnd.to) {
            widen(window, byEnd.from, byStart.to, h);
        } else {
            widen(window, byEnd.from, byEnd.to, h);
            widen(window, byStart.from, byStart.to, h);
        }
    }
    // Once the walk from the track's start reaches the first frame, a picture after it whose
    // lead window begins before the entry's end stands between them, at every later start too.
    if (m_refusedFrom) widen(window, *m_refusedFrom, kFar, h);
    // The first placement whose lead window begins at or after the entry's end is a picture
    // that another frame follows.
    const auto next = std::lower_bound(m_latestWindowStart.begin(), m_latestWindowStart.end(), h + n);
    if (next == m_latestWindowStart.end()) return;
    const auto index = static_cast<std::size_t>(next - m_latestWindowStart.begin());
    if (!m_imageBeforeFrame[index]) return;
    const std::int64_t from = index == 0 ? 0 : m_latestWindowStart[index - 1] - n + 1;
    widen(window, std::max<std::int64_t>(from, 0), m_windowStart[index] - n + 1, h);
}

std::optional<KelLayout::PlacementRules::Window> KelLayout::PlacementRules::forbidden(
    std::int64_t start) const {
    std::optional<Window> window;
    if (!m_track) return Window{0, kFar};
    leadWindows(start, window);
    overlaps(*m_track, start, m_length, 0, kFar, window);
    if (m_type == kPlacedLoop) loopAgainstWaves(start, window);
    if (m_type == kPlacedWave) {
        waveAgainstLoops(start, window);
        // A wave never starts in the first tick.
        widen(window, 0, tickAt(0), start);
    }
    if (m_type == kPlacedImage) imageAgainstFrames(start, window);
    if (m_type == kPlacedFrame) frameAgainstImages(start, window);
    return window;
}

bool KelLayout::PlacementRules::onGrid(std::int64_t start) const {
    const std::int64_t d = start - m_lead;
    if (d < 0 || d >= kTimeline) return false;
    return m_layout.snapUp(static_cast<std::uint32_t>(d), m_type) == d;
}

// A search that has stepped this often looks for runs to skip.
constexpr int kStepsBeforeRuns = 8;

std::optional<KelLayout::PlacementRules::Window> KelLayout::PlacementRules::runAt(std::int64_t start) const {
    // The runs hold starts that overlap a placement or (for an entry with a lead) whose lead
    // window meets a placement's: an entry without a length overlaps no placement at its start.
    if (!m_track || m_length == 0) return std::nullopt;
    const TrackIndex::Runs& runs = m_layout.runsOf(*m_track, m_lead != 0);
    auto run = runs.upper_bound(start);
    if (run == runs.begin()) return std::nullopt;
    --run;
    if (start >= run->second) return std::nullopt;
    return Window{run->first, run->second};
}

std::int64_t KelLayout::PlacementRules::earliest(std::int64_t from) const {
    std::int64_t h = std::max(from, m_lead);
    // Every step moves h later: past a run or a forbidden window, or up to the next grid point.
    for (int steps = 0; h + m_length < kTimeline;) {
        ++m_layout.m_fitSearchSteps;
        if (steps < kStepsBeforeRuns)
            ++steps;
        else if (const std::optional<Window> run = runAt(h)) {
            h = run->to;
            continue;
        }
        if (const std::optional<Window> window = forbidden(h)) {
            h = window->to;
            continue;
        }
        const std::int64_t d = h - m_lead;
        const std::uint32_t grid = m_layout.snapUp(static_cast<std::uint32_t>(d), m_type);
        if (grid == kTimeline) return kNoFit;
        if (grid == d) return h;
        h = std::int64_t{grid} + m_lead;
    }
    return kNoFit;
}

std::int64_t KelLayout::PlacementRules::latest(std::int64_t highest, std::int64_t lowest) const {
    std::int64_t s = std::min<std::int64_t>(highest, kTimeline - 1 - m_length);
    lowest = std::max(lowest, m_lead);
    // Every step moves s earlier: before a run or a forbidden window, or down to the grid point
    // below.
    for (int steps = 0; s >= lowest;) {
        ++m_layout.m_fitSearchSteps;
        if (steps < kStepsBeforeRuns)
            ++steps;
        else if (const std::optional<Window> run = runAt(s)) {
            s = run->from - 1;
            continue;
        }
        if (const std::optional<Window> window = forbidden(s)) {
            s = window->from - 1;
            continue;
        }
        const std::int64_t d = s - m_lead;
        const std::uint32_t grid = m_layout.snapDown(static_cast<std::uint32_t>(d), m_type);
        if (grid == d) return s;
        s = std::int64_t{grid} + m_lead;
    }
    return kNoFit;
}

std::int64_t KelLayout::findEarliestFit(const KelResourceCopy& entry, std::uint32_t minStart) const {
    return earliestFit(PlacementRules(*this, entry), entry, minStart);
}

std::int64_t KelLayout::findLatestFit(const KelResourceCopy& entry, std::uint32_t minStart) const {
    return latestFit(PlacementRules(*this, entry), entry, minStart);
}

namespace {

// Pictures and frames by their current start, then waves and loops by theirs, after
// everything else by the requested start. entry: the record's pool entry, if any.
std::pair<int, std::uint32_t> placementKey(const KelPlacementRecord& r, const KelResourceInfo* entry) {
    const int type = entry ? entry->type : -1;
    if (type == kPlacedImage || type == kPlacedFrame) return {1, entry->start};
    if (type == kPlacedWave || type == kPlacedLoop) return {2, entry->start};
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
            if (live.type != kPlacedFrame) continue;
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
            block.type = kPlacedFrame;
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
        if (c.type == kPlacedLoop)
            for (const auto& [start, end] : batchWaves)
                if (start < c.start + tickAt(c.start) && c.start < end)
                    clear = std::max<std::uint64_t>(clear, end);
        if (c.type == kPlacedWave)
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
        if (c.type == kPlacedFrame) {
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
        if (c.type == kPlacedImage)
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
        if (c.type == kPlacedWave) batchWaves.emplace_back(c.start, c.end);
        if (c.type == kPlacedLoop) batchLoops.push_back(c.start);
        if (c.type == kPlacedMidi) {
            const CTrackChanges_MsPerTick tempoBefore = m_tempoMap;
            rebuildTempoList(&c);
            // Only a change of the tempo lays the timeline out again: the song with the lowest
            // id leads it, so the songs after it (an XMF file's many) leave it as it was.
            if (!m_suspendUndo && !(m_tempoMap == tempoBefore)) {
                const bool held = m_holdRedo;
                m_holdRedo = true;
                std::vector<std::uint32_t> ids;
                relayoutAfterTempoChange(ids, out);
                m_holdRedo = held;
            }
        }
        nextStartOf(c) = c.start + c.length;
        if (c.type == kPlacedFrame && !m_suspendUndo && c.start != requested) {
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
    block.type = kPlacedFrame;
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
        const bool replaced = live.placed && (result == static_cast<int>(KelFitMode::Free) ||
                                              ((live.type == kPlacedFrame || live.type == kPlacedWave) &&
                                               result == kPlacementRefused && unmoved));
        if ((record.flags & KelPlacementRecord::kNameSet) && live.name != record.name) {
            live.name = record.name;
            renamedIds.push_back(live.id);
            if (live.type == kPlacedAnimation) renameFrames(live.id, out.changed);
        }
        if (replaced) {
            replacedIds.push_back(live.id);
            if (live.type == kPlacedFrame) {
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
            if (item.replaced && live.type != kPlacedFrame) {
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
                    if (live.type == kPlacedFrame) refreshFrameLeads(out.changed, false);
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
        if ((record.flags & KelPlacementRecord::kNameSet) && entry.type == kPlacedAnimation)
            for (const auto& [id, frame] : m_pool)
                if (frame->type == kPlacedFrame && frame->linkedId == entry.id) add(*frame, true);
    }
    for (const auto& [key, track] : m_tracks)
        if (key.type == kPlacedWave || key.type == kPlacedFrame)
            for (const auto& [start, entry] : track) add(*entry, entry->type == kPlacedFrame);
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
        if (!entry->placed || entry->type == kPlacedMidi) continue;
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
