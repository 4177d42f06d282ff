// Writes the reader fuzzer's seeds: Dwa files of each mode that a Dwa file may hold, and one with the
// optional chunks. Usage: seeds_dwaformat <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dwaformat/CodecIds.h"
#include "dwaformat/DwaFile.h"
#include "dwaformat/MemoryRiffStream.h"
#include "dwaformat/RiffStream.h"

using namespace kel::dwa;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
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
        std::ofstream out(folder / ("dwa" + std::to_string(index++) + ".dwa"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(s.bytes().data()),
                  static_cast<std::streamsize>(s.bytes().size()));
        if (!out) return 1;
    }
    return 0;
}
