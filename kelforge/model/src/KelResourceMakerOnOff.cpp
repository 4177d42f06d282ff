#include "kelforge/KelResourceMakerOnOff.h"

#include <map>
#include <utility>

#include "kelforge/KelGenerationPasses.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/ModelError.h"

namespace kel::forge {

namespace {

// A resource that the next one follows within this many ms keeps the control on.
constexpr std::uint32_t kOffGapMs = 100;
constexpr std::uint32_t kOpenLengthMs = 1000;

}  // namespace

bool KelResourceMakerOnOff::accepts(const KelPlacementRecord& record, const KelWorkspaceSettings&) {
    return (record.flags & KelPlacementRecord::kDataSet) && (record.flags & KelPlacementRecord::kTypeSet) &&
           record.type == m_kind.layoutType;
}

void KelResourceMakerOnOff::insertResource(KelResourcePool& pool, const KelPlacementRecord& record,
                                           KelWorkspaceSettings&, std::vector<std::uint32_t>& newIds) {
    const std::int32_t code = firstDataWord(record);
    auto entry = std::make_unique<KelResourceInfo>();
    entry->type = m_kind.layoutType;
    entry->channel = 0;
    entry->length = kOpenLengthMs;
    entry->name = nameOf(code, true);
    entry->data = makeData(code);
    entry->lead = static_cast<std::uint32_t>(std::max(0, entry->data->getDecodeTimeMs()));
    entry->id = m_registry.nextResourceId();
    const std::uint32_t id = entry->id;
    pool.emplace(id, std::move(entry));
    newIds.push_back(id);
}

void KelResourceMakerOnOff::makeEvents(const std::vector<const KelResourceInfo*>& row,
                                       const KelWorkspaceSettings&, kel::model::KelFile& kelFile) {
    if (kelFile.tracks.empty()) kelFile.tracks.resize(1);
    eventsOf(row, &kelFile.tracks[0], nullptr);
}

bool KelResourceMakerOnOff::addEventEnds(const std::vector<const KelResourceInfo*>& row,
                                         const KelWorkspaceSettings&, kel::model::KelFile&,
                                         KelEventEnds& ends) {
    eventsOf(row, nullptr, &ends);
    return true;
}

void KelResourceMakerOnOff::eventsOf(const std::vector<const KelResourceInfo*>& row,
                                     kel::model::KelTrack* track, KelEventEnds* ends) const {
    // Without a track the controls are told to ends, each control of a code made once: a
    // control depends on nothing but its state and code.
    std::map<std::pair<bool, int>, std::unique_ptr<kel::model::KelEvent>> shown;
    const auto control = [&](bool on, int value, std::uint32_t time) {
        if (track) {
            auto event = makeControl(on, value);
            event->setTime(time);
            track->push_back(std::move(event));
            return;
        }
        auto& event = shown[{on, value}];
        if (!event) event = makeControl(on, value);
        ends->add(0, *event, time);
    };
    std::vector<const KelResourceInfo*> entries;
    for (const KelResourceInfo* entry : row)
        if (entry->type == m_kind.layoutType && entry->data) entries.push_back(entry);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const KelResourceInfo& entry = *entries[i];
        // A code never chosen (-1) has no value to send: it is refused like any other
        // code out of range.
        const int code = codeOf(*entry.data);
        if (code < 0 || code >= m_kind.codes) throw KelModelError(m_kind.invalidValue);
        control(true, code + 1, entry.start);
        // The difference is unsigned: a next entry that starts before this one ends counts as a gap.
        if (i + 1 == entries.size() || entries[i + 1]->start - entry.end > kOffGapMs)
            control(false, code + 1, entry.end);
    }
}

void KelResourceMakerOnOff::makeResources(KelResourcePool& pool, const KelEventsByTrack& eventsByTrack,
                                          std::uint32_t totalMs, KelWorkspaceSettings&,
                                          const kel::model::KelChunkList&) {
    for (const auto& track : eventsByTrack) {
        std::unique_ptr<KelResourceInfo> open;
        const auto close = [&](std::uint32_t time) {
            if (!open) return;
            open->end = std::max(time, open->start);
            open->length = open->end - open->start;
            const std::uint32_t id = open->id;
            pool.emplace(id, std::move(open));
        };
        for (const kel::model::KelEvent* event : track) {
            if (event->getType() != m_kind.eventKind) continue;
            bool on = false;
            int value = 0;
            readControl(*event, on, value);
            if (!on) {
                close(event->getTime());
                continue;
            }
            close(event->getTime());
            // Value 0 is a control without a colour or pattern: it is refused with the rest.
            if (value < 1 || value > m_kind.codes) throw KelModelError(m_kind.invalidValue);
            open = std::make_unique<KelResourceInfo>();
            open->id = m_registry.nextResourceId();
            open->type = m_kind.layoutType;
            open->channel = 0;
            open->placed = true;
            open->start = event->getTime();
            open->length = kOpenLengthMs;
            open->name = nameOf(value - 1, false);
            open->data = makeData(value - 1);
            open->lead = static_cast<std::uint32_t>(std::max(0, open->data->getDecodeTimeMs()));
        }
        close(totalMs);
    }
}

}  // namespace kel::forge
