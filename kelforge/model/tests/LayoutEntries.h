#pragma once
// Pool entries for the layout's tests and fuzzer: a data object of every layout type, a
// song with one tempo, and the request that inserts an entry in its stored form.

#include <memory>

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
#include "kelforgemodel/KelPlacementRecord.h"
#include "kelforgemodel/KelResourceInfo.h"
#include "kelmodel/KelEventTiming.h"

namespace kel::forge::test {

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

// A request that inserts one entry given in workspace form; it takes a new id.
inline KelPlacementRecord storedEntry(int type, int channel, std::uint32_t length, std::uint32_t linkedId,
                                      std::unique_ptr<KelData> data) {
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
    return record;
}

}  // namespace kel::forge::test
