// Writes the reader fuzzer's seeds: Dwa files of each mode that a Dwa file may hold, and one with the
// optional chunks. Usage: seeds_dwaformat <folder>

#include <filesystem>
#include <optional>
#include <string>

#include "dwaformat/CodecIds.h"
#include "dwaformat/DwaFile.h"
#include "dwaformat/MemoryRiffStream.h"
#include "dwaformat/RiffStream.h"
#include "testsupport/SeedFiles.h"

using namespace kel::dwaformat;

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    int index = 0;
    for (const GUID& mode : {kModeVariable, kModeHalfMax, kModeFixedFull, kModeFixedHalf}) {
        MemoryRiffStream s;
        writeDwaHeader(s, kCodecVocxVexlon, 2, mode);
        const uint8_t packets[] = {1, 0x12, 0x34, 0x00, 4, 9, 9, 9, 2, 1, 2, 3, 4, 5, 6, 7};
        s.seek(kDwaHeaderBytes);
        s.write(packets, sizeof packets);
        finishDwaFile(s, 3, sizeof packets);
        if (index == 0) {
            const uint8_t text[] = {'h', 'e', 'l', 'l', 'o'};
            setRiffChunk(s, "text", nullptr, text, 5, 12, 0);
            const uint8_t config[] = {0x34, 0x12};
            setRiffChunk(s, "cnfg", nullptr, config, 2, 12, 0);
        }
        if (!kel::testsupport::writeSeed(*folder, "dwa" + std::to_string(index++) + ".dwa", s.bytes()))
            return 1;
    }
    return 0;
}
