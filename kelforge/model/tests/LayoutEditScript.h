/*
 * Drives one KelLayout through edits chosen by number and judges it against its own snapshots. A
 * step() that edits takes a state, calls edit() and reads from the undo history whether the edit
 * was refused, merged into the newest group or recorded anew. m_actions ties each recorded action
 * to the state before it and its number of undo groups, so undoSome() and finish() know what an
 * undo must bring back. After each step invariants() checks the layout's parts against each other.
 * One object serves one run(), as finish() uses up m_actions and then refills the undo history.
 */
#pragma once
// Random edit sequences on a layout, for the property test and the fuzzer: inserts,
// removals, placements, group placements, moves, resizes, renames, channel changes,
// undo and redo, with the layout's invariants checked after every step and every
// action undone and redone at the end. Numbers come from a caller's source.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "LayoutEntries.h"
#include "kelforge/KelLayout.h"
#include "kelforge/ModelError.h"

namespace kel::forge::test {

// How the layout records its history: the changed fields, or whole entries (the plain form).
enum class Records { Compact, Whole };

class LayoutEditScript {
public:
    // A number below bound (bound > 0).
    using Source = std::function<std::uint32_t(std::uint32_t bound)>;

    // The one animation entry is made here and the history cleared, so no undo can take it away.
    // m_original is read only after that, as it is the state a full undo must reach.
    explicit LayoutEditScript(Source next, Records records = Records::Compact) : m_next(std::move(next)) {
        m_settings.majorVersion = pick(2) ? 5 : 3;
        m_layout = std::make_unique<KelLayout>(m_settings, kWorkspaceVersion, m_registry);
        m_layout->recordWholeEntries(records == Records::Whole);
        m_animation = insert(7, 1000);
        if (m_animation) {
            auto& data = static_cast<KelDataAnimation&>(*m_layout->findPoolEntry(m_animation).data);
            data.decodeTimeMs = static_cast<std::int32_t>(pick(3) * 100);
        }
        m_layout->clearHistory();
        m_original = State::of(*m_layout);
        m_redoTarget = m_original;
    }

    // Runs up to steps edits; returns the first broken rule, or an empty text.
    std::string run(int steps, const std::function<bool()>& more = {}) {
        // A false from more() ends the edits but not the checks: finish() still runs. A broken
        // rule returns at once and skips finish().
        for (int i = 0; i < steps && (!more || more()); ++i) {
            m_step = i;
            std::string failure = step();
            if (failure.empty()) failure = invariants();
            if (!failure.empty()) return "step " + std::to_string(i) + ": " + failure;
            m_trail.push_back(State::of(*m_layout));
        }
        return finish();
    }

    // The layout after every step, after undoing everything and after redoing everything.
    const std::vector<LayoutState>& trail() const { return m_trail; }

private:
    using State = LayoutState;

    // Here groups counts the undo steps left until before must be reached. An action that recorded
    // two groups is compared only when the second undo brings groups to 0.
    struct Action {
        State before;
        std::size_t groups;
    };

    using Signature =
        std::vector<std::tuple<int, std::uint32_t, std::uint32_t, std::uint32_t, int, std::string,
                               std::uint32_t, std::uint32_t, int, std::string, std::uint32_t>>;

    // Copies a group into plain values that can be compared after the layout has changed the group
    // itself. A group that absorbs a later edit keeps its place in the history but gets another
    // signature, which is how step() notices a merge.
    static Signature signatureOf(const KelChangeGroup& group) {
        Signature s;
        for (const auto& c : group)
            s.emplace_back(static_cast<int>(c.kind), c.id, c.before.start, c.before.end, c.before.channel,
                           c.renamed ? c.renamed->before : "", c.after.start, c.after.end, c.after.channel,
                           c.renamed ? c.renamed->after : "", c.after.lead);
        return s;
    }

    std::uint32_t pick(std::uint32_t bound) { return m_next(bound); }

