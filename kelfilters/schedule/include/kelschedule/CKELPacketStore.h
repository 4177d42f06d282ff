#pragma once
// Packets kept for a later replay (operation 3), by picture or wave id: an
// ordered list of (event, output time) entries per id.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "kelmodel/KelEvent.h"

namespace kel::schedule {

struct StoredPacket {
    const kel::model::KelEvent* event = nullptr;
    std::int64_t time = 0;
};

class CKELPacketStore {
public:
    // Appends an entry to the id's list; the event is borrowed from the file.
    void Add(int id, const kel::model::KelEvent& event, std::int64_t time);
    void Clear(int id);
    // Forgets every id.
    void Reset();
    // The id's entries in the order they were added; empty for an unknown id.
    std::span<const StoredPacket> Find(int id) const;

private:
    std::map<int, std::vector<StoredPacket>> m_entries;
};

}  // namespace kel::schedule
