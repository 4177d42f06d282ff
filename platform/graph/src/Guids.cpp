/*
 * Recognises GUIDs that differ from the FOURCC base in Data1 alone, and extracts that code.
 */
#include "graph/Guids.h"

namespace kel::graph {

bool isFourccGuid(const GUID& guid, std::uint32_t* code) {
    const GUID base = fourccGuid(0);
    if (guid.Data2 != base.Data2 || guid.Data3 != base.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (guid.Data4[i] != base.Data4[i]) return false;
    // The output is optional and stays untouched when the GUID does not match.
    if (code != nullptr) *code = guid.Data1;
    return true;
}

}  // namespace kel::graph
