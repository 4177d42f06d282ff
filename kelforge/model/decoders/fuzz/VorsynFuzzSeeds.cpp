// Writes the synthesizer decoder fuzzer's seeds: each Kel file of the test corpus behind a few
// window prefixes (consecutive 500-ms windows, a jump back, a tempo change at 200 %).
// Usage: seeds_vorsyn_decoder <folder>
#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/KelCorpus.h"
#include "testsupport/SeedFiles.h"

using namespace kel::testsupport;

int main(int argc, char** argv) {
    const auto folder = seedFolder(argc, argv);
    if (!folder) return 2;
    const std::vector<std::vector<std::uint8_t>> prefixes = {
        // percent 100, no change; [0, 500) and five windows going on from there
        {99, 0, 0, 0, 0, 82, 0x80, 82, 0x80, 82, 0x80, 82, 0x80, 82, 0x80, 82},
        // percent 200, a change at 1000 ms; a jump back and an empty window
        {199, 0, 0x71, 0x0b, 10, 82, 0x80, 82, 0, 82, 0x80, 32, 0x80, 82, 30, 10},
    };
    int index = 0;
    for (const CorpusFile& file : corpus()) {
        for (const auto& prefix : prefixes) {
            std::vector<std::uint8_t> seed = prefix;
            seed.insert(seed.end(), file.bytes.begin(), file.bytes.end());
            if (seed.size() <= kMaxSeedBytes &&
                !writeSeed(*folder, file.name + "-" + std::to_string(index++) + ".bin", seed))
                return 1;
        }
    }
    return 0;
}
