// Writes the seeds of fuzz_checkbytes: registered-style alternatives over small files.
// Usage: seeds_checkbytes FOLDER

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "testsupport/SeedFiles.h"

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    // No folder came from the command line, so nothing is written and the exit code tells the
    // caller.
    if (!folder) return 2;
    // In each seed the text up to the newline gives the alternatives, and what follows is the
    // small file they are tried on.
    const std::string seeds[] = {
        std::string("0,4,,52494646,8,4,,57415645\nRIFF\x24\x08\x00\x00WAVEfmt ", 39),
        "0,2,FFF6,FFF0\n\xFF\xF1\x50\x80\x02\x1F\xFC",
        "0,4,,6C75646F\nludo\x00\x00\x00\x10",
        "-3,3,FFFFF0,454E40\nxxxxEND",
        "0,4,,4B454C54,-1,1,0F,05\nKELT....5",
    };
    int n = 0;
    for (const std::string& seed : seeds) {
        // The span only borrows the string's bytes, so it is used within this pass of the loop.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(seed.data()),
                                                  seed.size());
        // Names run from seed0 in array order, so reordering the array renames the seeds.
        kel::testsupport::writeSeed(*folder, "seed" + std::to_string(n++), bytes);
    }
    return 0;
}
