#pragma once
// The records of layout edits: copies of entries, the change records and groups that
// undo and redo replay, the change requests and the lists that report an edit's effect.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kelforge/KelResourceInfo.h"

namespace kel::forge {

// A track: (type, channel) with the type's label. Ordered by type, then channel.
struct KelTrackKey {
    std::int32_t type = 0;
    std::int32_t channel = 0;
    std::string label;

    friend bool operator<(const KelTrackKey& a, const KelTrackKey& b) {
        return a.type != b.type ? a.type < b.type : a.channel < b.channel;
    }
    friend bool operator==(const KelTrackKey& a, const KelTrackKey& b) {
        return a.type == b.type && a.channel == b.channel;
    }
};

// Every field of a pool entry; shares the entry's data object and never deletes it.
struct KelResourceCopy {
    static KelResourceCopy of(const KelResourceInfo& entry);
    // Writes every field but the data object into entry.
    void writeTo(KelResourceInfo& entry) const;
    bool sameFields(const KelResourceCopy& other) const;
    bool sameFields(const KelResourceInfo& entry) const;

    std::uint32_t id = 0;
    std::uint32_t linkedId = 0;
    std::string name;
    std::int32_t type = 0;
    std::int32_t channel = -1;
    std::uint32_t start = KelResourceInfo::kUnset;
    std::uint32_t end = KelResourceInfo::kUnset;
    std::uint32_t length = KelResourceInfo::kUnset;
    std::uint32_t lead = 0;
    bool placed = false;
    const KelData* data = nullptr;
};

enum class KelChangeKind : std::int32_t {
    AddedToPool = 0,
    RemovedFromPool = 1,
    AddedToLayout = 2,
    RemovedFromLayout = 3,
    Changed = 4,
};

// The fields of an entry that placing, moving and re-channelling change.
struct KelEntryPlace {
    template <typename Entry>
    static KelEntryPlace of(const Entry& entry) {
        return {entry.channel, entry.start, entry.end, entry.length, entry.lead, entry.placed};
    }
    // Puts these fields back on an entry or an entry's copy.
    template <typename Entry>
    void writeTo(Entry& entry) const {
        entry.channel = channel;
        entry.start = start;
        entry.end = end;
        entry.length = length;
        entry.lead = lead;
        entry.placed = placed;
    }
    friend bool operator==(const KelEntryPlace&, const KelEntryPlace&) = default;

    std::int32_t channel = -1;
    std::uint32_t start = KelResourceInfo::kUnset;
    std::uint32_t end = KelResourceInfo::kUnset;
    std::uint32_t length = KelResourceInfo::kUnset;
    std::uint32_t lead = 0;
    bool placed = false;
};

// One recorded change of one entry. An entry's type, linked id and data object never change
// while its changes are recorded, and undo and redo replay the changes in order, so the live
// entry supplies those fields; a record keeps only the place before and after and, for a
// rename, both names.
struct KelLayoutChange {
    struct Names {
        std::string before;
        std::string after;
    };

    std::uint32_t id = 0;
    KelChangeKind kind = KelChangeKind::Changed;
    KelEntryPlace before;
    KelEntryPlace after;  // Changed, AddedToLayout (the place before it) and RemovedFromLayout
    std::unique_ptr<Names> renamed;
    // The whole entries, only while the layout records them so (the plain form that the
    // compact one is checked against).
    std::unique_ptr<std::pair<KelResourceCopy, KelResourceCopy>> whole;
};

// The changes of one undo step, in the order they were performed.
using KelChangeGroup = std::vector<KelLayoutChange>;

// entry: the live entry (or, to place, the entry at its new place); newValues: Changed only.
struct KelChangeRequest {
    KelResourceCopy entry;
    KelResourceCopy newValues;
    KelChangeKind kind = KelChangeKind::Changed;
};

// What an edit did, for the views.
struct KelLayoutOutputs {
    std::vector<std::uint32_t> addedToPool;
    std::vector<std::uint32_t> removedFromPool;
    std::vector<std::uint32_t> placed;
    std::vector<std::uint32_t> removedFromLayout;
    std::vector<std::uint32_t> changed;  // also entries the lead and wave upkeep touched
    std::vector<KelTrackKey> usedTracks;
    std::vector<KelTrackKey> emptiedTracks;
};

}  // namespace kel::forge
