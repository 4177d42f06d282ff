// The Edit MIDI dialog's polyphony suggestion on a standard MIDI file: the song imported as a
// MIDI resource and measured by the voice meter in 500-ms windows, for voicepeaks-compare.sh to
// time against fluidsynth rendering the same file.
//   kelforge_voice_peaks SONG.mid [ENGINE]   ENGINE as a workspace names it, orgel41.dll unless given

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/InputFile.h"
#include "kelforge/KelSmfImporter.h"
#include "kelforgemidi/KelEditMidi.h"
#include "kelmodel/KelFile.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kelforge_voice_peaks SONG.mid [ENGINE]\n");
        return 2;
    }
    try {
        const std::vector<std::uint8_t> bytes = kel::base::readInputFile(argv[1], 64u << 20);
        kel::forge::KelSmfImporter importer;
        kel::forge::KelDataVorsyn resource;
        std::int32_t beats = 0;
        std::string warnings;
        importer.convert(bytes, beats, resource.tracks, 5, 30, warnings);

        // As the dialog measures its working copy.
        kel::model::KelFile song;
        song.setTracks(resource.tracks);
        kel::model::KelFile::requantizeDeltaTimes(song.tracks);
        kel::forge::midi::VoicePeaks peaks;
        kel::forge::midi::makeDecoderVoiceMeter()->measure(song, argc == 3 ? argv[2] : "orgel41.dll", peaks,
                                                           {});
        std::printf("peaks HQ %u HP %u, suggested mode %d\n", peaks.hq, peaks.hp,
                    kel::forge::midi::suggestPolyphonyMode(peaks));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelforge_voice_peaks: %s\n", error.what());
        return 1;
    }
    return 0;
}
