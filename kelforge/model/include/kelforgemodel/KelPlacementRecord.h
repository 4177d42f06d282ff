#pragma once
// A request to insert resources: a dropped or pasted file, a typed request from a
// dialog, a copy of a pool entry, or one pool entry in workspace form.

#include <array>
#include <string>

#include "kelforgemodel/KelFieldIo.h"

namespace kel::forge {

struct KelPlacementRecord {
    static constexpr std::uint32_t kNameSet = 0x001;
    static constexpr std::uint32_t kTypeSet = 0x002;
    static constexpr std::uint32_t kRowSet = 0x004;
    static constexpr std::uint32_t kDataSet = 0x080;
    static constexpr std::uint32_t kCopy = 0x100;
    static constexpr std::uint32_t kPoolEntry = 0x400;

    std::uint32_t flags = 0;
    std::uint32_t id = 0;
    std::string name;
    std::array<std::int32_t, 5> values{};  // [0] layout type, [1] row
    Bytes data;
};

}  // namespace kel::forge
