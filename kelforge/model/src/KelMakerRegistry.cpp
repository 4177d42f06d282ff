/*
 * Keeps the makers that turn resources into model events and back, and picks which of them handle
 * a given event kind, layout type or placement record. The registry owns the makers in
 * registration order; its lookup tables hold plain pointers to the same objects. Export looks
 * makers up by layout type, import by event kind, and insertion asks them one after another. Pools
 * are also stored and loaded here, and loading moves the id counter past the ids it read.
 */
#include "kelforge/KelMakerRegistry.h"

#include <algorithm>
#include <set>

#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"

namespace kel::forge {

KelMakerRegistry::KelMakerRegistry(const MakerSetup& setup) {
    // The registry is still under construction here, so setup has to work on the reference it
    // gets: calling instance() from it would re-enter the initialization of the static.
    if (setup) setup(*this);
}

KelMakerRegistry& KelMakerRegistry::instance() {
    static KelMakerRegistry registry(registerResourceMakers);
    return registry;
}

KelResourceMaker& KelMakerRegistry::addMaker(std::unique_ptr<KelResourceMaker> maker,
                                             const std::vector<int>& kinds, const std::vector<int>& types,
                                             int group) {
    // Taken before the move, which leaves maker null. The pointer and the returned reference
    // outlive growth of m_makers, because that moves the owners and not the makers. A null maker
    // is not allowed.
    KelResourceMaker* raw = maker.get();
    m_makers.push_back(std::move(maker));
    for (const int kind : kinds) m_byKind.emplace(kind, raw);
    for (const int type : types) m_byType.emplace(type, raw);
    m_byGroup.emplace(group, raw);
    // Only marks the cached list as stale; the next allMakers() call rebuilds it in place. A loop
    // over that list must therefore not add makers and call allMakers() again.
    m_allBuilt = false;
    return *raw;
}

void KelMakerRegistry::makersForEventKind(int kind, std::vector<KelResourceMaker*>& out) const {
    const auto [first, last] = m_byKind.equal_range(kind);
    for (auto it = first; it != last; ++it) out.push_back(it->second);
}

void KelMakerRegistry::makersForLayoutType(int type, std::vector<KelResourceMaker*>& out) const {
    const auto [first, last] = m_byType.equal_range(type);
    for (auto it = first; it != last; ++it) out.push_back(it->second);
}

const std::vector<KelResourceMaker*>& KelMakerRegistry::allMakers() {
    if (!m_allBuilt) {
        m_all.clear();
        for (const auto& [group, maker] : m_byGroup) m_all.push_back(maker);
        m_allBuilt = true;
    }
    return m_all;
}

void KelMakerRegistry::resetMakers() {
    // Numbering restarts at 1, so this suits the start of a new pool, not one whose entries are
    // still in use.
    m_nextId = 1;
    for (KelResourceMaker* maker : allMakers()) maker->resetNameCounter();
}

void KelMakerRegistry::insertThroughMakers(KelResourcePool& pool, const KelPlacementRecord& record,
                                           KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds,
                                           std::uint32_t workspaceVersion) {
    // The record may carry a whole serialized entry. If its stored id is not in the pool, the
    // entry joins unplaced under a newly drawn id. If the id is present, the decoded entry is
    // dropped and the record goes to the makers below.
    if (record.flags & KelPlacementRecord::kPoolEntry) {
        BytePtr pos = record.data.data();
        auto entry = KelResourceInfo::construct(pos, pos + record.data.size(), workspaceVersion);
        if (!pool.contains(entry->id)) {
            entry->id = nextResourceId();
            entry->placed = false;
            const std::uint32_t id = entry->id;
            pool.emplace(id, std::move(entry));
            newIds.push_back(id);
            return;
        }
    }
    // The first maker to accept takes the record alone, so the order of allMakers() decides
    // between makers that would both accept it.
    for (KelResourceMaker* maker : allMakers()) {
        if (maker->accepts(record, settings)) {
            maker->insertResource(pool, record, settings, newIds);
            return;
        }
    }
    throw KelModelError(msg::kNoContent);
}

void KelMakerRegistry::makeAllEvents(kel::model::KelFile& kelFile, const KelRows& rows,
                                     const KelWorkspaceSettings& settings) {
    for (const auto& [key, row] : rows) {
        if (row.empty()) continue;
        std::vector<KelResourceMaker*> makers;
        makersForLayoutType(std::get<0>(key), makers);
        // Every maker registered for the layout type gets the same row, and a type without makers
        // adds no events.
        for (KelResourceMaker* maker : makers) maker->makeEvents(row, settings, kelFile);
    }
    kel::model::KelFile::requantizeDeltaTimes(kelFile.tracks);
}

void KelMakerRegistry::importKelEvents(KelResourcePool& pool, const kel::model::KelFile& kelFile,
                                       KelWorkspaceSettings& settings,
                                       std::map<int, std::uint32_t>& unmatchedKindCounts,
                                       ModelReporter* reporter) {
    // The in-place import moves events out of the tracks and overwrites times, so the caller's
    // file is protected by a copy.
    kel::model::KelFile copy(kelFile);
    importKelEventsInPlace(pool, copy, settings, unmatchedKindCounts, reporter);
}

void KelMakerRegistry::importKelEventsInPlace(KelResourcePool& pool, kel::model::KelFile& kelFile,
                                              KelWorkspaceSettings& settings,
                                              std::map<int, std::uint32_t>& unmatchedKindCounts,
                                              ModelReporter* reporter) {
    kel::model::KelEventTimes times;
    // Must come before the walk: times are indexed by the events' original positions, which shift
    // once taken events are removed.
    const std::uint32_t totalMs = kel::model::KelFile::eventTimesOf(kelFile.tracks, times);

    // Each maker's events, in registration order; an event goes to the last of its kind's
    // makers and copies of it to the others. The makers of a kind are looked up once. The
    // one walk sets the events' times and closes up the track behind the events taken.
    std::vector<kel::model::KelTrackList> received(m_makers.size());
    std::map<KelResourceMaker*, std::size_t> indexOf;
    for (std::size_t m = 0; m < m_makers.size(); ++m) indexOf.emplace(m_makers[m].get(), m);
    std::map<int, std::vector<std::size_t>> makersOfKind;
    int lastKind = 0;
    // Remembers the last lookup, so a run of events of one kind skips the map. The pointer stays
    // valid because inserting into a std::map does not move its other elements. Null marks the
    // first event, as 0 could be a real kind.
    const std::vector<std::size_t>* lastMakers = nullptr;
    for (std::size_t t = 0; t < kelFile.tracks.size(); ++t) {
        kel::model::KelTrack& track = kelFile.tracks[t];
        const std::vector<std::uint32_t>& trackTimes = times[t];
        // Next free slot for an event that stays. If events 0 and 2 of four have no maker, event 2
        // moves to slot 1 and the final resize to 2 cuts off the emptied rest.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < track.size(); ++i) {
            std::unique_ptr<kel::model::KelEvent>& event = track[i];
            event->setTime(trackTimes[i]);
            const int kind = event->getType();
            if (!lastMakers || kind != lastKind) {
                auto [found, added] = makersOfKind.try_emplace(kind);
                if (added) {
                    std::vector<KelResourceMaker*> makers;
                    makersForEventKind(kind, makers);
                    for (KelResourceMaker* maker : makers) found->second.push_back(indexOf.at(maker));
                }
                lastKind = kind;
                lastMakers = &found->second;
            }
            const std::vector<std::size_t>& makers = *lastMakers;
            if (makers.empty()) {
                if (reporter)
                    reporter->log(msg::kNoMakerForKind,
                                  formatModelText(msg::kNoMakerForKind, std::to_string(kind)));
                ++unmatchedKindCounts[kind];
                // What no maker takes stays in the model.
                if (kept != i) track[kept] = std::move(event);
                ++kept;
                continue;
            }
            for (std::size_t m = 0; m < makers.size(); ++m) {
                kel::model::KelTrackList& lists = received[makers[m]];
                // One list per track of the file, so index t means the same track for the maker. A
                // maker that receives nothing keeps an empty list and is not called.
                if (lists.empty()) lists.resize(kelFile.tracks.size());
                // A song takes nearly every event of its tracks: room for the rest of the track
                // saves growing the list step by step.
                if (lists[t].empty()) lists[t].reserve(track.size() - i);
                // With three makers, the first two get clones and the third the original. The move
                // has to come last, since event is null after it.
                lists[t].push_back(m + 1 < makers.size() ? event->clone() : std::move(event));
            }
        }
        track.resize(kept);
    }
    for (std::size_t m = 0; m < m_makers.size(); ++m)
        if (!received[m].empty())
            m_makers[m]->takeResources(pool, received[m], totalMs, settings, kelFile.chunks);

