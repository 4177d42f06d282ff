// Writes the seeds of fuzz_render_path: the model's generated corpus and the example files,
// those of up to kMaxSeedBytes.
// Usage: seeds_render_path <folder>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "testsupport/KelCorpus.h"
#include "testsupport/SeedFiles.h"

// Exits with 2 when no seed folder is obtained and with 1 at the first seed that cannot be
// written.
int main(int argc, char** argv) {
    const auto folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    // The size test comes first, so an oversized file is skipped and does not count as a failure.
    for (const auto& file : kel::testsupport::corpus())
        if (file.bytes.size() <= kel::testsupport::kMaxSeedBytes &&
            !kel::testsupport::writeSeed(*folder, file.name, file.bytes))
            return 1;
    for (const auto& entry : std::filesystem::directory_iterator(KEL_EXAMPLES_DIR)) {
        if (entry.path().extension() != ".jiv") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        // The prefix keeps example seeds apart from corpus seeds of the same name: song.jiv is
        // written as "example-song".
        if (bytes.size() <= kel::testsupport::kMaxSeedBytes &&
            !kel::testsupport::writeSeed(*folder, "example-" + entry.path().stem().string(), bytes))
            return 1;
    }
    return 0;
}
