#pragma once
// The converter's animation maker: Wex animations, Wex projects, morph animations and (from
// version 5.30) SVG drawings made into an animation entry, its frames placed on the timeline, and
// the placed frames written as animation packets (and, for drawings, an animation chunk).

#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMaker.h"

namespace kel::widget {

class ConverterAnimationMaker : public kel::forge::KelResourceMaker {
public:
    explicit ConverterAnimationMaker(kel::forge::KelMakerRegistry& registry) : m_registry(registry) {}

    bool accepts(const kel::forge::KelPlacementRecord& record,
                 const kel::forge::KelWorkspaceSettings& settings) override;
    // Content: one animation entry (none when preparing it fails). A reference to an animation
    // entry (type 7, its id in the first four bytes): its frames, placed.
    void insertResource(kel::forge::KelResourcePool& pool, const kel::forge::KelPlacementRecord& record,
                        kel::forge::KelWorkspaceSettings& settings,
                        std::vector<std::uint32_t>& newIds) override;
    // Converted files are never imported.
    void makeResources(kel::forge::KelResourcePool&, const kel::forge::KelEventsByTrack&, std::uint32_t,
                       kel::forge::KelWorkspaceSettings&, const kel::model::KelChunkList&) override {}
    void makeEvents(const std::vector<const kel::forge::KelResourceInfo*>& row,
                    const kel::forge::KelWorkspaceSettings& settings, kel::model::KelFile& kelFile) override;

private:
    void insertContent(kel::forge::KelResourcePool& pool, const kel::forge::KelPlacementRecord& record,
                       const kel::forge::KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds);
    void insertFrames(kel::forge::KelResourcePool& pool, const kel::forge::KelPlacementRecord& record,
                      const kel::forge::KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds);

    kel::forge::KelMakerRegistry& m_registry;
};

}  // namespace kel::widget
