// Writes the DLS fuzzer's seeds: small banks with melodic and drum instruments, 8- and 16-bit
// waves with and without loops, several regions, and "art1" and "art2" articulation.
// Usage: seeds_dls <folder>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/DlsWriter.h"

namespace {

using namespace kel::testsupport;

// Scale comes before transform so that transform can be left out; the spec takes them the other
// way round. The zero between source and destination is the same for every connection.
DlsConnectionSpec connection(std::uint16_t source, std::uint16_t destination, std::int32_t scale,
                             std::uint16_t transform = 0) {
    return {source, 0, destination, transform, scale};
}

// An envelope, LFO and pitch-envelope set as a synthesizer's own articulation might have it.
DlsArticulationSpec articulation(DlsArtKind kind) {
    // Only the two connections from source 1 use this, so the Art1 and Art2 sets differ just in
    // their kind and in those two transforms.
    const std::uint16_t lfoTransform = kind == DlsArtKind::Art2 ? 0x4000 : 0;
    // Scales are 16.16 fixed point: 20 * 65536 is 20.0. The largest in size, -3600 * 65536, is
    // -235929600 and fits 32 bits.
    return {kind,
            {connection(0, 0x206, -1200 * 65536), connection(0, 0x207, 600 * 65536),
             connection(0, 0x209, -2400 * 65536), connection(0, 0x20A, 700 * 65536),
             connection(0, 0x30A, -3600 * 65536), connection(0, 0x30B, 0), connection(0, 0x30E, 0),
             connection(0, 0x104, -900 * 65536), connection(0, 0x105, -1200 * 65536),
             connection(2, 0x206, -1200 * 65536), connection(3, 0x207, -600 * 65536),
             connection(5, 3, 200 * 65536), connection(1, 1, 20 * 65536, lfoTransform),
             connection(1, 3, 30 * 65536, lfoTransform)}};
}

// The key range includes both ends, and cue is the index of the wave in the bank's waves.
DlsRegionSpec region(std::uint16_t low, std::uint16_t high, std::uint32_t cue) {
    DlsRegionSpec spec;
    spec.lowKey = low;
    spec.highKey = high;
    spec.cue = cue;
    return spec;
}

// Each name becomes a file name in main, so two equal names would overwrite one another.
std::vector<std::pair<std::string, DlsBankSpec>> seeds() {
    std::vector<std::pair<std::string, DlsBankSpec>> banks;

    DlsBankSpec plain;
    plain.waves = {sineWave(64, 1, 16)};
    plain.instruments = {{0, 0, {region(0, 127, 0)}, {}, {}, true, {}}};
    banks.emplace_back("melodic-16bit", plain);

    DlsBankSpec oneShot;
    DlsWaveSpec wave = sineWave(97, 3, 8, 11025);
    // Empties the wave's sample settings, the place for a loop, so that none is given with the
    // wave.
    wave.sample.reset();
    oneShot.waves = {wave};
    oneShot.instruments = {{0x0100, 5, {region(0, 127, 0)}, {}, {}, true, {}}};
    banks.emplace_back("one-shot-8bit", oneShot);

    DlsBankSpec drums;
    drums.waves = {sineWave(32, 1, 8), sineWave(48, 2, 16, 44100, 38)};
    // Each drum answers to a single key, and cue 1 picks the second wave for key 38.
    drums.instruments = {{kDlsDrumFlag, 36, {region(36, 36, 0)}, {}, {}, true, {}},
                         {kDlsDrumFlag, 38, {region(38, 38, 1)}, {}, {}, true, {}}};
    banks.emplace_back("drums", drums);

    DlsBankSpec layered;
    layered.waves = {sineWave(80, 2, 16, 22050, 48), sineWave(40, 2, 8, 22050, 72)};
    DlsRegionSpec low = region(0, 59, 0);
    low.sample = DlsSampleSpec{48, -20, -60 * 65536, DlsLoopSpec{8, 64}};
    low.articulations = {articulation(DlsArtKind::Art1)};
    DlsRegionSpec high = region(60, 127, 1);
    high.level2 = true;
    high.articulations = {articulation(DlsArtKind::Art2)};
    // high comes before low, so the regions are not listed in key order; their ranges, 0 to 59 and
    // 60 to 127, meet without overlap. The first instrument has articulation both on itself and on
    // its regions.
    layered.instruments = {{0, 1, {high, low}, {articulation(DlsArtKind::Art1)}, {}, true, {}},
                           {0, 2, {region(0, 127, 1)}, {articulation(DlsArtKind::Art2)}, {}, true, {}}};
    banks.emplace_back("regions-and-articulation", layered);
    return banks;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const auto& [name, bank] : seeds()) {
        const std::vector<std::uint8_t> image = writeDlsBank(bank);
        std::ofstream out(folder / (name + ".dls"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // Also catches a file that could not be opened, since writing to a failed stream leaves it
        // failed. Seeds written before it stay in the folder.
        if (!out) return 1;
    }
    return 0;
}
