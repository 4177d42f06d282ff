// One import of a standard MIDI file, for smf-compare.sh to time against midicsv and mido.
//   kelforge_smf_import FILE    converts FILE into Kel MIDI events (version 5.30) and prints their count

#include <cstdio>
#include <filesystem>
#include <vector>

#include "kelforgemodel/KelSmfImporter.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelforge_smf_import FILE\n");
        return 2;
    }
    // The whole file in one read, into a buffer of its size.
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(argv[1], sizeError);
    if (sizeError) {
        std::fprintf(stderr, "kelforge_smf_import: %s\n", sizeError.message().c_str());
        std::fclose(file);
        return 1;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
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
