// Writes the seeds of fuzz_svg_picture: the PNG and JPEG files of the image test data, each
// behind one byte of drawing choices.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: seeds_svg_picture DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const fs::path data = KEL_IMAGE_TESTDATA;
    if (!fs::is_directory(data)) {
        std::cerr << "seeds_svg_picture: no image test data at " << data
                  << " (scripts/fetch-image-testdata)\n";
        return 0;
    }
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".png" && extension != ".jpeg") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // Large pictures only slow the fuzzer down.
        if (bytes.size() > (64u << 10)) continue;
        std::ofstream seed(out / ("seed-" + std::to_string(n)), std::ios::binary);
        seed.put(static_cast<char>(n * 37));
        seed << bytes;
        ++n;
    }
    return 0;
}
