// Arbitrary bytes dropped on a workspace as audio, under each wave format at 4.00 and 5.30:
// WAV through libsndfile, the Dwa chunk walk, ADTS and the MP4 remux. Every refusal is a
// model error with its id; what is taken must cut into wave packets.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMakerAudio.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelEvent.h"
#include "kelmodel/KelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::forge;
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    record.data.assign(data, data + size);
    for (const auto& [major, minor] : {std::pair{4, 0}, std::pair{5, 30}}) {
        for (const int waveFormat : {0, 1, 2}) {
            KelMakerRegistry registry([](KelMakerRegistry& r) {
                r.addMaker(std::make_unique<KelResourceMakerAudio>(r),
                           {kel::model::KelEvent::kTypeWavePkt, kel::model::KelEvent::kTypeWaveCtrl1,
                            kel::model::KelEvent::kTypeWaveCtrl2},
                           {static_cast<int>(KelLayoutType::Wave)}, 0);
            });
            KelWorkspaceSettings settings;
            settings.majorVersion = major;
            settings.minorVersion = minor;
            settings.waveFormat = waveFormat;
            settings.setAudioRate(16000);
            KelResourcePool pool;
            std::vector<std::uint32_t> ids;
            try {
                registry.insertThroughMakers(pool, record, settings, ids, kWorkspaceVersion);
            } catch (const KelModelError&) {
                continue;
            }
            std::vector<const KelResourceInfo*> row;
            for (const std::uint32_t id : ids) {
                KelResourceInfo& entry = *pool.at(id);
                entry.placed = true;
                entry.start = 0;
                entry.end = entry.length;
                row.push_back(&entry);
            }
            kel::model::KelFile file;
            file.tracks.resize(4);
            std::vector<KelResourceMaker*> makers;
            registry.makersForLayoutType(static_cast<int>(KelLayoutType::Wave), makers);
            makers.at(0)->makeEvents(row, settings, file);
        }
    }
    return 0;
}
