#pragma once
// What the document tells its views: one code per kind of change and, for some codes, an
// object that the sender builds on its stack. Pointers inside are borrowed from the layout
// or the sender and are valid only during the update call.

#include <cstdint>
#include <vector>

#include "kelforge/KelLayoutChange.h"
#include "kelforge/KelResourceInfo.h"

namespace kel::forge::doc {

enum class HintCode : std::int32_t {
    HINT_NONE = 0,
    HINT_PLACEMENTS_ADDED = 1,
    HINT_PLACEMENTS_REMOVED = 2,
    HINT_RESOURCES_CHANGED = 3,
    HINT_RESOURCES_ADDED = 4,
    HINT_RESOURCES_DELETED = 5,
    HINT_RESOURCE_SELECTED = 6,
    HINT_TRACKS_ADDED = 7,
    HINT_TRACKS_REMOVED = 8,
    HINT_PEER_102 = 9,
    HINT_PLAY_POSITION = 10,
    HINT_PEER_103 = 11,
    HINT_PEER_104 = 12,
    HINT_SELECTION_CLEARED = 13,
    HINT_IMPORT_DONE = 14,
    HINT_CONTENTS_CLEARED = 15,
    HINT_TIMELINE_INFO = 16,
    HINT_SETTINGS_CHANGED = 17,
};

// The root of the hint objects; receivers cast to the class their code names.
class KelHint {
public:
    virtual ~KelHint() = default;
};

// Codes 1-5: resource or placement ids, looked up in the layout's pool.
class KelHintMediaUpdate : public KelHint {
public:
    KelHintMediaUpdate(const KelResourcePool& resources, const std::vector<std::uint32_t>& ids,
                       std::uint8_t selectFlag)
        : resources(&resources), ids(&ids), selectFlag(selectFlag) {}

    const KelResourcePool* resources;
    const std::vector<std::uint32_t>* ids;
    std::uint8_t selectFlag;  // 1: the pool makes each added resource the current one
};

// Codes 7 and 8: tracks that came into use or went out of use.
class KelHintMediaType : public KelHint {
public:
    explicit KelHintMediaType(const std::vector<KelTrackKey>& types) : types(&types) {}

    const std::vector<KelTrackKey>* types;
};

// Code 6: the selected resource.
class KelHintMediaInfo : public KelHint {
public:
    explicit KelHintMediaInfo(const KelResourceInfo& media) : m_media(&media) {}
    const KelResourceInfo* getMedia() const { return m_media; }

private:
    const KelResourceInfo* m_media;
};

// Code 10.
class KelHintPlayPosition : public KelHint {
public:
    explicit KelHintPlayPosition(std::int32_t position) : position(position) {}

    std::int32_t position;
};

// Code 16: in query mode the timeline fills in origin and zoom; otherwise it takes them.
class KelHintTimelineInfo : public KelHint {
public:
    explicit KelHintTimelineInfo(bool query) : query(query) {}

    bool query;
    double origin = 0;  // ms at the timeline's left edge
    double zoom = 0;    // pixels per ms
    bool displayGridlines = false;
    std::int32_t framesPerSecond = 0;
};

}  // namespace kel::forge::doc
