#pragma once
// The maker of text and wipe resources: a text is sent as a text packet with an
// optional clear control at its end, a wipe as one or two text controls.

#include "kelforge/KelResourceMaker.h"

namespace kel::forge {

class KelMakerRegistry;

class KelResourceMakerText : public KelResourceMaker {
public:
    explicit KelResourceMakerText(KelMakerRegistry& registry) : m_registry(registry) {}

    bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) override;
    void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                        KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) override;
    void makeEvents(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                    kel::model::KelFile& kelFile) override;
    bool addEventEnds(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                      kel::model::KelFile& kelFile, KelEventEnds& ends) override;
    void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;

private:
    KelMakerRegistry& m_registry;
};

}  // namespace kel::forge
