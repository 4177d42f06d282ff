// Writes the decoder fuzzer's seeds: streams of valid packets of each rate, blanks and erasures.
// Usage: seeds_vocx13k <folder>

#include <filesystem>
#include <optional>
#include <string>

#include "PacketMaker.h"
#include "testsupport/SeedFiles.h"

// Returns 2 without a folder, 1 when a seed cannot be written and 0 otherwise.
int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    PacketMaker maker(1);
    const int streams[][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3},
                              {4, 4, 4, 4}, {1, 2, 3, 4}, {4, 0, 14, 1}};
    int index = 0;
    for (const auto& rates : streams) {
        // The settings byte 3 turns on both post-filters.
        std::vector<uint8_t> bytes{3};
        // Each row of four rates is run through three times, so decoder state is carried across
        // every change of rate in it.
        for (int n = 0; n < 12; ++n) {
            const int rate = rates[n % 4];
            const Packet p = rate == 0 || rate == 14 ? Packet{static_cast<uint8_t>(rate)} : maker.make(rate);
            // The length byte leaves out the rate byte, so a blank or an erasure is stored with
            // length 0.
            bytes.push_back(static_cast<uint8_t>(p.size() - 1));
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        if (!kel::testsupport::writeSeed(*folder, "stream" + std::to_string(index++) + ".bin", bytes))
            return 1;
    }
    return 0;
}
