// Writes the seeds of fuzz_animation_insert: streams of the test writer without their leading
// "morp", which the target puts back, into the folder given as the only argument.
#include <filesystem>
#include <optional>
#include <string>

#include "MorphWriter.h"
#include "testsupport/SeedFiles.h"

using namespace kel::forge::test;

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    struct Seed {
        const char* name;
        unsigned frames;
        std::uint16_t interval;
    };
    for (const Seed& s : {Seed{"walk-1", 1, 100}, Seed{"walk-4-close", 4, 60}, Seed{"walk-6", 6, 300},
                          Seed{"walk-16", 16, 200}}) {
        const Bytes stream = writeMorph(walkingSquare(s.frames, s.interval));
        kel::testsupport::writeSeed(*folder, s.name, Bytes(stream.begin() + 4, stream.end()));
    }
    return 0;
}