    std::uint32_t insert(int type, std::uint32_t length, int channel = 0) {
        // Only a frame is linked to the animation; other types pass 0. The result is the last id
        // the layout reports, or 0 when it made no entry.
        const KelPlacementRecord record =
            storedEntry(type, channel, length, type == 8 ? m_animation : 0, dataOf(type));
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        m_layout->insertResources(record, ids, out);
        if (ids.empty()) return 0;
        KelResourceInfo& entry = m_layout->findPoolEntry(ids.back());
        if (type == 8 && m_animation && m_layout->getResourcePool().contains(m_animation))
            entry.data->setParent(
                static_cast<KelDataAnimation*>(m_layout->findPoolEntry(m_animation).data.get()));
        return ids.back();
    }

    // Songs of one of four tempos, pictures of one of two decoding times.
    std::unique_ptr<KelData> dataOf(int type) {
        static const std::pair<int, int> kTimings[] = {{48, 125}, {96, 120}, {48, 60}, {60, 100}};
        if (type == 0) {
            const auto [timebase, tempo] = kTimings[pick(4)];
            return timedSong(timebase, tempo);
        }
        auto data = dataOfType(type);
        if (type == 1) static_cast<KelDataPicture&>(*data).majorVersion = pick(2) ? 5 : 0;  // 200 or 360 ms
        return data;
    }

    // A negative type means all types. The animation is left out, so removals, placements and
    // moves cannot pick it; only the rename in edit() adds it back.
    std::vector<std::uint32_t> ids(bool placed, int type = -1) const {
        std::vector<std::uint32_t> out;
        for (const auto& [id, e] : m_layout->getResourcePool())
            if (e->placed == placed && id != m_animation && (type < 0 || e->type == type)) out.push_back(id);
        return out;
    }

    std::uint32_t any(const std::vector<std::uint32_t>& from) {
        return from.empty() ? 0 : from[pick(static_cast<std::uint32_t>(from.size()))];
    }

    // Mostly on the default grid, as the views drop entries; now and then between ticks.
    std::uint32_t time() { return pick(300) * 10 + (pick(4) == 0 ? pick(10) : 0); }

    // One edit or one undo; refused edits must leave everything as it was.
    std::string step() {
        // Of 100 values, 82 edit, 10 undo up to three groups and 8 undo and redo. The undo paths
        // do their own comparing and leave m_redoTarget alone, since they only move along the
        // history.
        const std::uint32_t what = pick(100);
        if (what >= 82) return what >= 92 ? undoThenRedo() : undoSome();

        const State before = State::of(*m_layout);
        const std::size_t depth = m_layout->undoHistory().size();
        const Signature newest = depth ? signatureOf(m_layout->undoHistory().back()) : Signature{};
        const std::vector<std::uint32_t> redoOnly = m_layout->redoOnlyIds();
        const std::size_t redoDepth = m_layout->redoHistory().size();
        std::set<std::uint32_t> storeBefore;
        for (const auto& [id, e] : m_layout->removedStore()) storeBefore.insert(id);

        bool accepted = true;
        try {
            accepted = edit(what);
        } catch (const KelModelError& e) {
            // Only this message counts as a refusal. Another KelModelError fails the run, and
            // exceptions of other types pass through to the caller.
            if (e.messageId() != msg::kFrameWouldMove) return std::string("unexpected error ") + e.what();
            accepted = false;
        }

        const State after = State::of(*m_layout);
        // An edit can change the newest group and leave the depth alone, so that group is compared
        // by signature. With depth 4 and now 4, a different signature at index 3 means merged, the
        // same one means nothing was recorded. Testing now >= depth keeps the index inside the
        // history.
        const std::size_t now = m_layout->undoHistory().size();
        const bool merged =
            depth && now >= depth && signatureOf(m_layout->undoHistory()[depth - 1]) != newest;
        // A move that fails part of the way keeps, and records, what it did before.
        if (what >= 59 && (now != depth || merged)) accepted = true;
        // A refusal must leave the state, the undo history and the length of the redo history as
        // they were.
        if (!accepted) {
            if (!(after == before))
                return "refused edit " + std::to_string(what) + " changed " + after.differenceFrom(before);
            if (now != depth || merged) return "refused edit " + std::to_string(what) + " was recorded";
            if (m_layout->redoHistory().size() != redoDepth)
                return "refused edit " + std::to_string(what) + " cleared the redo history";
            return "";
        }
        // A merge keeps the older action's before, because undoing the merged group goes back past
        // both edits; with an unchanged depth it adds 0 groups. An edit that goes from depth 4 to
        // 6 starts an action with 2. An accepted edit without a record passes only if the state is
        // equal.
        if (merged && !m_actions.empty())
            m_actions.back().groups += now - depth;
        else if (now > depth)
            m_actions.push_back({before, now - depth});
        else if (!(after == before))
            return "edit " + std::to_string(what) + " changed " + after.differenceFrom(before) +
                   " without recording it";

        // With nothing left to redo, the present state is the furthest that redo can reach. While
        // groups still wait there, m_redoTarget stays at the later state they lead to.
        if (m_layout->redoHistory().empty()) {
            m_redoTarget = after;
            // Clearing the redo history deletes exactly the entries only it could bring back.
            for (const std::uint32_t id : redoOnly)
                if (m_layout->removedStore().contains(id)) return "a redo-only entry survived";
            for (const auto& [id, e] : m_layout->removedStore())
                if (!storeBefore.contains(id) && !before.entries.contains(id))
                    return "the store gained a stranger";
            for (const std::uint32_t id : storeBefore)
                if (!m_layout->removedStore().contains(id) &&
                    std::find(redoOnly.begin(), redoOnly.end(), id) == redoOnly.end())
                    return "an entry the undo history needs was deleted";
        }
        return "";
    }

