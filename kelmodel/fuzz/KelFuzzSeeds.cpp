// Writes the fuzzer's seeds: the generated test corpus, one file per entry.
// Usage: seeds_kelfile <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testsupport/KelCorpus.h"

using namespace kel::model;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // Large seeds would raise the fuzzer's input length and slow every run.
    constexpr std::size_t kMaxSeed = 16 * 1024;
    for (const kel::testsupport::CorpusFile& file : kel::testsupport::corpus()) {
        if (file.bytes.size() > kMaxSeed) continue;
        std::ofstream out(folder / (file.name + ".jiv"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
