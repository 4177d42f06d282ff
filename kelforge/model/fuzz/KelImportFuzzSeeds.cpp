// Writes the Kel import fuzzer's seeds: files generated from layouts of LED, vibration,
// loop, text and wipe resources at three format versions, and the Kel file model's own
// seeds when its seed writer has run. Usage: seeds_kel_import <folder>

#include <filesystem>

#include "kelforge/KelLayout.h"
#include "testsupport/SeedFiles.h"

using namespace kel::forge;

namespace {

// Lays the value out low byte first whatever the host's byte order: word(3) gives 03 00 00 00.
Bytes word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Sets the version on the layout before any resource goes in. Each item then takes two steps:
// insertResources yields its id, and placeResource puts that id at the item's start with its
// length.
Bytes generated(const char* version) {
    KelWorkspaceSettings settings;
    KelMakerRegistry registry(registerResourceMakers);
    KelLayout layout(settings, kWorkspaceVersion, registry);
    KelFileProperties properties = layout.getFileProperties();
    properties.version = version;
    layout.setFileProperties(properties);
    const struct {
        int type;
        Bytes data;
        // The two items of type 5 do not overlap: the first covers 0 to 1000, the second 1050 to
        // 1550.
        std::uint32_t start, length;
    } items[] = {{3, {'h', 'i'}, 100, 500}, {4, word(3), 700, 0}, {5, word(4), 0, 1000},
                 {5, word(9), 1050, 500},   {6, word(2), 0, 800}, {9, word(3), 1000, 2000}};
    for (const auto& item : items) {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
        record.type = item.type;
        record.data = item.data;
        std::vector<std::uint32_t> ids;
        KelLayoutOutputs out;
        layout.insertResources(record, ids, out);
        KelPlacementRecord place;
        place.flags =
            KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
        // at() throws when the insert gave no id, so a layout short of an item never becomes a
        // seed.
        place.id = ids.at(0);
        place.start = item.start;
        place.length = item.length;
        layout.placeResource({place}, out, KeepGroup::No, 0);
    }
    Bytes bytes;
    layout.generateKelFile(bytes);
    return bytes;
}

}  // namespace

// Exits with 2 without a folder and with 1 at the first seed that cannot be written.
int main(int argc, char** argv) {
    const auto folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    for (const char* version : {"0300", "0400", "0530"})
        if (!kel::testsupport::writeSeed(*folder, std::string("small-makers-") + version + ".jiv",
                                         generated(version)))
            return 1;
    // A sibling of the output folder: for corpus/import this is corpus/fuzz_kelfile.
    const std::filesystem::path modelSeeds = folder->parent_path() / "fuzz_kelfile";
    // These seeds are optional: with the error code passed in, a missing folder or a failed copy
    // does not throw, and the exit code stays 0. A file name already in the output folder keeps
    // its present content.
    std::error_code error;
    if (std::filesystem::is_directory(modelSeeds, error))
        for (const auto& seed : std::filesystem::directory_iterator(modelSeeds, error))
            std::filesystem::copy_file(seed.path(), *folder / seed.path().filename(),
                                       std::filesystem::copy_options::skip_existing, error);
    return 0;
}