    // Each range of what is one kind of edit, tested in rising order, so a range starts where the
    // one above ends: 22 to 26 removes from the pool. False means that nothing suited the edit or
    // that the layout refused it.
    bool edit(std::uint32_t what) {
        KelLayoutOutputs out;
        using R = KelPlacementRecord;
        if (what < 22) {
            // Repeats are weights: 4 of the 17 values make a frame. A song is drawn once in 17 and
            // kept only when pick(3) gives 0, so about 1 insert in 51 is a song.
            static const int kTypes[] = {0, 1, 1, 2, 2, 2, 3, 3, 4, 5, 6, 8, 8, 8, 8, 9, 9};
            int type = kTypes[pick(sizeof kTypes / sizeof kTypes[0])];
            if (type == 0 && pick(3)) type = 3;  // songs are rarer
            const std::uint32_t length = type == 8 ? m_layout->minFrameTime() + pick(300)
                                                   : (type == 4 ? 1 + pick(200) : 20 + pick(600));
            return insert(type, length, type == 2 ? static_cast<int>(pick(4)) : 0) != 0;
        }
        if (what < 27) {
            std::vector<std::uint32_t> all = ids(true);
            const std::vector<std::uint32_t> unplaced = ids(false);
            all.insert(all.end(), unplaced.begin(), unplaced.end());
            if (all.empty()) return false;
            std::vector<std::uint32_t> chosen{any(all)};
            // The second draw can hit the same id, so some requests name an entry twice.
            if (pick(3) == 0) chosen.push_back(any(all));
            m_layout->removeResourcesFromPool(chosen, out);
            return true;
        }
        if (what < 33) {
            const std::vector<std::uint32_t> placed = ids(true);
            if (placed.empty()) return false;
            std::vector<std::uint32_t> chosen{any(placed)};
            if (pick(2)) chosen.push_back(any(placed));
            m_layout->removeResourcesFromLayout(chosen, out);
            return true;
        }
        if (what < 53) {
            const std::uint32_t id = any(ids(false));
            if (!id) return false;
            const KelResourceInfo& entry = m_layout->findPoolEntry(id);
            KelPlacementRecord record;
            record.flags = R::kIdSet | R::kStartSet | R::kLengthSet;
            record.id = id;
            record.start = time();
            record.length = entry.length;
            if (entry.type == 2) {
                record.flags |= R::kChannelSet;
                record.channel = static_cast<std::int32_t>(pick(4));
            }
            return m_layout->placeResource({record}, out, KeepGroup::No, 0);
        }
        if (what < 59) {
            std::vector<std::uint32_t> frames = ids(false, 8);
            if (frames.size() < 2) return false;
            std::vector<KelPlacementRecord> records;
            std::uint32_t start = time();
            const std::size_t count = std::min<std::size_t>(frames.size(), 2 + pick(2));
            for (std::size_t i = 0; i < count; ++i) {
                const KelResourceInfo& frame = m_layout->findPoolEntry(frames[i]);
                KelPlacementRecord record;
                record.flags = R::kIdSet | R::kStartSet | R::kLengthSet;
                record.id = frame.id;
                record.start = start;
                record.length = frame.length;
                records.push_back(record);
                // Leaves a gap of 0, 10 or 20, so the requested frames touch or stand apart but do
                // not overlap. A start of 500 and a length of 200 put the next frame at 700, 710
                // or 720.
                start += frame.length + pick(3) * 10;
            }
            return m_layout->placeResource(records, out, KeepGroup::Yes, 0);
        }
        // Moves and renames start at 59. step() uses the same number to accept a move that
        // returned false but was recorded, so the two must be kept alike.
        if (what < 74) {
            const std::uint32_t id = any(ids(true));
            if (!id) return false;
            const KelResourceInfo& entry = m_layout->findPoolEntry(id);
            KelPlacementRecord record;
            record.id = id;
            // The flags say what is asked: start and end for a move, end and length for a new end,
            // start and length for a new start, or the channel alone. The move has two of the five
            // cases.
            switch (pick(5)) {
                case 0:
                case 1:
                    record.flags = R::kIdSet | R::kStartSet | R::kEndSet;
                    record.start = time();
                    record.end = record.start + entry.length;
                    break;
                case 2:
                    record.flags = R::kIdSet | R::kEndSet | R::kLengthSet;
                    record.length = 10 + pick(500);
                    record.end = entry.start + record.length;
                    break;
                case 3:
                    record.flags = R::kIdSet | R::kStartSet | R::kLengthSet;
                    // The end stays and the start goes back by 0 to 99: an entry from 300 to 500
                    // with a draw of 40 becomes 260 to 500, length 240. An entry that starts at
                    // 100 or less keeps its start, so the unsigned subtraction cannot wrap.
                    record.start = entry.start > 100 ? entry.start - pick(100) : entry.start;
                    record.length = entry.end - record.start;
                    break;
                default:
                    record.flags = R::kIdSet | R::kChannelSet;
                    // Reaches 4, one above the channels that inserts and placements use, and the
                    // entry can be of any placed type.
                    record.channel = static_cast<std::int32_t>(pick(5));
                    break;
            }
            return moveResources({record}, out);
        }
        if (what < 78) {
            const std::vector<std::uint32_t> frames = ids(true, 8);
            if (frames.size() < 2) return false;
            const std::uint32_t shift = pick(400);
            const bool later = pick(2);
            std::vector<KelPlacementRecord> records;
            for (const std::uint32_t id : frames) {
                const KelResourceInfo& frame = m_layout->findPoolEntry(id);
                KelPlacementRecord record;
                record.flags = R::kIdSet | R::kStartSet | R::kEndSet;
                record.id = id;
                // Going earlier stops at 0 instead of wrapping. With a shift of 350, frames at 100
                // and 300 both ask for 0, so the layout also gets requests that put frames on one
                // spot.
                record.start = later ? frame.start + shift : (frame.start > shift ? frame.start - shift : 0);
                record.end = record.start + frame.length;
                records.push_back(record);
            }
            return moveResources(records, out);
        }
        std::vector<std::uint32_t> all = ids(true);
        const std::vector<std::uint32_t> unplaced = ids(false);
        all.insert(all.end(), unplaced.begin(), unplaced.end());
        // The animation can be renamed too, and with it the list is never empty.
        all.push_back(m_animation);
        KelPlacementRecord record;
        record.flags = R::kIdSet | R::kNameSet;
        record.id = any(all);
        record.name = "name " + std::to_string(pick(4));
        return moveResources({record}, out);
    }

