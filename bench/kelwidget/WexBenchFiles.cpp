// Writes the Wex animations of convert-animations.sh into the folder given as the only argument:
// a handset-screen animation of 30 frames and one of the largest screen with 120 frames, each
// an object moved across its frames, written by the Wex engine's test writer.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "WexStreams.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kelwidget_bench_wexfiles FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    struct File {
        const char* name;
        std::uint8_t width, height;
        std::size_t frames;
    };
    for (const File& file : {File{"handset.wex", 120, 160, 30}, File{"large.wex", 255, 255, 120}}) {
        const std::vector<std::uint16_t> delays(file.frames, 100);
        const auto bytes = keltest::convert::wexAnimation(file.width, file.height, delays);
        std::ofstream out(folder / file.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return 1;
    }
    return 0;
}
