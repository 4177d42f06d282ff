// The recorded edits of the layout: change groups, undo and redo, the entry operations
// behind them, and the upkeep of frame leads and wave positions that follows them.

#include <algorithm>

#include "PoolLookup.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelLayout.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"

namespace kel::forge {

namespace {

constexpr int kHistoryMidi = static_cast<int>(KelLayoutType::Midi);
constexpr int kWave = static_cast<int>(KelLayoutType::Wave);
constexpr int kFrame = static_cast<int>(KelLayoutType::AnimationFrame);

// Sets a member for the life of a scope.
template <typename T>
class Scoped {
public:
    // The old value is saved in the initialiser list, before the body overwrites the member, so
    // nested scopes each put back what they found, also when an exception leaves the scope.
    Scoped(T& member, T value) : m_member(member), m_saved(member) { m_member = value; }
    ~Scoped() { m_member = m_saved; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    T& m_member;
    T m_saved;
};

// The two overloads let record take either kind of argument: a copy passes through by reference, a
// pool entry is copied first.
const KelResourceCopy& wholeOf(const KelResourceCopy& entry) {
    return entry;
}

KelResourceCopy wholeOf(const KelResourceInfo& entry) {
    return KelResourceCopy::of(entry);
}

}  // namespace

// Makes the undo record of one change from two states of the same entry. The id comes from the
// before state, and normally just the places and a changed name are kept; with m_wholeRecords both
// states are copied in full as well.
template <typename Before, typename After>
KelLayoutChange KelLayout::record(KelChangeKind kind, const Before& before, const After& after) const {
    KelLayoutChange change;
    change.id = before.id;
    change.kind = kind;
    change.before = KelEntryPlace::of(before);
    change.after = KelEntryPlace::of(after);
    // The pair of names is allocated just for a real rename. A null renamed tells putRecorded to
    // leave the name of the entry it fills alone.
    if (before.name != after.name) change.renamed.reset(new KelLayoutChange::Names{before.name, after.name});
    if (m_wholeRecords)
        change.whole =
            std::make_unique<std::pair<KelResourceCopy, KelResourceCopy>>(wholeOf(before), wholeOf(after));
    return change;
}

// Rebuilds an entry as it was on one side of a change. Without whole records the live entry is the
// base and the recorded place and name are written over it, so other fields have their present
// values. If the entry is not in the pool, the result holds the id and the recorded fields alone.
KelResourceCopy KelLayout::entryOf(const KelLayoutChange& change, Side side) {
    if (change.whole) return side == Side::Before ? change.whole->first : change.whole->second;
    KelResourceCopy entry;
    if (const KelResourceInfo* live = liveEntry(change.id)) entry = KelResourceCopy::of(*live);
    entry.id = change.id;
    putRecorded(change, side, entry);
    return entry;
}

void KelLayout::putRecorded(const KelLayoutChange& change, Side side, KelResourceCopy& entry) {
    const bool before = side == Side::Before;
    (before ? change.before : change.after).writeTo(entry);
    if (change.renamed) entry.name = before ? change.renamed->before : change.renamed->after;
}

// Adds a side effect of an edit to the group applyBatch is filling, so that one undo takes back
// both. m_recording points to a group only while applyBatch applies its requests; at other times
// nothing is recorded here.
void KelLayout::noteUpkeep(const KelResourceCopy& before, const KelResourceInfo& after) {
    if (m_recording) m_recording->push_back(record(KelChangeKind::Changed, before, after));
}

// Rebuilds the tempo list once after a whole batch, undo or redo, however many MIDI entries it
// touched. The flag is cleared so that the next edit without MIDI skips the work.
void KelLayout::afterEdit() {
    if (!m_midiTouched) return;
    m_midiTouched = false;
    rebuildTempoList();
}

struct KelLayout::GivenRequests {
    std::size_t size() const { return requests.size(); }
    KelChangeRequest& request(std::size_t i) { return requests[i]; }
    KelResourceInfo* entry(std::size_t) const { return nullptr; }

