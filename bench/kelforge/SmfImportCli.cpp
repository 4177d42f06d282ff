// One import of a standard MIDI file, for smf-compare.sh to time against midicsv and mido.
//   kelforge_smf_import FILE    converts FILE into Kel MIDI events (version 5.30) and prints their count
//
// The file is mapped and its pages populated in one call rather than copied into a buffer: in a
// fresh process every page of a buffer costs a first-touch fault. A file that cannot be mapped
// is read as usual. (A file truncated while it is mapped would end the process with SIGBUS;
// a benchmark's own input is not.)

#include <sys/mman.h>

#include <cstdio>
#include <limits>
#include <span>
#include <vector>

#include "base/InputFile.h"
#include "kelforge/KelSmfImporter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelforge_smf_import FILE\n");
        return 2;
    }
    constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint8_t> read;
    std::span<const std::uint8_t> bytes;
    try {
        const kel::base::InputFile input = kel::base::openInputFile(argv[1], kMaxBytes);
        const auto size = static_cast<std::size_t>(input.status.st_size);
        void* mapped =
            size == 0 ? MAP_FAILED
                      : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, input.file.get(), 0);
        if (mapped != MAP_FAILED) {
            bytes = {static_cast<const std::uint8_t*>(mapped), size};
        } else {
            read = kel::base::readInputFile(input, argv[1], kMaxBytes);
            bytes = read;
        }
    } catch (const kel::base::InputFileError& error) {
        std::fprintf(stderr, "kelforge_smf_import: %s\n", error.what());
        return 1;
    }
    kel::forge::KelSmfImporter importer;
    kel::model::KelTrackList tracks;
    std::int32_t beats = 0;
    std::string warnings;
    try {
        importer.convert(bytes, beats, tracks, 5, 30, warnings);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelforge_smf_import: %s\n", error.what());
        return 1;
    }
    std::size_t events = 0;
    for (const auto& track : tracks) events += track.size();
    std::printf("%zu\n", events);
    return 0;
}
