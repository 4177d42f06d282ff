// Writes the seeds of fuzz_schedule: the model's generated corpus and a few
// files whose loops and replays the schedulers carry out.
// Usage: seeds_schedule <folder>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/KelCorpus.h"
#include "testsupport/KelFixture.h"
#include "testsupport/SeedFiles.h"

using kel::testsupport::KelFixture;

using namespace kel::model;

namespace {

constexpr int kJump = 0xD1;

// The id takes bits 4-5 and the repeat field bits 0-3, so ids must stay in 0-3 and repeats in
// 0-15: a larger id would run into the jump-back bit 0x40. For example jumpValue(true, 1, 2) is
// 0x40 | 0x10 | 0x02 = 0x52.
int jumpValue(bool jumpBack, int id, int repeatField) {
    return (jumpBack ? 0x40 : 0) | id << 4 | repeatField;
}

std::vector<kel::testsupport::CorpusFile> loopFiles() {
    std::vector<kel::testsupport::CorpusFile> files;
    {
        KelFixture file;
        file.version(5, 30).fourByteNotes();
        // Marker 0 is set before marker 1, and slot 1 jumps back before slot 0, so the second loop
        // lies inside the first.
        file.track()
            .control(0, 4, 0xC3, 125)
            .control(10, 4, kJump, jumpValue(false, 0, 0))
            .control(0, 4, kJump, jumpValue(false, 1, 0))
            .note4(5, 1, 20, 40, 60, 0)
            .control(0, 4, 0xED, 0x45)
            .packet(0, 4, 0xF2, {0x08, 'l', 'o', 'o', 'p'})
            .control(5, 4, kJump, jumpValue(true, 1, 2))
            .control(5, 4, kJump, jumpValue(true, 0, 15));
        // A marker saves the position of every track, so this second track is rewound by jumps
        // that stand in the first one.
        file.track().control(3, 4, 0xEB, 0).control(30, 4, 0xEE, 0x43);
        files.push_back({"loops_nested_endless", file.bytes()});
    }
    {
        KelFixture file;
        file.version(5, 30);
        // Both jumps back at the end name slot 2 (value 0x61), so the walk meets a second jump to
        // the same marker after the first.
        file.track()
            .packet(1, 4, 0xF3, {0x01, 0x03, 0, 'f', 'f', 0x89, 'P', 'N', 'G'})
            .packet(1, 4, 0xF1, {0x01, 0x44, 0, 0, 0, 0, 0, 1, 2})
            .packet(2, 4, 0xF1, {0x01, 0x44, 0, 0, 0, 0, 1, 3})
            .control(1, 4, kJump, jumpValue(false, 2, 0))
            .packet(5, 4, 0xF3, {0x01, 0x80, 0, 0, 0})
            .packet(5, 4, 0xF1, {0x01, 0x84, 0, 0, 0, 0, 0})
            .packet(5, 4, 0xF4, {0, 0, 0, 0, 0x40, 0x01, 'e', 'f', 0, 3})
            .control(5, 4, kJump, jumpValue(true, 2, 1))
            .control(5, 4, kJump, jumpValue(true, 2, 1));
        files.push_back({"replays_rearming_loop", file.bytes()});
    }
    return files;
}

bool write(const std::filesystem::path& folder, const kel::testsupport::CorpusFile& file) {
    return kel::testsupport::writeSeed(folder, file.name + ".jiv", file.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    const auto folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    for (const kel::testsupport::CorpusFile& file : kel::testsupport::corpus()) {
        // The size test comes first, so an oversized corpus file is skipped without counting as a
        // failure; only a failed write ends the run with 1.
        if (file.bytes.size() <= kel::testsupport::kMaxSeedBytes && !write(*folder, file)) return 1;
    }
    for (const kel::testsupport::CorpusFile& file : loopFiles()) {
        if (!write(*folder, file)) return 1;
    }
    return 0;
}
