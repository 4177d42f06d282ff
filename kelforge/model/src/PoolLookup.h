#pragma once
// Pool lookups for a batch that goes through entries in id order, as batches made from the
// pool do: the entry after the last one found is tried before the tree is searched.

#include "kelforge/KelResourceInfo.h"

namespace kel::forge {

// The entry of id, or pool.end(). hint is the last entry found (or pool.end()) and becomes
// the one found now; it must not have been erased since.
inline KelResourcePool::iterator findFrom(KelResourcePool& pool, KelResourcePool::iterator& hint,
                                          std::uint32_t id) {
    if (hint != pool.end()) {
        if (hint->first != id) ++hint;
        if (hint != pool.end() && hint->first == id) return hint;
    }
    hint = pool.find(id);
    return hint;
}

}  // namespace kel::forge
