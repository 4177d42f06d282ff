/*
 * Keeps lists of event pointers with their times by id, in the order added; the events themselves
 * must outlive the entries.
 */
#include "kelschedule/CKELPacketStore.h"

using namespace kel::model;

namespace kel::schedule {

void CKELPacketStore::Add(int id, const KelEvent& event, std::int64_t time) {
    m_entries[id].push_back({&event, time});
}

void CKELPacketStore::Clear(int id) {
    m_entries.erase(id);
}

void CKELPacketStore::Reset() {
    m_entries.clear();
}

// The result is a view into the store, so changing this id's entries can invalidate it.
std::span<const StoredPacket> CKELPacketStore::Find(int id) const {
    const auto found = m_entries.find(id);
    if (found == m_entries.end()) return {};
    return found->second;
}

}  // namespace kel::schedule