    // A picture stays until the next picture or frame starts unless it clears itself.
    std::set<std::uint32_t> visualStarts;
    for (const auto& [id, entry] : pool)
        if (entry->type == static_cast<int>(KelLayoutType::Image) ||
            entry->type == static_cast<int>(KelLayoutType::AnimationFrame))
            visualStarts.insert(entry->start);
    for (auto& [id, entry] : pool) {
        if (entry->type != static_cast<int>(KelLayoutType::Image)) continue;
        // An image whose data is not a KelDataPicture gives null here and is treated as one that
        // does not clear itself.
        const auto* picture = dynamic_cast<const KelDataPicture*>(entry->data.get());
        if (picture && picture->clearAtEnd) continue;
        // Strictly later starts only, so visuals starting together do not cut each other to zero
        // length. With starts 1000, 1000 and 3000, both pictures at 1000 end at 3000 with length
        // 2000. The last one keeps the end it had.
        const auto next = visualStarts.upper_bound(entry->start);
        if (next == visualStarts.end()) continue;
        entry->end = *next;
        entry->length = entry->end - entry->start;
    }
}

void KelMakerRegistry::writeResourcePool(KelFieldOut out, const KelResourcePool& pool,
                                         const std::function<void(Bytes&)>& afterEntry) {
    KelFieldIo::writeUint32(out, static_cast<std::uint32_t>(pool.size()));
    KelIdMap idMap;
    std::uint32_t stored = 1;
    // Ids are renumbered from 1 in pool order, for example 3, 7, 12 to 1, 2, 3. The map is
    // completed before the first entry is written, so that an entry can refer to one stored after
    // it. The pool keeps its own ids.
    for (const auto& [id, entry] : pool) idMap.emplace(id, stored++);
    for (const auto& [id, entry] : pool) {
        entry->writeContents(out, &idMap);
        if (afterEntry) afterEntry(out.buffer());
    }
}

