// Writes the seeds of fuzz_vantil: the compiler tests' texts and the test descriptions.
// Usage: seeds_vantil <folder>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "VantilSamples.h"
#include "testsupport/SeedFiles.h"

// Gathers seeds from two sources into one folder: sample texts held in memory, then the
// description files copied from the source tree. Any failed write or copy ends the run with 1.
int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> seeds = kel::testsupport::seedFolder(argc, argv);
    if (!seeds) return 2;
    const std::filesystem::path& folder = *seeds;
    for (const auto& [name, text] : syntaxtest::vantilSamples()) {
        // A view of the text's own bytes without a copy, valid while the sample exists.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                  text.size());
        if (!kel::testsupport::writeSeed(folder, name + ".vtl", bytes)) return 1;
    }
    std::error_code error;
    const std::filesystem::path descriptions =
        std::filesystem::path(KEL_SOURCE_DIR) / "syntaxengine/tests/descriptions";
    for (const auto& entry : std::filesystem::directory_iterator(descriptions, error)) {
        // Overwriting lets the tool run again on the same folder; a description named like a
        // sample replaces it.
        std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) return 1;
    }
    return 0;
}
