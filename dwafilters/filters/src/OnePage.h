/*
 * Returns a single page id in task memory, which the caller frees with CoTaskMemFree.
 */
#pragma once
// ISpecifyPropertyPages::GetPages for a filter with one page.

#include "com/TaskMemory.h"
#include "graph/Properties.h"

namespace kel::dwafilters {

inline kel::graph::HRESULT onePage(kel::graph::CAUUID* pages, const kel::base::GUID& page) {
    if (pages == nullptr) return kel::base::E_POINTER;
    // The count stays zero until the array exists, so a failed allocation leaves an empty list.
    pages->cElems = 0;
    pages->pElems = static_cast<kel::base::GUID*>(kel::com::CoTaskMemAlloc(sizeof(kel::base::GUID)));
    if (pages->pElems == nullptr) return kel::base::E_OUTOFMEMORY;
    pages->pElems[0] = page;
    pages->cElems = 1;
    return kel::base::S_OK;
}

}  // namespace kel::dwafilters
