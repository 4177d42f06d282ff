#pragma once
// A layout over its own settings and an empty maker registry, filled with pool entries
// inserted as stored entries, and a snapshot of everything the layout holds.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "StoredBytes.h"
#include "kelforgemodel/KelDataAnimation.h"
#include "kelforgemodel/KelDataAnimationFrame.h"
#include "kelforgemodel/KelDataAudio.h"
#include "kelforgemodel/KelDataLED.h"
#include "kelforgemodel/KelDataLoop.h"
#include "kelforgemodel/KelDataPicture.h"
#include "kelforgemodel/KelDataText.h"
#include "kelforgemodel/KelDataVibrate.h"
#include "kelforgemodel/KelDataVorsyn.h"
#include "kelforgemodel/KelDataWipe.h"
#include "kelforgemodel/KelLayout.h"
#include "kelmodel/KelEventTiming.h"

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

// The data object a new entry of a layout type gets.
inline std::unique_ptr<KelData> dataOfType(int type) {
    switch (type) {
        case 0:
            return std::make_unique<KelDataVorsyn>();
        case 1: {
            auto picture = std::make_unique<KelDataPicture>();
            picture->setEncoded(pngHead(16, 8), KelDataPicture::kFormatPng);
            picture->majorVersion = 5;  // 200 ms to decode
            return picture;
        }
        case 2:
            return std::make_unique<KelDataAudio>();
        case 3:
            return std::make_unique<KelDataText>();
        case 4:
            return std::make_unique<KelDataWipe>();
        case 5:
            return std::make_unique<KelDataLED>();
        case 6:
            return std::make_unique<KelDataVibrate>();
        case 7:
            return std::make_unique<KelDataAnimation>();
        case 8:
            return std::make_unique<KelDataAnimationFrame>();
        default:
            return std::make_unique<KelDataLoop>();
    }
}

// A song whose only timing event sets timebase and tempo at its start.
inline std::unique_ptr<KelDataVorsyn> timedSong(int timebase, int tempo) {
    auto song = std::make_unique<KelDataVorsyn>();
    auto timing = std::make_unique<kel::model::KelEventTiming>();
    timing->setTimebase(timebase);
    timing->setTempo(tempo);
    song->tracks[0].push_back(std::move(timing));
    return song;
}

struct LayoutFixture {
    explicit LayoutFixture(int major = 3, int minor = 0) {
        settings.majorVersion = major;
        settings.minorVersion = minor;
        layout = std::make_unique<KelLayout>(settings, kWorkspaceVersion, registry);
    }

    // Inserts one entry as a stored pool entry; returns its new id.
    std::uint32_t insert(int type, std::uint32_t length, std::unique_ptr<KelData> data = nullptr,
                         int channel = 0, std::uint32_t linkedId = 0) {
        KelResourceInfo info;
        info.type = type;
        info.channel = channel;
        info.start = 0;
        info.end = length;
        info.length = length;
        info.linkedId = linkedId;
        info.name = "entry";
        info.data = data ? std::move(data) : dataOfType(type);
        Bytes stored;
        info.writeContents(stored);
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kPoolEntry | KelPlacementRecord::kTypeSet;
        record.data = stored;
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
