// A standard MIDI file imported as a MIDI resource and rendered through an engine library in
// 500-ms windows, as the polyphony suggestion renders it, for vorsyn-compare.sh to time against
// synth_playmidi and fluidsynth.
//   kelforge_vorsyn_render SONG.mid OUT.wav [ENGINE]   ENGINE as a workspace names it, orgel41.dll
//                                                      unless given; the song and one second more

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/InputFile.h"
#include "kelforge/KelSmfImporter.h"
#include "kelforgedecoders/KelVorsynDecoder.h"
#include "kelmodel/KelFile.h"
#include "testsupport/WaveFile.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: kelforge_vorsyn_render SONG.mid OUT.wav [ENGINE]\n");
        return 2;
    }
    try {
        const std::vector<std::uint8_t> bytes = kel::base::readInputFile(argv[1], 64u << 20);
        kel::forge::KelSmfImporter importer;
        kel::model::KelFile model;
        kel::model::KelFile::clearTracks(model.tracks);
        std::int32_t beats = 0;
        std::string warnings;
        const std::int32_t songMs = importer.convert(bytes, beats, model.tracks, 5, 30, warnings);

        kel::forge::KelDecoderFormat format;
        format.texts[2] = argc == 4 ? argv[3] : "orgel41.dll";
        kel::forge::KelVorsynDecoder decoder;
        decoder.configure(model, format);
        kel::forge::KelSynthRenderInfo out;
        for (double start = 0.0; start < songMs + 1000.0; start += 500.0)
            decoder.decode({out, model, format, 100, 0.0, start, start + 500.0});

        std::vector<std::int16_t> samples;
        for (const auto& chunk : out.chunks)
            samples.insert(samples.end(), chunk->samples.begin(), chunk->samples.end());
        kel::testsupport::WaveFile wave =
            kel::testsupport::pcmWave(samples, static_cast<std::uint32_t>(format.samplingRate));
        wave.channels = 2;
        wave.blockAlign = 4;
        if (!kel::testsupport::writeWaveFile(argv[2], wave)) {
            std::fprintf(stderr, "kelforge_vorsyn_render: cannot write %s\n", argv[2]);
            return 1;
        }
        std::printf("%zu chunks, %zu frames at %d Hz\n", out.chunks.size(), samples.size() / 2,
                    format.samplingRate);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelforge_vorsyn_render: %s\n", error.what());
        return 1;
    }
    return 0;
}
