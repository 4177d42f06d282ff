#pragma once
// The maker of animations and their frames. Animation content becomes an animation entry; a
// typed request for a placed animation makes one frame entry per frame (spread out where frames
// would overlap, after asking); placed frames become a data packet per animation and a frame-ID
// packet per frame; imported animation packets become the animation and its placed frames again.
// What content it takes and how it writes it are its rules, given at construction: the authoring
// tool takes morph streams only.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "kelforge/KelResourceMaker.h"

namespace kel::forge {

class KelDataAnimation;
class KelMakerRegistry;

struct KelAnimationRules {
    // One kind of content the maker takes from a file.
    struct Content {
        std::int32_t kind = 0;          // the animation's kind (KelDataAnimation::kind)
        std::int32_t packetFormat = 0;  // the image format of its animation packets
        // Whether bytes are content of this kind for the settings' format version.
        std::function<bool(std::span<const std::uint8_t> bytes, const KelWorkspaceSettings& settings)>
            matches;
    };
    // Checked in order; the first that matches takes the bytes. Imported data packets take the
    // kind of the content whose packet format they carry.
    std::vector<Content> contents;
    // How long each frame entry the maker makes stands, in ms, by the target version and the
    // animation's kind.
    std::function<std::uint32_t(int major, int minor, std::int32_t kind)> frameDuration;

    // The authoring tool's rules: "morp" streams (kind 1, packet format 1); frames stand 166 ms
    // for major version 5, else 250 ms.
    static KelAnimationRules authoring();
};

class KelResourceMakerAnimation : public KelResourceMaker {
public:
    KelResourceMakerAnimation(KelMakerRegistry& registry, KelAnimationRules rules);

    // Typed requests (layout type 7 or 8) and content of the rules' kinds, from any version but
    // 2.00.
    bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) override;
    // Type 7: the data's 32-bit little-endian word names an animation entry, whose frames are
    // made. Type 8: the first word names the animation, the second a frame number of it. A word
    // that names no entry raises 69007, an entry that is no animation 69061, a frame number
    // outside the animation's frames 69062. Otherwise the content becomes an animation; content
    // the animation cannot be drawn from raises the drawing's error and inserts nothing.
    void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                        KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) override;
    void makeEvents(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                    kel::model::KelFile& kelFile) override;
    // Raises 10141, 10142, 10144 and 10145 and the drawing's errors; entries made before stay.
    void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;

    const KelAnimationRules& rules() const { return m_rules; }

private:
    const KelAnimationRules::Content* contentOf(std::span<const std::uint8_t> bytes,
                                                const KelWorkspaceSettings& settings) const;
    std::int32_t packetFormatOf(std::int32_t kind) const;
    void insertFrames(KelResourcePool& pool, const KelPlacementRecord& record,
                      const KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds);
    void insertFrame(KelResourcePool& pool, const KelPlacementRecord& record,
                     const KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds);
    void insertAnimation(KelResourcePool& pool, const KelPlacementRecord& record,
                         const KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds);

    KelMakerRegistry& m_registry;
    KelAnimationRules m_rules;
};

}  // namespace kel::forge
