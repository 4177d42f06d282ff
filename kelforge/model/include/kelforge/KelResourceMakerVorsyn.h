#pragma once
// The maker of MIDI resources: standard MIDI files into pool entries holding ready
// Kel events, those events (with their DLS banks) into a generated Kel file, and the
// MIDI events of an imported Kel file back into one resource.

#include "kelforge/KelResourceMaker.h"

namespace kel::forge {

class KelMakerRegistry;

class KelResourceMakerVorsyn : public KelResourceMaker {
public:
    // Event kinds the maker takes from an imported Kel file.
    static const std::vector<int>& eventKinds();

    // Ids come from the registry, questions and notices go to its reporter.
    explicit KelResourceMakerVorsyn(KelMakerRegistry& registry) : m_registry(registry) {}

    bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) override;
    void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                        KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) override;
    void makeEvents(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                    kel::model::KelFile& kelFile) override;
    void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;
    // The song keeps the events it is given; makeResources gives it copies.
    void takeResources(KelResourcePool& pool, kel::model::KelTrackList& events, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;

private:
    KelMakerRegistry& m_registry;
};

}  // namespace kel::forge
