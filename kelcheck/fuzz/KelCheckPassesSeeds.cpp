// Writes the seeds of fuzz_kelcheck_passes: the generated test corpus, each file after each
// choice of conversion byte.
// Usage: seeds_kelcheck_passes <folder>

#include <cstdint>
#include <vector>

#include "testsupport/KelCorpus.h"
#include "testsupport/SeedFiles.h"

using namespace kel::testsupport;

int main(int argc, char** argv) {
    const auto folder = seedFolder(argc, argv);
    if (!folder) return 2;
    for (const CorpusFile& file : corpus()) {
        if (file.bytes.size() + 1 > kMaxSeedBytes) continue;
        for (std::uint8_t conversion = 0; conversion < 3; ++conversion) {
            std::vector<std::uint8_t> seed{conversion};
            seed.insert(seed.end(), file.bytes.begin(), file.bytes.end());
            if (!writeSeed(*folder, file.name + "-" + std::to_string(conversion) + ".bin", seed)) return 1;
        }
    }
    return 0;
}