    std::vector<KelChangeRequest>& requests;
};

// The layout's own placements and removals: never of kind Changed, so they never merge with the
// newest group, whose merging writes into the requests (a write here would go to the scratch).
struct KelLayout::OwnSteps {
    std::size_t size() const { return steps.size(); }
    // Valid until the next call.
    KelChangeRequest& request(std::size_t i) {
        scratch = requestOf(kind, steps[i]);
        return scratch;
    }
    // Hands applyBatch the entry the step already points to, which saves the pool lookup that
    // GivenRequests leaves to it by returning null.
    KelResourceInfo* entry(std::size_t i) const { return steps[i].entry; }

    KelChangeKind kind;
    std::span<const LayoutStep> steps;
    KelChangeRequest scratch;
};

// A placement request is the live entry with the target place written over it. For the other kinds
// the request is a removal from the layout, whatever kind says.
KelChangeRequest KelLayout::requestOf(KelChangeKind kind, const LayoutStep& step) {
    if (kind != KelChangeKind::AddedToLayout) return layoutRemoval(*step.entry);
    KelChangeRequest request;
    request.kind = kind;
    request.entry = KelResourceCopy::of(*step.entry);
    step.place.writeTo(request.entry);
    return request;
}

// The requests are taken by value because applyBatch writes into them: merging replaces their old
// state and placing completes their entry.
bool KelLayout::applyChanges(std::vector<KelChangeRequest> requests, KelLayoutOutputs& out) {
    GivenRequests batch{requests};
    applyBatch(batch, out);
    return true;
}

void KelLayout::applyLayoutSteps(KelChangeKind kind, std::span<const LayoutStep> steps,
                                 KelLayoutOutputs& out) {
    if (m_wholeRecords) {
        // The plain form: whole requests, each entry looked up in the pool.
        std::vector<KelChangeRequest> requests;
        requests.reserve(steps.size());
        for (const LayoutStep& step : steps) requests.push_back(requestOf(kind, step));
        applyChanges(std::move(requests), out);
        return;
    }
    OwnSteps batch{kind, steps, {}};
    applyBatch(batch, out);
}

// Applies a batch as one undo step. An empty batch returns before the redo history is dropped,
// while a batch whose requests are all skipped has already dropped it. Requests are applied in
// order, and each leaves its record in the group together with the upkeep it caused.
template <typename Batch>
void KelLayout::applyBatch(Batch& requests, KelLayoutOutputs& out) {
    if (requests.size() == 0) return;
    clearRedo();

    // Repeated edits of the same entries are one step: the newest group goes only when every
    // pair merges, so that no earlier change is lost to undo.
    if (!m_undoHistory.empty() && requests.size() == m_undoHistory.back().size()) {
        const KelChangeGroup& newest = m_undoHistory.back();
        // The group size compared above counts upkeep records too. If editing one entry also
        // changed a frame's lead, the group holds two records, so a second edit of that entry
        // alone, one request, starts a step of its own.
        bool merged = true;
        for (std::size_t i = 0; i < requests.size() && merged; ++i) {
            const KelChangeRequest& r = requests.request(i);
            const KelLayoutChange& c = newest[i];
            // Pairs merge by position: both must be Changed, name the same entry and leave its
            // channel as it was before the newest group. A move to another channel therefore
            // remains a separate undo step.
            merged = r.kind == KelChangeKind::Changed && c.kind == KelChangeKind::Changed &&
                     (r.entry.id == c.id || r.newValues.id == c.id) &&
                     r.entry.channel == r.newValues.channel && r.newValues.channel == c.before.channel;
        }
        if (merged) {
            // The requests hold their entries as the newest group left them (the live entries
            // already carry this edit's renames).
            for (std::size_t i = 0; i < requests.size(); ++i) {
                // The request takes over the older starting state. Renaming A to B and then B to C
                // leaves one record from A to C, and a single undo returns to A.
                if (newest[i].whole)
                    requests.request(i).entry = newest[i].whole->first;
                else
                    putRecorded(newest[i], Side::Before, requests.request(i).entry);
            }
            // The group can go only after the loop, as newest refers to it.
            m_undoHistory.pop_back();
        }
    }

    KelChangeGroup group;
    group.reserve(requests.size());
    bool framesTouched = false;
    auto hint = m_pool.end();
    {
        // The scope must close before the group is moved into the history, or m_recording would
        // still point at it and later upkeep would be written there.
        Scoped<KelChangeGroup*> recording(m_recording, &group);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            KelChangeRequest& r = requests.request(i);
            // The position is taken before the request is applied, because applying it may append
            // upkeep records. put inserts the request's own record ahead of those: removing a
            // frame gives the removal, then the lead change. Undo walks backwards, so it restores
            // the lead first and the frame after it.
            std::size_t at = group.size();
            const auto put = [&](KelLayoutChange&& change) {
                group.insert(group.begin() + static_cast<std::ptrdiff_t>(at), std::move(change));
                ++at;
            };
            KelResourceInfo* live = requests.entry(i);
            if (!live || live->id != r.entry.id) {
                const auto pooled = findFrom(m_pool, hint, r.entry.id);
                live = pooled == m_pool.end() ? nullptr : pooled->second.get();
            }
            switch (r.kind) {
                case KelChangeKind::AddedToPool:
                    // The entry is either in the pool already, as after insertResources, where
                    // restoreRemovedEntry does nothing and the addition is just recorded, or it
                    // waits in the removed store and is moved back.
                    if (!live && !m_removedStore.contains(r.entry.id)) continue;
                    restoreRemovedEntry(r.entry, out);
                    put(record(KelChangeKind::AddedToPool, r.entry, r.entry));
                    break;
                case KelChangeKind::RemovedFromPool: {
                    if (!live) continue;
                    const KelResourceCopy now = KelResourceCopy::of(*live);
                    if (live->placed) {
                        // Removing a placed entry gives two records, off the layout and then out
                        // of the pool. Undone in reverse, they bring the entry back to the pool
                        // before it is put on its track, which needs it there.
                        KelResourceCopy unplaced = now;
                        unplaced.placed = false;
                        put(record(KelChangeKind::RemovedFromLayout, now, unplaced));
                    }
                    // Erasing a map element invalidates the iterators to it, so the next lookup
                    // must not start from this one.
                    hint = m_pool.end();  // the entry leaves the pool
                    removeEntryFromPool(now, out);
                    put(record(KelChangeKind::RemovedFromPool, now, now));
                    break;
                }
                case KelChangeKind::AddedToLayout: {
                    // Entries that are gone, already placed or without a track to go to are
                    // skipped and leave no record, so undo has nothing to reverse for them.
                    if (!live || live->placed || !trackOf(trackKeyOf(r.entry))) continue;
                    // The record keeps the place before, from the entry as it still is.
                    KelLayoutChange change = record(KelChangeKind::AddedToLayout, r.entry, *live);
                    KelResourceCopy& placed = r.entry;
                    placed.placed = true;
                    placed.data = live->data.get();
                    // For both layout kinds the before side is the placed state and the after side
                    // the state off the track. That is why applyChange can reverse such a record
                    // by switching its kind, without exchanging the sides.
                    change.before.placed = true;
                    // The whole copy was made before placed and data were set on the request, so
                    // its placed side is taken again.
                    if (change.whole) change.whole->first = placed;
                    restoreEntry(placed, out, live);
                    put(std::move(change));
                    break;
                }
                case KelChangeKind::RemovedFromLayout: {
                    if (!live || !live->placed) continue;
                    KelLayoutChange change = record(KelChangeKind::RemovedFromLayout, *live, *live);
                    change.after.placed = false;
                    if (change.whole) change.whole->second.placed = false;
                    // In a batch of several removals the leads are left to the single refresh
                    // after the loop, instead of being worked out again after each frame.
                    removeEntryFromLayout(r.entry, requests.size() <= 1, out, live);
                    put(std::move(change));
                    break;
                }
                case KelChangeKind::Changed:
                    if (!live) continue;
                    // Both states come from the request, not from the live entry, which may
                    // already carry the edit. Recording first also puts upkeep from the next call
                    // behind this record.
                    put(record(KelChangeKind::Changed, r.entry, r.newValues));
                    applyChangedEntry(r.newValues, r.entry, true, out);
                    break;
            }
            // The refresh after the loop still runs inside the recording scope, so the lead
            // changes join this group and are undone with it.
            if (r.entry.type == kFrame) framesTouched = true;
        }
        // Leads follow the frames however a batch changed them.
        if (framesTouched) refreshFrameLeads(out.changed, false);
    }
    // An empty group is not stored, since it would make an undo that does nothing. With
    // m_suspendUndo set, the edits stand but cannot be undone.
    if (!m_suspendUndo && !group.empty()) m_undoHistory.push_back(std::move(group));
    afterEdit();
}

// Reverses or repeats one record. The pool and layout kinds do the opposite of what the record
// says and then flip it, so the same record serves undo, redo and undo again, and the undo flag is
// not consulted. A Changed record keeps its kind, and the flag picks the side to go to.
void KelLayout::applyChange(KelLayoutChange& change, bool undo, KelLayoutOutputs& out) {
    KelResourceCopy id;
    id.id = change.id;
    switch (change.kind) {
        case KelChangeKind::AddedToPool:
            removeEntryFromPool(id, out);
            change.kind = KelChangeKind::RemovedFromPool;
            break;
        case KelChangeKind::RemovedFromPool:
            restoreRemovedEntry(id, out);
            change.kind = KelChangeKind::AddedToPool;
            break;
        case KelChangeKind::AddedToLayout:
            removeEntryFromLayout(id, true, out);
            // The fields the entry had before it was placed.
            if (KelResourceInfo* live = liveEntry(change.id)) entryOf(change, Side::After).writeTo(*live);
            change.kind = KelChangeKind::RemovedFromLayout;
            break;
        case KelChangeKind::RemovedFromLayout:
            restoreEntry(entryOf(change, Side::Before), out);
            change.kind = KelChangeKind::AddedToLayout;
            break;
        case KelChangeKind::Changed: {
            KelResourceCopy current = entryOf(change, undo ? Side::After : Side::Before);
            const KelResourceCopy next = entryOf(change, undo ? Side::Before : Side::After);
            KelResourceInfo* live = liveEntry(current.id);
            if (!live) break;
            // Whether the entry is placed is read from the live entry, because the recorded state
            // may differ, and applyChangedEntry uses it to count the tracks in use.
            current.placed = live->placed;
            // The placement is taken away while the live entry still has its old place;
            // applyChangedEntry then writes the new one and places the entry again.
            if (live->placed) removePlacement(*live);
            applyChangedEntry(next, current, false, out);
            break;
        }
    }
}

// Takes back up to n groups and stops quietly when the history runs out. Each group moves to the
// redo history with its records already flipped.
void KelLayout::undo(int n, KelLayoutOutputs& out) {
    for (int i = 0; i < n && !m_undoHistory.empty(); ++i) {
        KelChangeGroup group = std::move(m_undoHistory.back());
        m_undoHistory.pop_back();
        {
            Scoped<bool> replaying(m_replaying, true);
            // Later records may build on earlier ones, so the group is taken back from its end;
            // redo runs it forwards.
            for (auto it = group.rbegin(); it != group.rend(); ++it) {
                applyChange(*it, true, out);
                // A kind of RemovedFromPool after the call means the record was an addition that
                // has just been taken back. The entry now waits in the removed store for a redo,
                // so its id is listed once for clearRedo to discard.
                if (it->kind == KelChangeKind::RemovedFromPool &&
                    std::find(m_redoOnlyIds.begin(), m_redoOnlyIds.end(), it->id) == m_redoOnlyIds.end())
                    m_redoOnlyIds.push_back(it->id);
            }
        }
        m_redoHistory.push_back(std::move(group));
    }
    afterEdit();
}

void KelLayout::redo(int n, KelLayoutOutputs& out) {
    for (int i = 0; i < n && !m_redoHistory.empty(); ++i) {
        KelChangeGroup group = std::move(m_redoHistory.back());
        m_redoHistory.pop_back();
        {
            Scoped<bool> replaying(m_replaying, true);
            for (KelLayoutChange& change : group) applyChange(change, false, out);
        }
        m_undoHistory.push_back(std::move(group));
    }
    afterEdit();
}

// Takes back every group above the given depth for good: nothing goes to the redo history and the
// outputs are dropped, so the caller is not told which entries changed.
void KelLayout::undoSince(std::size_t undoDepth) {
    KelLayoutOutputs ignored;
    while (m_undoHistory.size() > undoDepth) {
        KelChangeGroup group = std::move(m_undoHistory.back());
        m_undoHistory.pop_back();
        Scoped<bool> replaying(m_replaying, true);
        for (auto it = group.rbegin(); it != group.rend(); ++it) {
            applyChange(*it, true, ignored);
            // An entry added since then has no redo that could bring it back, so it is destroyed
            // here instead of being kept in the store.
            if (it->kind == KelChangeKind::RemovedFromPool) m_removedStore.erase(it->id);
        }
    }
    afterEdit();
}

void KelLayout::clearUndo() {
    m_undoHistory.clear();
}

// Forgets the undone steps and destroys the entries held for them alone. Entries removed by an
// edit that can still be undone stay in the store. While m_holdRedo is set nothing is cleared.
void KelLayout::clearRedo() {
    if (m_holdRedo) return;
    m_redoHistory.clear();
    for (const std::uint32_t id : m_redoOnlyIds) m_removedStore.erase(id);
    m_redoOnlyIds.clear();
}

void KelLayout::clearHistory() {
    clearUndo();
    clearRedo();
}

// Moves an entry from the removed store back to the pool, using just the id of the argument. It
// comes back unplaced, as removeEntryFromPool left it. An id already in the pool, or in neither,
// changes nothing.
void KelLayout::restoreRemovedEntry(const KelResourceCopy& entry, KelLayoutOutputs& out) {
    if (m_pool.contains(entry.id)) return;
    const auto stored = m_removedStore.find(entry.id);
    if (stored == m_removedStore.end()) return;
    m_pool.emplace(entry.id, std::move(stored->second));
    m_removedStore.erase(stored);
    // Back in the pool, it is no longer the redo history's alone.
    std::erase(m_redoOnlyIds, entry.id);
    out.addedToPool.push_back(entry.id);
}

void KelLayout::takeOffTrack(KelResourceInfo& live, KelLayoutOutputs& out) {
    if (!live.placed) return;
    lowerUse(trackKeyOf(live), out);
    removePlacement(live);
}

void KelLayout::removeEntryFromPool(const KelResourceCopy& entry, KelLayoutOutputs& out) {
    const auto pooled = m_pool.find(entry.id);
    if (pooled == m_pool.end()) return;
    KelResourceInfo& live = *pooled->second;
    // Noted before the entry is taken off its track. The tempo list is not rebuilt here but in
    // afterEdit, once for the whole edit.
    if (live.placed && live.type == kHistoryMidi) m_midiTouched = true;
    takeOffTrack(live, out);
    live.placed = false;
    // The object is moved to the store, not destroyed, so undo brings back the same entry with its
    // data, and the reference above stays good after the pool slot is erased.
    m_removedStore.emplace(entry.id, std::move(pooled->second));
    m_pool.erase(pooled);
    out.removedFromPool.push_back(entry.id);
}

// Puts a pool entry on the track the given copy names, with the fields of that copy. The caller
// may pass the live entry to save the lookup; an id that is not in the pool does nothing.
void KelLayout::restoreEntry(const KelResourceCopy& entry, KelLayoutOutputs& out, KelResourceInfo* pooled) {
    if (!pooled) {
        const auto it = m_pool.find(entry.id);
        if (it == m_pool.end()) return;
        pooled = it->second.get();
    }
    KelResourceInfo& live = *pooled;
    takeOffTrack(live, out);  // never placed twice
    // The new track is counted from the copy, as the live entry still has its old place until
    // writeTo; takeOffTrack has counted down the old one.
    raiseUse(trackKeyOf(entry), out);
    entry.writeTo(live);
    live.placed = true;
    addPlacement(live);
    out.placed.push_back(entry.id);
    if (live.type == kFrame) refreshFrameLeads(out.changed, false);
    if (live.type == kHistoryMidi) {
        m_midiTouched = true;
        // Rebuilt at once and not left to afterEdit, because aligning the waves reads the tempo
        // map straight away.
        rebuildTempoList();
        alignWavesToTick(out.changed, false);
    }
}

// Takes an entry off its track but keeps it in the pool. A caller that passes refresh as false
// must bring the frame leads up to date itself.
void KelLayout::removeEntryFromLayout(const KelResourceCopy& entry, bool refresh, KelLayoutOutputs& out,
                                      KelResourceInfo* live) {
    if (!live) live = liveEntry(entry.id);
    if (!live || !live->placed) return;
    removePlacement(*live);
    out.removedFromLayout.push_back(entry.id);
    if (refresh && live->type == kFrame) refreshFrameLeads(out.changed, false);
    lowerUse(trackKeyOf(*live), out);
    if (live->type == kHistoryMidi) {
        m_midiTouched = true;
        rebuildTempoList();
        alignWavesToTick(out.changed, false);
    }
}

// Writes new values to the live entry. With noPlace the caller has already done the placing;
// without it, as in undo and redo, the old placement must be gone before the call, and the track
// counts and the new placement are done here.
void KelLayout::applyChangedEntry(const KelResourceCopy& next, const KelResourceCopy& current, bool noPlace,
                                  KelLayoutOutputs& out) {
    KelResourceInfo* live = liveEntry(current.id);
    if (!live) return;
    // An edit the caller performed has counted its tracks already.
    if (!noPlace) {
        const KelTrackKey from = trackKeyOf(current);
        const KelTrackKey to = trackKeyOf(next);
        // Moving a placed entry from channel 1 to channel 2 counts track 1 down and track 2 up.
        // Moving it along the same track leaves the keys equal and the counts alone.
        const bool moved = !(from == to);
        if (current.placed && (!next.placed || moved)) lowerUse(from, out);
        if (next.placed && (!current.placed || moved)) raiseUse(to, out);
    }
    const std::uint32_t leadBefore = live->lead;
    next.writeTo(*live);
    if (!noPlace && live->placed)
        addPlacement(*live);
    else if (live->lead != leadBefore)
        leadChanged(*live);
    out.changed.push_back(live->id);
    if (live->type == kFrame || current.type == kFrame) refreshFrameLeads(out.changed, false);
    if (live->type == kHistoryMidi) m_midiTouched = true;
}

// Gives the first frame on the track its decode time as lead and all later frames 0. With a decode
// time of 500 and a start of 300, the lead is 500, or 300 when clipping is on. Missing data or a
// negative time counts as 0. During undo and redo it does nothing, since the lead changes are
// replayed from their own records.
void KelLayout::refreshFrameLeads(std::vector<std::uint32_t>& changed, bool clip) {
    if (m_replaying) return;
    // Clipping stays on for later calls that pass false, until updateFrameLead turns it off.
    if (clip) m_clipFirstFrameLead = true;
    const KelLayoutTrack* frames = trackOf({kFrame, 0, {}});
    if (!frames || frames->empty()) return;
    bool first = true;
    for (const auto& [start, entry] : *frames) {
        std::uint32_t lead = 0;
        if (first) {
            const int decode = entry->data ? entry->data->getDecodeTimeMs() : 0;
            lead = decode > 0 ? static_cast<std::uint32_t>(decode) : 0;
            if (m_clipFirstFrameLead) lead = std::min(lead, entry->start);
            first = false;
        }
        // Leads that are already right leave no record, so calling this several times in one edit
        // adds nothing to the undo step.
        if (entry->lead == lead) continue;
        const KelResourceCopy before = KelResourceCopy::of(*entry);
        entry->lead = lead;
        leadChanged(*entry);
        noteUpkeep(before, *entry);
        changed.push_back(entry->id);
    }
}

// Sets the lead of a frame copy by comparing it with the frames on the track; the live entries
// stay as they are. A frame that starts at or after the first one gets 0.
std::uint32_t KelLayout::updateFrameLead(KelResourceCopy& entry, std::vector<std::uint32_t>& changed) {
    if (entry.type != kFrame) return 0;
    const int decodeMs = entry.data ? entry.data->getDecodeTimeMs() : 0;
    const std::uint32_t decode = decodeMs > 0 ? static_cast<std::uint32_t>(decodeMs) : 0;
    const KelLayoutTrack* frames = trackOf({kFrame, 0, {}});
    if (!frames || frames->empty()) {
        entry.lead = decode;
        // With no frame placed yet, the result tells how far the lead reaches back before time 0:
        // a decode time of 500 and a start of 300 return 200, a start of 500 returns 0.
        return decode > entry.start ? decode - entry.start : 0;
    }
    const KelResourceInfo& first = *frames->begin()->second;
    if (entry.start >= first.start) {
        entry.lead = 0;
    } else if (std::uint64_t{entry.length} + entry.lead < first.start) {
        entry.lead = decode;
        if (m_clipFirstFrameLead && m_suspendUndo) {
            if (entry.lead <= entry.start)
                m_clipFirstFrameLead = false;
            else
                entry.lead = entry.start;
        }
        // The frame that was first gives up its lead when this one is placed.
        changed.push_back(first.id);
    }
    return 0;
}

// Moves waves that start before the first tick has passed, then those the move runs into. With a
// tick of 12, a wave at 0 with length 1000 goes to 12 and ends at 1012; the next in the pool, at
// 1000, goes to 1012 snapped up. A tick of 0 moves nothing.
void KelLayout::alignWavesToTick(std::vector<std::uint32_t>& changed, bool warn) {
    if (m_replaying) return;
    const int tickMs = m_tempoMap.msPerTickAt(0);
    const std::uint32_t tick = tickMs > 0 ? static_cast<std::uint32_t>(tickMs) : 0;
    bool moved = false;
    std::uint32_t lastEnd = 0;
    bool warned = false;
    for (auto& [id, entry] : m_pool) {
        if (entry->type != kWave || !entry->placed) continue;
        std::uint32_t start;
        if (entry->start < tick) {
            start = tick;
            if (warn && !warned && m_reporter) {
                m_reporter->notify(msg::kAudioOffsetByTick, modelText(msg::kAudioOffsetByTick));
                warned = true;
            }
        } else if (!moved || entry->start >= lastEnd) {
            // The first placed wave that needs no move ends the walk, so waves behind it keep
            // their places.
            break;
        } else {
            start = m_tempoMap.snap(lastEnd, SnapMode::Up);
        }
        // Start and end must both stay below kNone. The sum is made in 64 bits, because in 32 it
        // could wrap round and pass the test.
        if (start == CTrackChanges_MsPerTick::kNone ||
            std::uint64_t{start} + entry->length >= CTrackChanges_MsPerTick::kNone)
            break;
        const KelResourceCopy before = KelResourceCopy::of(*entry);
        // The old place is needed to find the placement, so it is removed with the copy before
        // start and end change, and added again afterwards.
        removePlacement(before);
        entry->start = start;
        entry->end = start + entry->length;
        entry->placed = true;
        addPlacement(*entry);
        noteUpkeep(before, *entry);
        changed.push_back(id);
        moved = true;
        lastEnd = entry->end;
    }
}

// Names the frames linked to an animation after it, counting from 1: frame number 0 of "Walk"
// becomes "Walk Frame#1". An entry whose data is not animation frame data is named as number 0.
void KelLayout::renameFrames(std::uint32_t animationId, std::vector<std::uint32_t>& changed) {
    const auto animation = m_pool.find(animationId);
    if (animation == m_pool.end()) return;
    for (auto& [id, entry] : m_pool) {
        if (entry->type != kFrame || entry->linkedId != animationId) continue;
        const auto* frame = dynamic_cast<const KelDataAnimationFrame*>(entry->data.get());
        const std::string name = animation->second->name + " Frame#" +
                                 std::to_string((frame ? std::int64_t{frame->number} : 0) + 1);
        if (entry->name == name) continue;
        const KelResourceCopy before = KelResourceCopy::of(*entry);
        entry->name = name;
        noteUpkeep(before, *entry);
        changed.push_back(id);
    }
}

// The makers put their entries in the pool and append the ids; ids that were in the list before
// the call are passed over. The batch then finds the entries in the pool and just records them,
// which makes the insertion one undo step.
void KelLayout::insertResources(const KelPlacementRecord& request, std::vector<std::uint32_t>& ids,
                                KelLayoutOutputs& out) {
    const std::size_t first = ids.size();
    m_registry.insertThroughMakers(m_pool, request, *m_settings, ids, m_contentVersion);
    std::vector<KelChangeRequest> requests;
    for (std::size_t i = first; i < ids.size(); ++i) {
        const auto entry = m_pool.find(ids[i]);
        if (entry == m_pool.end()) continue;
        requests.push_back({KelResourceCopy::of(*entry->second), {}, KelChangeKind::AddedToPool});
        out.addedToPool.push_back(ids[i]);
    }
    applyChanges(std::move(requests), out);
}

// Unknown ids are dropped here. An id given twice makes two requests, and applyBatch skips the
// second because the entry has left the pool by then.
void KelLayout::removeResourcesFromPool(const std::vector<std::uint32_t>& ids, KelLayoutOutputs& out) {
    std::vector<KelChangeRequest> requests;
    requests.reserve(ids.size());
    auto hint = m_pool.end();
    for (const std::uint32_t id : ids)
        if (const auto entry = findFrom(m_pool, hint, id); entry != m_pool.end())
            requests.push_back({KelResourceCopy::of(*entry->second), {}, KelChangeKind::RemovedFromPool});
    applyChanges(std::move(requests), out);
}

// The id and type are enough: applyBatch records the removal from the live entry, and reads the
// type of the request to decide whether the frame leads need a refresh.
KelChangeRequest KelLayout::layoutRemoval(const KelResourceInfo& entry) {
    KelChangeRequest request;
    request.kind = KelChangeKind::RemovedFromLayout;
    request.entry.id = entry.id;
    request.entry.type = entry.type;
    return request;
}

void KelLayout::removeResourcesFromLayout(const std::vector<std::uint32_t>& ids, KelLayoutOutputs& out) {
    std::vector<KelChangeRequest> requests;
    requests.reserve(ids.size());
    auto hint = m_pool.end();
    for (const std::uint32_t id : ids)
        if (const auto entry = findFrom(m_pool, hint, id); entry != m_pool.end() && entry->second->placed)
            requests.push_back(layoutRemoval(*entry->second));
    applyChanges(std::move(requests), out);
}

}  // namespace kel::forge
