// Writes the seeds of fuzz_parser_load: the model's generated corpus and files with
// every kind of content the parser scans.
// Usage: seeds_parser_load <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "PacketContents.h"
#include "testsupport/KelCorpus.h"

// Gathers all seeds in memory first and writes them at the end, each under its own name in the
// folder. Names must therefore differ, or a later seed replaces an earlier one. A wrong argument
// count returns 2 before anything is created.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seeds_parser_load <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    auto files = kel::testsupport::corpus();
    using kel::testsupport::KelFixture;
    {
        KelFixture b = KelFixture::placed(5, 30);
        b.dls({1, 2, 3})
            .animationChunk(1, keltest::wexWithSize(176, 144))
            .noteAt(0, 0, 20, 10)
            .ledAt(10, true, 3)
            .vibrationAt(20, true, 1)
            .textAt(30, "text")
            .pictureAt(40, 2, keltest::pngHead(100, 200));
        files.push_back({"parser_everything", b.bytes()});
    }
    {
        KelFixture b = KelFixture::placed(5, 0);
        // Frames from two differing adtsFrame calls are joined back to back, so a single wave
        // packet carries both kinds.
        keltest::KelBytes frames = keltest::adtsFrame(4, 2, 20);
        const auto crc = keltest::adtsFrame(4, 2, 10, true);
        frames.insert(frames.end(), crc.begin(), crc.end());
        b.waveAt(0, 7, 44100, frames).noteAt(0, 0, 1, 1).loopForeverAt(500);
        files.push_back({"parser_aac_loop", b.bytes()});
    }
    {
        KelFixture b = KelFixture::placed(4, 1);
        // The 512 bytes with a last argument of 256 make two whole blocks.
        b.waveAt(0, 6, 16000, keltest::KelBytes(512, 0x33), false, 256)
            .waveAt(100, 5, 8000, keltest::KelBytes(70, 1));
        files.push_back({"parser_waves", b.bytes()});
    }
    {
        // ADPCM packets in blocks the ADPCM pin does not announce: the load re-blocks them.
        KelFixture b = KelFixture::placed(5, 0);
        // The last argument varies the fit: 1100 bytes in blocks of 512 leave 76 over, 1024 in
        // blocks of 256 make exactly four, and 300 in blocks of 3 make a hundred tiny ones.
        b.waveAt(0, 6, 8000, keltest::KelBytes(1100, 0x5A), false, 512)
            .waveAt(200, 6, 32000, keltest::KelBytes(1024, 0x21), true, 256)
            .waveAt(400, 6, 16000, keltest::KelBytes(300, 0x77), false, 3);
        files.push_back({"parser_adpcm_reblock", b.bytes()});
    }
    for (const auto& file : files) {
        // Binary mode keeps each 0x0A byte as it is on platforms whose text mode would expand it.
        std::ofstream out(folder / file.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
    }
    return 0;
}
