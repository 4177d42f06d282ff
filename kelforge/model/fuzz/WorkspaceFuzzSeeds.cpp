// Writes the workspace fuzzer's seeds: workspaces holding each kind of resource, written
// by the model's own writer. Usage: seeds_workspace <folder>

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
#include "kelforge/KelWorkspaceFile.h"
#include "kelmodel/KelEventNote.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/SeedFiles.h"

using namespace kel::forge;

namespace {

// Ids come from the pool's size, so they run 1, 2, 3 in the order of the calls as long as nothing
// leaves the pool. The type is stored as given, with no check against the class of data, so the
// caller must pass a matching pair.
void add(KelWorkspace& w, std::unique_ptr<KelData> data, std::int32_t type, std::uint32_t linkedId = 0) {
    auto entry = std::make_unique<KelResourceInfo>();
    entry->id = static_cast<std::uint32_t>(w.pool.size() + 1);
    entry->linkedId = linkedId;
    entry->name = "seed";
    entry->type = type;
    entry->data = std::move(data);
    // The key is read through a reference into the entry; moving the pointer hands over ownership
    // but leaves the object where it is, so the id stays readable.
    w.pool.emplace(entry->id, std::move(entry));
}

// Builds a song with a single note on its first track and a single instrument bank made from a
// generated sine wave.
std::unique_ptr<KelData> song() {
    auto midi = std::make_unique<KelDataVorsyn>();
    auto note = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
    note->setKey(10);
    note->setVelocity(40);
    note->setGate(20);
    midi->tracks[0].push_back(std::move(note));
    auto bank = std::make_unique<KelDlsEntry>();
    bank->name = "bank";
    bank->loadedData =
        kel::testsupport::writeDlsBank(kel::testsupport::bankOf(kel::testsupport::sineWave(64, 2)));
    // Copied from loadedData, which must be filled first; both fields then hold the same bytes.
    bank->data.assign(bank->loadedData.begin(), bank->loadedData.end());
    midi->dlsEntries.push_back(std::move(bank));
    return midi;
}

}  // namespace

int main(int argc, char** argv) {
    const auto folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    if (!kel::testsupport::writeSeed(*folder, "empty.kfp", KelWorkspaceFile::write(KelWorkspace{}))) return 1;

    // The ten entries below use each type from 0 to 9 once and get ids 1 to 10.
    KelWorkspace all;
    all.properties.title = "seed";
    // Fields are set through the concrete type before the call, because add takes the pointer over
    // as a KelData and leaves this one null.
    auto animation = std::make_unique<KelDataAnimation>();
    animation->storedData = {1, 2, 3};
    animation->frameTimes = {0, 100};
    add(all, std::move(animation), 7);
    // The link to 1 means the animation, which has that id only because it was added first; an
    // entry added ahead of it would take the link instead.
    add(all, std::make_unique<KelDataAnimationFrame>(), 8, 1);
    auto audio = std::make_unique<KelDataAudio>();
    audio->format = 6;
    audio->encoded = Bytes(256, 0x11);
    add(all, std::move(audio), 2);
    add(all, song(), 0);
    add(all, std::make_unique<KelDataLED>(), 5);
    auto picture = std::make_unique<KelDataPicture>();
    picture->setEncoded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
                         'R',  0,   0,   0,   4,    0,    0,    0,    4, 8, 2, 0,  0,   0},
                        KelDataPicture::kFormatPng);
    add(all, std::move(picture), 1);
    auto text = std::make_unique<KelDataText>();
    text->text = "text";
    add(all, std::move(text), 3);
    add(all, std::make_unique<KelDataVibrate>(), 6);
    add(all, std::make_unique<KelDataWipe>(), 4);
    add(all, std::make_unique<KelDataLoop>(), 9);
    return kel::testsupport::writeSeed(*folder, "every-kind.kfp", KelWorkspaceFile::write(all)) ? 0 : 1;
}