void KelMakerRegistry::readResourcePool(KelResourcePool& pool, BytePtr& pos, BytePtr end,
                                        std::uint32_t workspaceVersion) {
    KelFieldIo::readUint32(pos, end);  // the count: entries are read up to the end
    // Links wait until all entries are read, because a child may be stored before its parent. The
    // raw pointers hold, since moving an entry's owner into the pool leaves the entry where it is.
    std::multimap<std::uint32_t, KelResourceInfo*> links;
    while (pos < end) {
        auto entry = KelResourceInfo::construct(pos, end, workspaceVersion);
        const std::uint32_t id = entry->id;
        // On a duplicate the entries read so far remain in the pool, so a caller that catches the
        // error has a partly filled one.
        if (pool.contains(id)) throw KelModelError(msg::kDuplicateId, std::to_string(id));
        if (entry->linkedId != 0) links.emplace(entry->linkedId, entry.get());
        pool.emplace(id, std::move(entry));
    }
    for (const auto& [linkedId, child] : links) {
        const auto target = pool.find(linkedId);
        // A link to a missing id, or to an entry that is no animation, is skipped without an error
        // and the child gets no parent here.
        if (target == pool.end()) continue;
        if (auto* animation = dynamic_cast<KelDataAnimation*>(target->second->data.get()))
            child->data->setParent(animation);
    }
    // One above the highest id, so gaps are not refilled: ids 1, 2 and 9 give 10.
    m_nextId = pool.empty() ? 1 : pool.rbegin()->first + 1;
}

}  // namespace kel::forge
