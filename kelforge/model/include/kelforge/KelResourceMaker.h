#pragma once
// The base of the resource makers: each turns one kind of media into pool entries
// and placed entries into Kel events, and imported events back into entries.

#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "kelforge/KelPlacementRecord.h"
#include "kelforge/KelResourceInfo.h"
#include "kelforge/KelWorkspaceSettings.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelFile.h"

namespace kel::forge {

class KelEventEnds;
class KelMakerRegistry;

// A timeline row: layout type, row number, type label.
using KelRowKey = std::tuple<int, int, std::string>;
// The entries placed on each row, in time order.
using KelRows = std::map<KelRowKey, std::vector<const KelResourceInfo*>>;
// Events of one maker's kinds, one list per track of the imported file (not owned).
using KelEventsByTrack = std::vector<std::vector<const kel::model::KelEvent*>>;

class KelResourceMaker {
public:
    virtual ~KelResourceMaker() = default;

    virtual void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                                KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) = 0;
    virtual void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack,
                               std::uint32_t totalMs, KelWorkspaceSettings& settings,
                               const kel::model::KelChunkList& chunks) = 0;
    // makeResources with events an import gives up: a maker that keeps events may take
    // them instead of copying. By default they are lent to makeResources.
    virtual void takeResources(KelResourcePool& pool, kel::model::KelTrackList& events, std::uint32_t totalMs,
                               KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks);
    virtual bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) = 0;
    virtual void makeEvents(const std::vector<const KelResourceInfo*>& row,
                            const KelWorkspaceSettings& settings, kel::model::KelFile& kelFile) = 0;
    // Tells ends of the events makeEvents would make of the row (their tracks, times and
    // durations), raising what it raises, without making those it can tell of otherwise: the
    // rest it makes into kelFile, whose events the caller adds to ends. False, before anything
    // was made or reported, where it cannot tell them short of makeEvents itself. By default
    // every event is made.
    virtual bool addEventEnds(const std::vector<const KelResourceInfo*>& row,
                              const KelWorkspaceSettings& settings, kel::model::KelFile& kelFile,
                              KelEventEnds&) {
        makeEvents(row, settings, kelFile);
        return true;
    }
    // Numbers generated names from 1 again.
    virtual void resetNameCounter() { m_nameCounter = 1; }

protected:
    int nextName() { return m_nameCounter++; }
    // The first four data bytes of a request as a little-endian value; raises 10171 when
    // the request carries fewer.
    static std::int32_t firstDataWord(const KelPlacementRecord& record);
    // A copy request (the id flag set): the pool entry `sourceId` duplicated whole with a clone of
    // its data object, a new id from registry and not placed, put into the pool and its id
    // appended to newIds. Raises 69007 when the pool has no such entry and 10171 when the entry
    // has none of the maker's types or no data.
    static void duplicateEntry(KelResourcePool& pool, std::uint32_t sourceId,
                               std::initializer_list<std::int32_t> types, KelMakerRegistry& registry,
                               std::vector<std::uint32_t>& newIds);

private:
    int m_nameCounter = 1;
};

inline void KelResourceMaker::takeResources(KelResourcePool& pool, kel::model::KelTrackList& events,
                                            std::uint32_t totalMs, KelWorkspaceSettings& settings,
                                            const kel::model::KelChunkList& chunks) {
    KelEventsByTrack lent(events.size());
    for (std::size_t t = 0; t < events.size(); ++t) {
        lent[t].reserve(events[t].size());
        for (const auto& event : events[t]) lent[t].push_back(event.get());
    }
    makeResources(pool, lent, totalMs, settings, chunks);
}

inline std::int32_t KelResourceMaker::firstDataWord(const KelPlacementRecord& record) {
    if (record.data.size() < 4) throw KelModelError(msg::kNoContent);
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | record.data[static_cast<std::size_t>(i)];
    return static_cast<std::int32_t>(value);
}

}  // namespace kel::forge
