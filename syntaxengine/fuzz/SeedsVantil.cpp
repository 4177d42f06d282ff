// Writes the seeds of fuzz_vantil: the compiler tests' texts and the test descriptions.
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
    std::error_code error;
    const std::filesystem::path descriptions =
        std::filesystem::path(KEL_SOURCE_DIR) / "syntaxengine/tests/descriptions";
    for (const auto& entry : std::filesystem::directory_iterator(descriptions, error)) {
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) return 1;
    }
    return 0;
}