    bool moveResources(const std::vector<KelPlacementRecord>& records, KelLayoutOutputs& out) {
        std::vector<std::uint32_t> changed;
        return m_layout->moveResources(records, changed, out, false);
    }

    std::string undoSome() {
        // Fewer are undone when the history runs out. The loop can stop inside an action; its
        // before is then compared when a later undo takes its last group.
        const std::uint32_t n = 1 + pick(3);
        KelLayoutOutputs out;
        for (std::uint32_t i = 0; i < n && !m_layout->undoHistory().empty(); ++i) {
            m_layout->undo(1, out);
            if (m_actions.empty()) return "an undo step without an action";
            if (--m_actions.back().groups == 0) {
                const State now = State::of(*m_layout);
                if (!(now == m_actions.back().before))
                    return "undo did not give back the state before the action: " +
                           now.differenceFrom(m_actions.back().before);
                m_actions.pop_back();
            }
        }
        return "";
    }

    std::string undoThenRedo() {
        const State before = State::of(*m_layout);
        // The cap makes redo(n) bring back exactly what undo(n) took, and not older groups waiting
        // in the redo history. With nothing to undo, n is 0. m_actions needs no change, because
        // the undo depth ends where it began.
        const int n = static_cast<int>(std::min<std::size_t>(1 + pick(3), m_layout->undoHistory().size()));
        KelLayoutOutputs out;
        m_layout->undo(n, out);
        m_layout->redo(n, out);
        const State now = State::of(*m_layout);
        if (!(now == before)) return "undo and redo did not come back: " + now.differenceFrom(before);
        return "";
    }

