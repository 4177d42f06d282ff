// Writes the seeds of fuzz_document_open: workspaces saved through the document (empty, and
// with a song, a text and their placements). Usage: seeds_document_open <folder>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelforge/KelMakerRegistry.h"
#include "kelforgedoc/KelMixerDoc.h"
#include "kelforgedoc/QuietDocumentUi.h"
#include "testsupport/SeedFiles.h"

namespace {

using namespace kel::forge;
using namespace kel::forge::doc;

// Builds one document and saves it twice, so the second seed carries on from the state of the
// first. The first save comes before anything is added. A song and then a text each go into the
// pool through addResources, and the ids it returns are what placeResources needs to put them on
// the layout. The exit code is 2 without a seed folder and 1 when a save fails.
class QuietUi : public QuietDocumentUi {
public:
    QuietUi() : QuietDocumentUi(MessageResult::Yes) {}
};

// A format 0 song: one tempo, one note of 480 ticks.
const Bytes kSong = {'M',  'T', 'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x01, 0xE0,
                     'M',  'T', 'r',  'k',  0,    0,    0,    20,   0,    0xFF, 0x51, 0x03, 0x07, 0xA1,
                     0x20, 0,   0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0,    0xFF, 0x2F, 0x00};

}  // namespace

int main(int argc, char** argv) {
    const auto folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    QuietUi ui;
    KelMakerRegistry registry{registerResourceMakers};
    KelMixerDoc document(ui, SettingsProfile((*folder / "profile.ini").string()), registry);
    if (!document.doSave((*folder / "empty.kfp").string())) return 1;

    for (const auto& [type, data] : std::vector<std::pair<KelLayoutType, Bytes>>{
             {KelLayoutType::Midi, kSong}, {KelLayoutType::Text, Bytes{'h', 'i'}}}) {
        KelPlacementRecord record;
        // The flags say which fields count: only type and data here, with no id, because
        // addResources hands the new ids back in ids.
        record.flags = KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
        record.type = static_cast<int>(type);
        record.data = data;
        std::vector<std::uint32_t> ids;
        document.addResources(record, ids);
        for (const std::uint32_t id : ids) {
            KelPlacementRecord at;
            at.flags =
                KelPlacementRecord::kIdSet | KelPlacementRecord::kStartSet | KelPlacementRecord::kLengthSet;
            at.id = id;
            at.start = 100;
            // Read from the pool entry, so it can only be taken once addResources has run.
            at.length = document.layout().findPoolEntry(id).length;
            document.placeResources({at}, 0);
        }
    }
    if (!document.doSave((*folder / "song-and-text.kfp").string())) return 1;
    // The error_code overload keeps a failed removal from throwing, so it cannot fail a run whose
    // seeds are already written.
    std::error_code ignored;
    std::filesystem::remove(*folder / "profile.ini", ignored);
    return 0;
}
