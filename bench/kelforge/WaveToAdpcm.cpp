// One WAV file into an ADPCM wave resource, for adpcm-compare.sh to time against sox.
//   kelforge_wave_to_adpcm IN.wav OUT.wav    inserts IN.wav as the audio maker does under the
//   ADPCM wave format at 16000 Hz and writes the resource's ADPCM WAV export to OUT.wav

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "base/LargePages.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMakerAudio.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kelforge_wave_to_adpcm IN.wav OUT.wav\n");
        return 2;
    }
    using namespace kel::forge;
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kDataSet;
    // The file's bytes as a drop hands them over. The buffer is advised onto large pages before
    // its first touch: one fault per 2 MiB instead of one per 4 KiB.
    const auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    record.data.reserve(size);
    kel::base::adviseLargePages(record.data.data(), size);
    record.data.resize(size);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(record.data.data()), static_cast<std::streamsize>(record.data.size()));
    KelWorkspaceSettings settings;
    settings.majorVersion = 5;
    settings.minorVersion = 30;
    settings.waveFormat = 1;
    settings.setAudioRate(16000);
    KelMakerRegistry registry;
    KelResourceMakerAudio maker(registry);
    KelResourcePool pool;
    std::vector<std::uint32_t> ids;
    Bytes out;
    try {
        if (!maker.accepts(record, settings)) throw std::runtime_error("not a WAV file");
        maker.insertResource(pool, record, settings, ids);
        const auto& audio = dynamic_cast<const KelDataAudio&>(*pool.at(ids.at(0))->data);
        KelDataAudio::makeAdpcmWavFile(out, audio.encoded, audio.rate, audio.blockAlign);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelforge_wave_to_adpcm: %s\n", error.what());
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return 0;
}