    std::string invariants() {
        const KelLayout& layout = *m_layout;
        const KelResourcePool& pool = layout.getResourcePool();
        // Counts how often each id stands on a track. A placed entry must stand once; an unplaced
        // one gets a 0 when it is looked up below.
        std::map<std::uint32_t, int> stands;
        for (const auto& [key, track] : layout.tracks()) {
            std::uint32_t nodes = 0;
            for (const auto& [start, e] : track) {
                const auto it = pool.find(e->id);
                if (it == pool.end() || it->second.get() != e)
                    return "a track holds an entry outside the pool";
                if (!e->placed || e->start != start || !(layout.trackKeyOf(*e) == key))
                    return "entry " + std::to_string(e->id) + " stands in the wrong place";
                ++stands[e->id];
                ++nodes;
            }
            const auto count = layout.trackUseCounts().find(key);
            if ((count == layout.trackUseCounts().end() ? 0 : count->second) != nodes)
                return "the use count of a track is wrong";
        }
        // Multisets, so an entry that stands twice in the visual track does not pass for one.
        std::multiset<std::uint32_t> visual, expectedVisual;
        for (const auto& [start, e] : layout.visualTrack()) {
            if (e->start != start) return "the visual track is out of step";
            visual.insert(e->id);
        }
        for (const auto& [id, e] : pool) {
            if (e->placed != (stands[id] == 1) || stands[id] > 1)
                return "entry " + std::to_string(id) + " stands " + std::to_string(stands[id]) + " times";
            if (e->placed && (e->type == 1 || e->type == 8)) expectedVisual.insert(id);
        }
        if (visual != expectedVisual) return "the visual track does not hold the placed pictures and frames";
        for (const auto& [key, count] : layout.trackUseCounts())
            if (!layout.tracks().contains(key)) return "a use count without a track";

        std::set<std::uint32_t> reachable(layout.redoOnlyIds().begin(), layout.redoOnlyIds().end());
        // Each entry in the store must be named by a group of either history or by redoOnlyIds();
        // otherwise no undo or redo could bring it back.
        for (const auto* history : {&layout.undoHistory(), &layout.redoHistory()})
            for (const auto& group : *history)
                for (const auto& change : group) reachable.insert(change.id);
        for (const auto& [id, e] : layout.removedStore()) {
            if (pool.contains(id)) return "entry " + std::to_string(id) + " is in the pool and the store";
            if (!reachable.contains(id)) return "entry " + std::to_string(id) + " is lost in the store";
        }

        const auto frames = layout.tracks().find({8, 0, {}});
        bool first = true;
        for (const auto& [start, e] : frames->second) {
            // Only the first frame of the track has a lead: the decoding time its data reports,
            // with a negative one taken as 0. With 200 ms the leads run 200, 0, 0.
            const int decode = e->data->getDecodeTimeMs();
            const std::uint32_t expected = first ? static_cast<std::uint32_t>(std::max(0, decode)) : 0;
            if (e->lead != expected) return "frame " + std::to_string(e->id) + " has the wrong lead";
            first = false;
        }

        // A copy, because layout is the same object as m_layout and the rebuild works on its map.
        // The rebuild must change nothing, as edits and undos have to keep the map up to date.
        const CTrackChanges_MsPerTick tempo = layout.tempoMap();
        m_layout->rebuildTempoList();
        if (!(tempo == layout.tempoMap())) return "the tempo map does not follow the first placed song";
        // The same through a plain look at every pool entry: this script's songs set their
        // one tempo at their start.
        CTrackChanges_MsPerTick expected(48, 125);
        for (const auto& [id, e] : pool) {
            if (e->type != 0 || !e->placed) continue;
            const auto* song = dynamic_cast<const KelDataVorsyn*>(e->data.get());
            for (const auto& event : song->tracks[0])
                if (event->getType() == kel::model::KelEvent::kTypeTiming) {
                    const auto& timing = static_cast<const kel::model::KelEventTiming&>(*event);
                    expected.add(e->start, timing.getTimebase(), timing.getTempo());
                }
            // Only the first placed song in the pool's order counts. With none placed, expected
            // keeps its starting 48 and 125.
            break;
        }
        if (!(expected == tempo)) return "the tempo map does not follow the song with the lowest id";
        return "";
    }

