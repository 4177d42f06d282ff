#pragma once
// The maker of loop resources: a span of the timeline that the player repeats a number
// of times or for ever, sent as a start mark and a jump back.

#include "kelforge/KelResourceMaker.h"

namespace kel::forge {

class KelMakerRegistry;
class KelDataLoop;

class KelResourceMakerLoop : public KelResourceMaker {
public:
    explicit KelResourceMakerLoop(KelMakerRegistry& registry) : m_registry(registry) {}

    bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) override;
    void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                        KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) override;
    void makeEvents(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                    kel::model::KelFile& kelFile) override;
    bool addEventEnds(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                      kel::model::KelFile& kelFile, KelEventEnds& ends) override;
    void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;
    // Loops have no generated names to number.
    void resetNameCounter() override {}

    // "Infinite Loop" or "Loop N times".
    static std::string loopName(const KelDataLoop& loop);

private:
    KelMakerRegistry& m_registry;
};

}  // namespace kel::forge
