#pragma once
// A request about pool entries: a dropped or pasted file, a typed request from a dialog,
// a copy of a pool entry, one pool entry in workspace form, or an edit of an entry's
// name, channel and place on the timeline. The flags say which fields are set.

#include <functional>
#include <string>

#include "kelforge/KelFieldIo.h"

namespace kel::forge {

struct KelPlacementRecord {
    static constexpr std::uint32_t kNameSet = 0x001;
    static constexpr std::uint32_t kTypeSet = 0x002;
    static constexpr std::uint32_t kChannelSet = 0x004;
    static constexpr std::uint32_t kStartSet = 0x008;
    static constexpr std::uint32_t kEndSet = 0x010;
    static constexpr std::uint32_t kLengthSet = 0x020;
    static constexpr std::uint32_t kDataSet = 0x080;
    static constexpr std::uint32_t kIdSet = 0x100;  // the entry to change, or the entry to copy
    static constexpr std::uint32_t kPoolEntry = 0x400;

    std::uint32_t flags = 0;
    std::uint32_t id = 0;
    std::string name;
    std::int32_t type = 0;     // layout type; copied, not read by the layout
    std::int32_t channel = 0;  // the row of the type's tracks
    std::uint32_t start = 0;   // ms
    std::uint32_t end = 0;
    std::uint32_t length = 0;
    Bytes data;
    // When set, a maker that reads data whole before it makes anything of it (a MIDI file) calls
    // it once it has read the bytes and reads them no more: the caller may then hand their pages
    // back to the system while the rest is made.
    std::function<void()> dataRead;
};

}  // namespace kel::forge