    std::string finish() {
        KelLayoutOutputs out;
        while (!m_layout->undoHistory().empty()) {
            m_layout->undo(1, out);
            if (m_actions.empty()) return "an undo step without an action";
            if (--m_actions.back().groups == 0) {
                const State now = State::of(*m_layout);
                if (!(now == m_actions.back().before))
                    return "full undo: " + now.differenceFrom(m_actions.back().before);
                m_actions.pop_back();
            }
        }
        // The groups in m_actions must add up to the depth of the undo history, so both have to
        // run out together.
        if (!m_actions.empty()) return "actions left after undoing every step";
        const State undone = State::of(*m_layout);
        m_trail.push_back(undone);
        if (!(undone == m_original)) return "undoing everything: " + undone.differenceFrom(m_original);
        // The redo history now also holds groups that earlier steps undid and no later edit
        // cleared. Redoing everything can thus go beyond the state of the last step, so the result
        // is compared with m_redoTarget instead.
        m_layout->redo(static_cast<int>(m_layout->redoHistory().size()), out);
        const State redone = State::of(*m_layout);
        m_trail.push_back(redone);
        if (!(redone == m_redoTarget)) return "redoing everything: " + redone.differenceFrom(m_redoTarget);
        return invariants();
    }

    Source m_next;
    KelWorkspaceSettings m_settings;
    KelMakerRegistry m_registry;
    std::unique_ptr<KelLayout> m_layout;
    // Id of the animation that frames link to; still 0 during its own insert.
    std::uint32_t m_animation = 0;
    State m_original;
    State m_redoTarget;
    // Oldest first, in the order of the undo history, so undoing works from the back.
    std::vector<Action> m_actions;
    std::vector<LayoutState> m_trail;
    int m_step = 0;
};

}  // namespace kel::forge::test
