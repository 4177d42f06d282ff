/*
 * Copies one pool entry under a fresh id, for requests that name a resource already there. The
 * source must exist, have one of the types the caller allows and carry data; otherwise it throws
 * before the pool changes.
 */
#include "kelforge/KelResourceMaker.h"

#include <algorithm>

#include "kelforge/KelMakerRegistry.h"

namespace kel::forge {

void KelResourceMaker::duplicateEntry(KelResourcePool& pool, std::uint32_t sourceId,
                                      std::initializer_list<std::int32_t> types, KelMakerRegistry& registry,
                                      std::vector<std::uint32_t>& newIds) {
    const auto source = pool.find(sourceId);
    if (source == pool.end() || !source->second)
        throw KelModelError(msg::kNoPoolEntry, std::to_string(sourceId));
    const KelResourceInfo& from = *source->second;
    if (std::find(types.begin(), types.end(), from.type) == types.end() || !from.data)
        throw KelModelError(msg::kNoContent);
    auto copy = std::make_unique<KelResourceInfo>();
    copy->linkedId = from.linkedId;
    copy->name = from.name;
    copy->type = from.type;
    copy->channel = from.channel;
    copy->start = from.start;
    copy->end = from.end;
    copy->length = from.length;
    copy->lead = from.lead;
    // The copy keeps the source's times and link but counts as not yet placed.
    copy->placed = false;
    copy->data = from.data->clone();
    copy->id = registry.nextResourceId();
    // Read out before the move below leaves copy empty.
    const std::uint32_t id = copy->id;
    pool.emplace(id, std::move(copy));
    newIds.push_back(id);
}

}  // namespace kel::forge
