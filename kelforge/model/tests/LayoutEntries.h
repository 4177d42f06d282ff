/*
 * Makes layout entries for tests and captures layouts as comparable values. storedEntry() fills a
 * KelResourceInfo around a data object, from the caller or from dataOfType(), and packs it as
 * bytes into a placement record. LayoutState::of() goes the other way and reads a layout into
 * plain containers, which operator== compares and differenceFrom() puts into words. A new member
 * of LayoutState has to be added to all three of these methods, or a difference in it goes unseen.
 */
#pragma once
// Pool entries for the layout's tests and fuzzer: a data object of every layout type, a
// song with one tempo, the request that inserts an entry in its stored form, and a
// snapshot of everything a layout holds.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StoredBytes.h"
#include "kelforge/KelDataAnimation.h"
#include "kelforge/KelDataAnimationFrame.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataLED.h"
#include "kelforge/KelDataLoop.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataText.h"
#include "kelforge/KelDataVibrate.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelDataWipe.h"
#include "kelforge/KelLayout.h"
#include "kelforge/KelPlacementRecord.h"
#include "kelforge/KelResourceInfo.h"
#include "kelmodel/KelEventTiming.h"

namespace kel::forge::test {

// The data object a new entry of a layout type gets.
inline std::unique_ptr<KelData> dataOfType(int type) {
    // Types 0 to 8 have their own class; any other number, such as the 9 that LayoutEditScript
    // draws, falls to the default and gives a loop. Only the picture is given contents here, the
    // rest stay as constructed.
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
    // LayoutEditScript looks in tracks[0] for the timing event when it works out the expected
    // tempo map. The values are set first, as timing is empty after the move.
    song->tracks[0].push_back(std::move(timing));
    return song;
}

// A request that inserts one entry given in workspace form; it takes a new id.
inline KelPlacementRecord storedEntry(int type, int channel, std::uint32_t length, std::uint32_t linkedId,
                                      std::unique_ptr<KelData> data) {
    KelResourceInfo info;
    info.type = type;
    info.channel = channel;
    info.start = 0;
    // Start, end and length must agree; with a start of 0 the end is the length.
    info.end = length;
    info.length = length;
    info.linkedId = linkedId;
    info.name = "entry";
    info.data = data ? std::move(data) : dataOfType(type);
    Bytes stored;
    // Writes the fields as they stand, so everything has to be set before this call.
    info.writeContents(stored);
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kPoolEntry | KelPlacementRecord::kTypeSet;
    record.data = stored;
    return record;
}

// Every field of every pool entry, the tracks, the use counts and the tempo map.
struct LayoutState {
    struct Entry {
        KelResourceCopy fields;
        // Set to true by of(), which walks the pool only. Entries in the removed store are not
        // part of a snapshot, so LayoutEditScript checks the store separately.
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
            // The lookup creates the list, so an empty track still shows up as a key and differs
            // from no track at all.
            auto& nodes = s.tracks[{key.type, key.channel}];
            for (const auto& [start, e] : track) nodes.emplace_back(start, e->id);
            // Sorting by start, then id, makes the comparison independent of the order in which
            // nodes with the same start are met, for example after an undo and redo.
            std::sort(nodes.begin(), nodes.end());
        }
        for (const auto& [start, e] : layout.visualTrack()) s.visual.emplace_back(start, e->id);
        std::sort(s.visual.begin(), s.visual.end());
        for (const auto& [key, count] : layout.trackUseCounts()) s.counts[{key.type, key.channel}] = count;
        // These doubles are later compared exactly, without a tolerance, so equal states need
        // identical values.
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
        // Left is this state and right is o, and each pair reads left/right: start 200/100 means
        // 200 here and 100 in o. When all printed pairs agree, the entries differ in a field that
        // is not printed.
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
