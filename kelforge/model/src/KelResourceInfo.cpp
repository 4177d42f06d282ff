/*
 * Writes a resource entry as a flat run of fields with its data object at the end, and reads such
 * a run back in the same order, so the two methods must change together. Writing can pass the
 * entry's own id and its link through an id map; reading takes ids as they stand and moves the
 * caller's position past what it used.
 */
#include "kelforge/KelResourceInfo.h"

#include "kelforge/ModelError.h"

namespace kel::forge {

using namespace KelFieldIo;

namespace {

// Without a map, or for an id the map lacks, the id stays as it is.
std::uint32_t mapped(const KelIdMap* idMap, std::uint32_t id) {
    if (!idMap) return id;
    const auto it = idMap->find(id);
    return it == idMap->end() ? id : it->second;
}

}  // namespace

void KelResourceInfo::writeContents(KelFieldOut out, const KelIdMap* idMap) const {
    writeUint32(out, mapped(idMap, id));
    // Zero means no link and is written as zero, whatever the map holds for it.
    writeUint32(out, linkedId == 0 ? 0 : mapped(idMap, linkedId));
    writeInt32(out, type);
    writeInt32(out, channel);
    writeUint32(out, start);
    writeUint32(out, end);
    writeUint32(out, length);
    writeUint32(out, lead);
    writeByte(out, placed ? 1 : 0);
    writeString(out, name);
    data->writeContents(out, idMap);
}

std::unique_ptr<KelResourceInfo> KelResourceInfo::construct(BytePtr& pos, BytePtr end,
                                                            std::uint32_t version) {
    auto entry = std::make_unique<KelResourceInfo>();
    entry->id = readUint32(pos, end);
    entry->linkedId = readUint32(pos, end);
    entry->type = readInt32(pos, end);
    entry->channel = readInt32(pos, end);
    entry->start = readUint32(pos, end);
    entry->end = readUint32(pos, end);
    entry->length = readUint32(pos, end);
    entry->lead = readUint32(pos, end);
    // The flag and the name each need at least one byte behind them: the data object follows.
    if (end - pos < 2) throw KelModelError(msg::kFlagPastEnd);
    entry->placed = *pos++ != 0;
    const std::uint64_t length = readUint32(pos, end);
    // With 10 bytes left, a name of 9 passes and one of 10 throws.
    if (length >= static_cast<std::uint64_t>(end - pos)) throw KelModelError(msg::kNamePastEnd);
    entry->name.assign(reinterpret_cast<const char*>(pos), static_cast<std::size_t>(length));
    pos += length;
    entry->data = KelData::construct(pos, end, version);
    return entry;
}

}  // namespace kel::forge
