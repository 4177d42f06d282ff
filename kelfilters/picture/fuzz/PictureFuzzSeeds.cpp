// Writes the seeds of fuzz_picture_render: the twelve mixer output types of a few sizes, each
// behind the fuzzer's four leading bytes, into the folder given.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "kelpicture/VideoCompose.h"

// Each exit code has its own cause: 2 for a wrong argument count, 1 for an output type that is
// refused, 0 once the files have been attempted.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seeds_picture_render FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const int sizes[][2] = {{8, 6}, {17, 3}, {32, 32}};
    for (const auto& size : sizes) {
        for (int position = 0; position < kel::picture::kMixerOutputTypeCount; ++position) {
            kel::graph::MediaType type;
            if (kel::picture::GetMixerOutputType(position, size[0], size[1], &type) != kel::base::S_OK)
                return 1;
            const std::uint32_t sampleSize = type.lSampleSize;
            // The four bytes are the width less 3, the height with its top bit set at odd
            // positions, and the low 16 bits of the sample size, low byte first. For 17x3 at
            // position 1 (bottom-up RGB32, 17 x 4 x 3 = 204 bytes) they are 14, 0x83, 0xCC and 0.
            std::vector<char> bytes = {char(size[0] - 3), char(size[1] + 0x80 * (position % 2)),
                                       char(sampleSize), char(sampleSize >> 8)};
            bytes.insert(bytes.end(), type.format().begin(), type.format().end());
            std::ofstream(folder / ("type-" + std::to_string(size[0]) + "x" + std::to_string(size[1]) + "-" +
                                    std::to_string(position)),
                          std::ios::binary)
                .write(bytes.data(), std::streamsize(bytes.size()));
        }
    }
    return 0;
}
