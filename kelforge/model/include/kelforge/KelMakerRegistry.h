#pragma once
// The resource makers by event kind, layout type and group, the id counter of pool
// entries, and the routines that dispatch to the makers: insertion, export of the
// placed entries, import of a Kel file, and the pool section of the workspace file.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kelforge/KelResourceMaker.h"

namespace kel::forge {

class ModelReporter;

class KelMakerRegistry {
public:
    // Fills a new registry with its makers, in allMakers order.
    using MakerSetup = std::function<void(KelMakerRegistry&)>;

    // A registry with the makers that setup registers (none without one).
    explicit KelMakerRegistry(const MakerSetup& setup = {});
    KelMakerRegistry(const KelMakerRegistry&) = delete;
    KelMakerRegistry& operator=(const KelMakerRegistry&) = delete;

    // The process-wide registry; its makers register through registerResourceMakers on
    // the first call.
    static KelMakerRegistry& instance();

    // Takes a maker and files it under its event kinds, layout types and group.
    KelResourceMaker& addMaker(std::unique_ptr<KelResourceMaker> maker, const std::vector<int>& kinds,
                               const std::vector<int>& types, int group);

    void makersForEventKind(int kind, std::vector<KelResourceMaker*>& out) const;
    void makersForLayoutType(int type, std::vector<KelResourceMaker*>& out) const;
    // Every maker, the group map walked in key order, registration order within a group.
    const std::vector<KelResourceMaker*>& allMakers();

    // Where the makers send their questions, notices and log lines; none by default.
    void setReporter(ModelReporter* reporter) { m_reporter = reporter; }
    ModelReporter* reporter() const { return m_reporter; }

    // While set, makeEvents may move the events of the entries it is given into the file
    // rather than copy them (KelLayout::generateLastKelFile).
    void setEventsHandedOver(bool handedOver) { m_eventsHandedOver = handedOver; }
    bool eventsHandedOver() const { return m_eventsHandedOver; }

    std::uint32_t nextResourceId() { return m_nextId++; }
    void setNextResourceId(std::uint32_t id) { m_nextId = id; }
    std::uint32_t peekNextResourceId() const { return m_nextId; }
    // The id counter back to 1 and every maker's name counter back to 1.
    void resetMakers();

    void insertThroughMakers(KelResourcePool& pool, const KelPlacementRecord& record,
                             KelWorkspaceSettings& settings, std::vector<std::uint32_t>& newIds,
                             std::uint32_t workspaceVersion);
    void makeAllEvents(kel::model::KelFile& kelFile, const KelRows& rows,
                       const KelWorkspaceSettings& settings);
    void importKelEvents(KelResourcePool& pool, const kel::model::KelFile& kelFile,
                         KelWorkspaceSettings& settings, std::map<int, std::uint32_t>& unmatchedKindCounts,
                         ModelReporter* reporter);
    // As importKelEvents, on a model the caller has no further use for the events of: their
    // times are set in place instead of on a copy, and the makers take the events of their
    // kinds out of it.
    void importKelEventsInPlace(KelResourcePool& pool, kel::model::KelFile& kelFile,
                                KelWorkspaceSettings& settings,
                                std::map<int, std::uint32_t>& unmatchedKindCounts, ModelReporter* reporter);

    // The pool section: the count and the entries in ascending id order, ids renumbered 1..n.
    // afterEntry, when given, is called with out's buffer after each entry; it may pass the
    // bytes on and clear the buffer, so that a writer never holds more than one entry.
    static void writeResourcePool(KelFieldOut out, const KelResourcePool& pool,
                                  const std::function<void(Bytes&)>& afterEntry = {});
    // Reads entries up to end into the pool, links frames to their animations and sets the
    // next id past the largest id read. Raises the readers' errors and 69004 for an id read
    // twice; entries read before an error stay in the pool.
    void readResourcePool(KelResourcePool& pool, BytePtr& pos, BytePtr end, std::uint32_t workspaceVersion);

private:
    std::vector<std::unique_ptr<KelResourceMaker>> m_makers;  // registration order
    std::multimap<int, KelResourceMaker*> m_byKind;
    std::multimap<int, KelResourceMaker*> m_byType;
    std::multimap<int, KelResourceMaker*> m_byGroup;
    std::vector<KelResourceMaker*> m_all;
    bool m_allBuilt = false;
    std::uint32_t m_nextId = 1;
    ModelReporter* m_reporter = nullptr;
    bool m_eventsHandedOver = false;
};

// Registers the suite's makers with a registry (the process-wide one among them).
void registerResourceMakers(KelMakerRegistry& registry);

}  // namespace kel::forge
