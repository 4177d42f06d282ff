// Writes the DLS bank fuzzer's seeds: the preset banks and the banks of the tests.
// Usage: seeds_dls_bank <folder>

#include <string>

#include "kelforgedls/CPresetDLSInfo.h"
#include "kelforgedls/PresetDlsBanks.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/SeedFiles.h"

// Writes one seed for each catalogued preset bank, then four small banks built here for cases such
// as drums, two instruments and a missing instrument header. The exit code is 2 without a folder,
// 1 at the first failed write and 0 otherwise.
int main(int argc, char** argv) {
    using namespace kel::testsupport;
    const auto folder = seedFolder(argc, argv);
    if (!folder) return 2;
    for (const auto& entry : kel::forge::dls::CPresetDLSInfo::entries()) {
        const auto bank = kel::forge::dls::presetDlsResource(entry.resourceId);
        if (!writeSeed(*folder, "preset-" + std::to_string(entry.resourceId) + ".dls",
                       std::vector<std::uint8_t>(bank.begin(), bank.end())))
            return 1;
    }
    DlsBankSpec drums = bankOf(sineWave(300, 3, 8), 5);
    drums.instruments[0].bank = kDlsDrumFlag | 0x0102;
    DlsBankSpec two = bankOf(sineWave(64, 2), 63);
    // Copies the first instrument, so the two differ only in what is set next.
    two.instruments.push_back(two.instruments[0]);
    two.instruments[1].program = 64;
    // The INAM size of 5 counts "Lead1" alone; the last zero pads the odd-sized chunk to an even
    // length, as RIFF requires.
    two.instruments[1].extra = {
        {"LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 5, 0, 0, 0, 'L', 'e', 'a', 'd', '1', 0}}};
    DlsBankSpec noHeader = bankOf(sineWave(40, 1, 8));
    noHeader.instruments[0].header = false;
    const bool written = writeSeed(*folder, "sine.dls", writeDlsBank(bankOf(sineWave(200, 2)))) &&
                         writeSeed(*folder, "drums.dls", writeDlsBank(drums)) &&
                         writeSeed(*folder, "two.dls", writeDlsBank(two)) &&
                         writeSeed(*folder, "no-header.dls", writeDlsBank(noHeader));
    return written ? 0 : 1;
}
