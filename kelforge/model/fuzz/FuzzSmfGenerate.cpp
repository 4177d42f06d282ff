// Arbitrary bytes as a MIDI file placed on a layout and generated into a Kel file: what
// imports must generate (or fail with a writer's message id), and the file read back
// must write the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "kelforge/KelLayout.h"
#include "kelforge/ModelError.h"
#include "kelmodel/KelError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kel::forge;
    for (const char* version : {"0300", "0530"}) {
        KelWorkspaceSettings settings;
        KelMakerRegistry registry(registerResourceMakers);
        KelLayout layout(settings, kWorkspaceVersion, registry);
        KelFileProperties properties = layout.getFileProperties();
        properties.version = version;
        layout.setFileProperties(properties);
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        record.data.assign(data, data + size);
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        try {
            layout.insertResources(record, ids, out);
        } catch (const KelModelError&) {
            continue;
        } catch (const kel::model::KelRuntimeError&) {
            continue;
        }
        for (const std::uint32_t id : ids) {
            KelPlacementRecord place;
            place.flags =
                KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
            place.id = id;
            place.start = 1230;
            place.length = layout.findPoolEntry(id).length;
            layout.placeResource({place}, out, KeepGroup::No, 0);
        }
        Bytes file;
        try {
            layout.generateKelFile(file);
        } catch (const kel::model::KelRuntimeError&) {
            continue;
        }
        kel::model::KelFile read;
        read.parse(file);
        Bytes again;
        read.getData(again, kel::model::KelFile::Prepare::No);
        if (again != file) std::abort();
    }
    return 0;
}
