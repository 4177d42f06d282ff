// Writes the fuzzer's seeds: the generated test corpus, one file per entry.
// Usage: seeds_kelfile <folder>

#include "testsupport/KelCorpus.h"
#include "testsupport/SeedFiles.h"

using namespace kel::testsupport;

int main(int argc, char** argv) {
    const auto folder = seedFolder(argc, argv);
    if (!folder) return 2;
    for (const CorpusFile& file : corpus()) {
        if (file.bytes.size() <= kMaxSeedBytes && !writeSeed(*folder, file.name + ".jiv", file.bytes))
            return 1;
    }
    return 0;
}
