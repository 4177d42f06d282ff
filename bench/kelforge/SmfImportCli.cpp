// One import of a standard MIDI file, for smf-compare.sh to time against midicsv and mido.
//   kelforge_smf_import FILE    converts FILE into Kel MIDI events (version 5.30) and prints their count

#include <cstdio>
#include <limits>
#include <vector>

#include "base/InputFile.h"
#include "kelforge/KelSmfImporter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelforge_smf_import FILE\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = kel::base::readInputFile(argv[1], std::numeric_limits<std::uint32_t>::max());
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
