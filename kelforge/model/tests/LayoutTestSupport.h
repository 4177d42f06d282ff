#pragma once
// A layout over its own settings and an empty maker registry, filled with pool entries
// inserted as stored entries, and a snapshot of everything the layout holds.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LayoutEntries.h"
#include "kelforgemodel/KelLayout.h"

namespace kel::forge::test {

// A content whose decoding time and fixed length the test chooses.
class TimedData : public KelData {
public:
    TimedData(int decodeMs, bool fixed) : m_decodeMs(decodeMs), m_fixed(fixed) {}
    KelDataType type() const override { return KelDataType::LED; }
    std::unique_ptr<KelData> clone() const override { return std::make_unique<TimedData>(*this); }
    bool hasFixedLength() const override { return m_fixed; }
    int getDecodeTimeMs() const override { return m_decodeMs; }
    void constructContents(BytePtr&, BytePtr, std::uint32_t) override {}

protected:
    void writeFields(Bytes&) const override {}

private:
    int m_decodeMs;
    bool m_fixed;
};

struct LayoutFixture {
    explicit LayoutFixture(int major = 3, int minor = 0) {
        settings.majorVersion = major;
        settings.minorVersion = minor;
        layout = std::make_unique<KelLayout>(settings, kWorkspaceVersion, registry);
    }

    // Inserts one entry as a stored pool entry; returns its new id.
    std::uint32_t insert(int type, std::uint32_t length, std::unique_ptr<KelData> data = nullptr,
                         int channel = 0, std::uint32_t linkedId = 0) {
        const KelPlacementRecord record = storedEntry(type, channel, length, linkedId, std::move(data));
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        layout->insertResources(record, ids, out);
        EXPECT_EQ(ids.size(), 1u);
        return ids.empty() ? 0 : ids.back();
    }

    // Inserts an entry and gives it a content of the test's choosing; the history is cleared.
    std::uint32_t insertTimed(int type, std::uint32_t length, int decodeMs, bool fixed, int channel = 0) {
        const std::uint32_t id = insert(type, length, nullptr, channel);
        layout->clearHistory();
        layout->findPoolEntry(id).data = std::make_unique<TimedData>(decodeMs, fixed);
        return id;
    }

    static KelPlacementRecord at(std::uint32_t id, std::uint32_t start, std::uint32_t length) {
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        record.id = id;
        record.start = start;
        record.length = length;
        return record;
    }

    bool place(std::uint32_t id, std::uint32_t start, KeepGroup keep = KeepGroup::No) {
        KelLayoutOutputs out;
        return layout->placeResource({at(id, start, layout->findPoolEntry(id).length)}, out, keep, 0);
    }

    std::uint32_t startOf(std::uint32_t id) { return layout->findPoolEntry(id).start; }

    KelWorkspaceSettings settings;
    KelMakerRegistry registry;
    std::unique_ptr<KelLayout> layout;
};

// Every field of every pool entry, the tracks, the use counts and the tempo map.
struct LayoutState {
    struct Entry {
        KelResourceCopy fields;
        bool inPool;
        bool operator==(const Entry& o) const { return inPool == o.inPool && fields.sameFields(o.fields); }
    };
    std::map<std::uint32_t, Entry> entries;
    std::map<std::pair<int, int>, std::vector<std::pair<std::uint32_t, std::uint32_t>>> tracks;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> visual;
    std::map<std::pair<int, int>, std::uint32_t> counts;
    std::vector<std::pair<std::uint32_t, double>> tempo;

    static LayoutState of(const KelLayout& layout) {
        LayoutState s;
        for (const auto& [id, e] : layout.getResourcePool()) s.entries[id] = {KelResourceCopy::of(*e), true};
        for (const auto& [key, track] : layout.tracks()) {
            auto& nodes = s.tracks[{key.type, key.channel}];
            for (const auto& [start, e] : track) nodes.emplace_back(start, e->id);
            std::sort(nodes.begin(), nodes.end());
        }
        for (const auto& [start, e] : layout.visualTrack()) s.visual.emplace_back(start, e->id);
        std::sort(s.visual.begin(), s.visual.end());
        for (const auto& [key, count] : layout.trackUseCounts()) s.counts[{key.type, key.channel}] = count;
        for (const auto& seg : layout.tempoMap().segments())
            s.tempo.emplace_back(seg.position, seg.msPerTick);
        return s;
    }
    bool operator==(const LayoutState& o) const {
        return entries == o.entries && tracks == o.tracks && visual == o.visual && counts == o.counts &&
               tempo == o.tempo;
    }
    // The first difference, for failure messages.
    std::string differenceFrom(const LayoutState& o) const {
        for (const auto& [id, e] : entries) {
            const auto it = o.entries.find(id);
            if (it == o.entries.end()) return "entry " + std::to_string(id) + " only on the left";
            if (!(e == it->second))
                return "entry " + std::to_string(id) + ": start " + std::to_string(e.fields.start) + "/" +
                       std::to_string(it->second.fields.start) + " end " + std::to_string(e.fields.end) +
                       "/" + std::to_string(it->second.fields.end) + " lead " +
                       std::to_string(e.fields.lead) + "/" + std::to_string(it->second.fields.lead) +
                       " placed " + std::to_string(e.fields.placed) + "/" +
                       std::to_string(it->second.fields.placed) + " channel " +
                       std::to_string(e.fields.channel) + "/" + std::to_string(it->second.fields.channel) +
                       " pool " + std::to_string(e.inPool) + "/" + std::to_string(it->second.inPool);
        }
        for (const auto& [id, e] : o.entries)
            if (!entries.contains(id)) return "entry " + std::to_string(id) + " only on the right";
        if (tracks != o.tracks) return "tracks differ";
        if (visual != o.visual) return "visual track differs";
        if (counts != o.counts) return "use counts differ";
        if (tempo != o.tempo) return "tempo maps differ";
        return "";
    }
};

}  // namespace kel::forge::test
