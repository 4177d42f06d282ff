#pragma once
// The common ground of the LED and vibration makers: a resource is one "on" period of a
// handset control. Each placed resource becomes an "on" control at its start and, unless
// the next resource follows within 100 ms, an "off" control at its end; on import each
// "on" control opens a resource that the next control of its track closes.

#include <memory>
#include <string>

#include "kelforge/KelResourceMaker.h"

namespace kel::forge {

class KelMakerRegistry;

class KelResourceMakerOnOff : public KelResourceMaker {
public:
    bool accepts(const KelPlacementRecord& record, const KelWorkspaceSettings& settings) override;
    void insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                        KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds) override;
    void makeEvents(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                    kel::model::KelFile& kelFile) override;
    bool addEventEnds(const std::vector<const KelResourceInfo*>& row, const KelWorkspaceSettings& settings,
                      kel::model::KelFile& kelFile, KelEventEnds& ends) override;
    void makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack, std::uint32_t totalMs,
                       KelWorkspaceSettings& settings, const kel::model::KelChunkList& chunks) override;

protected:
    struct Kind {
        int layoutType;
        int eventKind;
        int codes;                   // codes run 0..codes-1; controls carry code + 1
        std::uint32_t invalidValue;  // the error of a code or value out of range
    };
    KelResourceMakerOnOff(KelMakerRegistry& registry, const Kind& kind)
        : m_registry(registry), m_kind(kind) {}

    // The display name of a code; inserted is true for a code typed by the person.
    virtual std::string nameOf(int code, bool inserted) const = 0;
    virtual std::unique_ptr<KelData> makeData(int code) const = 0;
    // The stored code, -1 when none was chosen.
    virtual int codeOf(const KelData& data) const = 0;
    // A control with value (code + 1) for on, and what an off control after that code carries.
    virtual std::unique_ptr<kel::model::KelEvent> makeControl(bool on, int value) const = 0;
    // The on flag and value of a control of the maker's kind.
    virtual void readControl(const kel::model::KelEvent& event, bool& on, int& value) const = 0;

private:
    // The row's controls into track, or (without one) told to ends.
    void eventsOf(const std::vector<const KelResourceInfo*>& row, kel::model::KelTrack* track,
                  KelEventEnds* ends) const;

    KelMakerRegistry& m_registry;
    Kind m_kind;
};

}  // namespace kel::forge
