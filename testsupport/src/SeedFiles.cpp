/*
 * Shared steps for programs that write seed files: take the folder from the command line, create
 * it, and write byte files into it.
 */
#include "testsupport/SeedFiles.h"

#include <cstdio>
#include <fstream>

namespace kel::testsupport {

std::optional<std::filesystem::path> seedFolder(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return std::nullopt;
    }
    const std::filesystem::path folder = argv[1];
    // Creates missing parents too and accepts an existing folder; a failure throws rather than
    // returning nullopt.
    std::filesystem::create_directories(folder);
    return folder;
}

bool writeSeed(const std::filesystem::path& folder, const std::string& name,
               std::span<const std::uint8_t> bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace kel::testsupport
