// Writes the seeds of fuzz_vantil: the compiler tests' texts.
// Usage: seeds_vantil <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "VantilSamples.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& [name, text] : syntaxtest::vantilSamples()) {
        std::ofstream out(folder / (name + ".vtl"), std::ios::binary);
        out << text;
        if (!out) return 1;
    }
    return 0;
}
