// Renders the dense minute of SynthBench to a WAV file, or writes it as midicsv text for
// csvmidi, so that compare.sh can time the engine against a peer on the same song. The WAV
// file is written block by block as the song renders, and its header last.
// Usage: synth_render wav OUT.wav | synth_render csv OUT.csv

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DenseSong.h"
#include "synthtest/EngineWave.h"
#include "synthtest/TestRom.h"
#include "testsupport/WaveFile.h"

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
    kel::testsupport::WaveFormat format;
    format.channels = 2;
    format.sampleRate = 44100;
    format.blockAlign = 4;
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    const std::vector<std::uint8_t> placeholder = kel::testsupport::waveHeader(format, 0);
    file.write(reinterpret_cast<const char*>(placeholder.data()),
               static_cast<std::streamsize>(placeholder.size()));
    std::uint64_t dataBytes = 0;
    std::array<std::uint8_t, kBlockSamples * 2> bytes{};
    bench::playSong(*synth, song, [&](const auto& block) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            // Dense content sums far beyond one voice's level: leave headroom for it.
            const auto value = static_cast<std::uint16_t>(test::engineSample16(block[i], 8));
            bytes[2 * i] = static_cast<std::uint8_t>(value);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        dataBytes += bytes.size();
    });
    const std::vector<std::uint8_t> header = kel::testsupport::waveHeader(format, dataBytes);
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    return file ? 0 : 1;
}
