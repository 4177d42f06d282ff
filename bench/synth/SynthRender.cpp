// Renders the dense minute of SynthBench to a WAV file, or writes it as midicsv text for
// csvmidi, so that compare.sh can time the engine against a peer on the same song.
// Usage: synth_render wav OUT.wav | synth_render csv OUT.csv

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DenseSong.h"
#include "synthtest/EngineWave.h"
#include "synthtest/TestRom.h"

int main(int argc, char** argv) {
    using namespace kel::synth;
    using namespace kel::synth::engine;
    using kel::synth::test::TestRom;
    if (argc != 3 || (std::string(argv[1]) != "wav" && std::string(argv[1]) != "csv")) {
        std::fprintf(stderr, "usage: synth_render wav OUT.wav | synth_render csv OUT.csv\n");
        return 2;
    }
    const std::vector<bench::SongEvent> song = bench::denseSong();
    if (std::string(argv[1]) == "csv") {
        std::ofstream file(argv[2], std::ios::trunc);
        file << bench::songAsMidiCsv(song);
        return file ? 0 : 1;
    }
    const TestRom rom;
    auto poolA = createVoicePool(rom.poolA(), kPoolATables44);
    auto poolB = createVoicePool(rom.poolB(), kPoolBTables44);
    auto synth = createSynthInstance(poolA.get(), poolB.get(), 0, 72);
    if (!synth) return 1;
    resetChannels(*synth);
    std::vector<std::int32_t> pcm;
    pcm.reserve(static_cast<std::size_t>(bench::kSongSeconds * 44100 * 2 + kBlockSamples));
    bench::playSong(*synth, song,
                    [&](const auto& block) { pcm.insert(pcm.end(), block.begin(), block.end()); });
    // Dense content sums far beyond one voice's level: leave headroom for it.
    return test::writeWav(argv[2], pcm, 8) ? 0 : 1;
}
