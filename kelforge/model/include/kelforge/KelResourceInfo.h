#pragma once
// One resource of a workspace: its id, name, place on the timeline and the data
// object that holds its content.

#include <map>
#include <memory>
#include <string>

#include "kelforge/KelData.h"

namespace kel::forge {

// Layout types of pool entries.
enum class KelLayoutType : std::int32_t {
    Midi = 0,
    Image = 1,
    Wave = 2,
    Text = 3,
    Wipe = 4,
    LED = 5,
    Vibrate = 6,
    Animation = 7,
    AnimationFrame = 8,
    Loops = 9,
};

class KelResourceInfo {
public:
    static constexpr std::uint32_t kUnset = 0xFFFFFFFFu;

    KelResourceInfo() = default;
    KelResourceInfo(const KelResourceInfo&) = delete;
    KelResourceInfo& operator=(const KelResourceInfo&) = delete;

    // Appends the entry and its data object; with idMap, the id and a non-zero linked
    // id are written as their mapped values.
    void writeContents(KelFieldOut out, const KelIdMap* idMap = nullptr) const;
    // Reads one entry and its data object at pos.
    static std::unique_ptr<KelResourceInfo> construct(BytePtr& pos, BytePtr end, std::uint32_t version);

    std::uint32_t id = 0;
    std::uint32_t linkedId = 0;
    std::string name;
    std::int32_t type = 0;
    std::int32_t channel = -1;
    std::uint32_t start = kUnset;
    std::uint32_t end = kUnset;
    std::uint32_t length = kUnset;
    std::uint32_t lead = 0;
    bool placed = false;
    std::unique_ptr<KelData> data;
};

// The resource pool, by id.
using KelResourcePool = std::map<std::uint32_t, std::unique_ptr<KelResourceInfo>>;

}  // namespace kel::forge
