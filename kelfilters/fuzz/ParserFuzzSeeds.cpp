// Writes the seeds of fuzz_parser_load: the model's generated corpus and files with
// every kind of content the parser scans.
// Usage: seeds_parser_load <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "KelFiles.h"
#include "testsupport/KelCorpus.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seeds_parser_load <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    auto files = kel::testsupport::corpus();
    using keltest::KelBuilder;
    {
        KelBuilder b(5, 30);
        b.dls({1, 2, 3})
            .animationChunk(1, keltest::wexWithSize(176, 144))
            .note(0, 0, 20, 10)
            .led(10, true, 3)
            .vibration(20, true, 1)
            .textPacket(30, "text")
            .picture(40, 2, keltest::pngHead(100, 200));
        files.push_back({"parser_everything", b.bytes()});
    }
    {
        KelBuilder b(5, 0);
        keltest::KelBytes frames = keltest::adtsFrame(4, 2, 20);
        const auto crc = keltest::adtsFrame(4, 2, 10, true);
        frames.insert(frames.end(), crc.begin(), crc.end());
        b.wave(0, 7, 44100, frames).note(0, 0, 1, 1).endlessLoop(500);
        files.push_back({"parser_aac_loop", b.bytes()});
    }
    {
        KelBuilder b(4, 1);
        b.wave(0, 6, 16000, keltest::KelBytes(512, 0x33), false, 256)
            .wave(100, 5, 8000, keltest::KelBytes(70, 1));
        files.push_back({"parser_waves", b.bytes()});
    }
    {
        // ADPCM packets in blocks the ADPCM pin does not announce: the load re-blocks them.
        KelBuilder b(5, 0);
        b.wave(0, 6, 8000, keltest::KelBytes(1100, 0x5A), false, 512)
            .wave(200, 6, 32000, keltest::KelBytes(1024, 0x21), true, 256)
            .wave(400, 6, 16000, keltest::KelBytes(300, 0x77), false, 3);
        files.push_back({"parser_adpcm_reblock", b.bytes()});
    }
    for (const auto& file : files) {
        std::ofstream out(folder / file.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
    }
    return 0;
}
