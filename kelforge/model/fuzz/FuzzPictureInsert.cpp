// Arbitrary bytes dropped on a workspace as a picture at 4.00, 5.10 and 5.30: the format checks,
// the image codec, the quantiser and the handset engines. Every refusal is a model error or a
// decoder's text; what is taken must turn into picture packets.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMakerImage.h"
#include "kelmodel/KelEvent.h"
#include "kelmodel/KelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::forge;
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    record.data.assign(data, data + size);
    for (const auto& [major, minor] : {std::pair{4, 0}, std::pair{5, 10}, std::pair{5, 30}}) {
        KelMakerRegistry registry([](KelMakerRegistry& r) {
            r.addMaker(std::make_unique<KelResourceMakerImage>(r),
                       {kel::model::KelEvent::kTypePictureCtrl, kel::model::KelEvent::kTypePicturePkt},
                       {static_cast<int>(KelLayoutType::Image)}, 0);
        });
        // No GIF plug-in: a GIF ends with its notice.
        std::vector<KelResourceMaker*> makers;
        registry.makersForLayoutType(static_cast<int>(KelLayoutType::Image), makers);
        static_cast<KelResourceMakerImage*>(makers.at(0))->setGifDecoderDirectory("/nonexistent");
        KelWorkspaceSettings settings;
        settings.majorVersion = major;
        settings.minorVersion = minor;
        KelResourcePool pool;
        std::vector<std::uint32_t> ids;
        try {
            registry.insertThroughMakers(pool, record, settings, ids, kWorkspaceVersion);
        } catch (const std::runtime_error&) {
            continue;
        }
        std::vector<const KelResourceInfo*> row;
        for (const std::uint32_t id : ids) {
            KelResourceInfo& entry = *pool.at(id);
            entry.placed = true;
            entry.start = 1000;
            entry.end = entry.start + entry.length;
            row.push_back(&entry);
        }
        kel::model::KelFile file;
        makers.at(0)->makeEvents(row, settings, file);
        if (!ids.empty() && file.tracks.at(0).size() < 2) __builtin_trap();
    }
    return 0;
}
