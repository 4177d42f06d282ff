#pragma once
// The maker of MIDI resources: standard MIDI files and the songs of XMF files (with their
// DLS banks) into pool entries holding ready Kel events, those events (with the banks) into
// a generated Kel file, and the MIDI events of an imported Kel file back into one resource.

#include <functional>

#include "kelforge/DlsNumbering.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelResourceMaker.h"
#include "kelforge/KelSmfImporter.h"

namespace kel::forge {

class KelMakerRegistry;

class KelResourceMakerVorsyn : public KelResourceMaker {
public:
    // Event kinds the maker takes from an imported Kel file.
    static const std::vector<int>& eventKinds();

    // The numbering of the instruments of one resource's banks: the numbering list, and the
    // instruments by their locale as the song's program changes address them.
    struct RenumberMap {
        DlsNumberingList numbering;
        KelSmfImporter::InstrumentMap instruments;
    };
    // Numbers the instruments of a DLS bank in place on from those numbered before with the same
    // map (every instrument then in bank 0). False when the instrument list is damaged or the
    // map is full (127 instruments): the instruments not numbered keep their locales.
    static bool findInstrumentList(std::vector<std::uint8_t>& bank, RenumberMap& renumberMap);

    // Ids come from the registry, questions and notices go to its reporter.
    explicit KelResourceMakerVorsyn(KelMakerRegistry& registry) : m_registry(registry) {}

    bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) override;
    void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                        KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) override;
    void makeEvents(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                    kel::model::KelFile& kelFile) override;
    bool addEventEnds(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                      kel::model::KelFile& kelFile, KelEventEnds& ends) override;
    void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;
    // The song keeps the events it is given; makeResources gives it copies.
    void takeResources(KelResourcePool& pool, kel::model::KelTrackList& events, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;

private:
    // One song with its banks, made into a pool entry without an id; smfRead as
    // KelSmfImporter::convert calls it.
    std::unique_ptr<KelResourceInfo> makeSong(const KelPlacementRecord& record,
                                              const KelWorkspaceSettings& settings, SmfBytes smf,
                                              std::vector<std::unique_ptr<KelDlsEntry>> banks,
                                              const RenumberMap& renumberMap,
                                              const std::function<void()>& smfRead = {});
    // Gives the entry its id and puts it into the pool, not placed.
    void add(KelResourcePool& pool, std::unique_ptr<KelResourceInfo> entry,
             std::vector<std::uint32_t>& newIds);

    KelMakerRegistry& m_registry;
};

}  // namespace kel::forge
