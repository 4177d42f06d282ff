// Writes the seeds of fuzz_pngdec (the PNG fixtures and a few written images), fuzz_inflate (the
// image data of those PNGs) or fuzz_jpgdec (the JPEG fixtures) into the folder given as the only
// argument.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "PngTestSupport.h"
#include "testsupport/SeedFiles.h"

namespace fs = std::filesystem;
using namespace kel::animengines;

namespace {

// A PNG's zlib stream may be cut across several IDAT chunks at any byte, so the payloads are
// joined in file order and the chunk boundaries vanish. A PNG without IDAT gives an empty result.
// Only the SEEDS_FOR_inflate build calls this, hence the attribute.
[[maybe_unused]] std::vector<std::uint8_t> imageData(const std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> data;
    for (const test::PngChunk& chunk : test::splitChunks(png)) {
        if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
    }
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<fs::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    const fs::path& dir = *folder;
#ifdef SEEDS_FOR_jpgdec
    const std::string jpegs = std::string(KEL_IMAGE_TESTDATA) + "/image/testdata";
    if (!fs::exists(jpegs)) {
        std::cerr << "image test data missing in " << jpegs << ": run scripts/setup\n";
        return 1;
    }
    for (const auto& entry : fs::directory_iterator(jpegs)) {
        if (entry.path().extension() == ".jpeg") {
            kel::testsupport::writeSeed(dir, entry.path().filename().string(),
                                        test::readFile(entry.path().string()));
        }
    }
    // The JPEG build ends here: the PNG part below is still compiled into it but never runs.
    return 0;
#endif
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> pngs;
    const std::string root = std::string(KEL_IMAGE_TESTDATA) + "/image/png/testdata";
    // The empty entry stands for the root folder itself. The directory iterator does not descend,
    // so the subfolder needs its own turn.
    for (const char* sub : {"", "/pngsuite"}) {
        if (!fs::exists(root + sub)) {
            std::cerr << "image test data missing in " << root << ": run scripts/setup\n";
            return 1;
        }
        for (const auto& entry : fs::directory_iterator(root + sub)) {
            if (entry.path().extension() == ".png")
                pngs.emplace_back(entry.path().filename().string(), test::readFile(entry.path().string()));
        }
    }
    for (std::uint32_t colourType : {0u, 2u, 3u, 4u, 6u}) {
        test::PngSpec spec;
        spec.width = 9;
        spec.height = 5;
        spec.colourType = colourType;
        // Palette images get 4 bits, the others 8. The 48 palette bytes are 16 RGB entries,
        // exactly as many as the indices 0 to 15 that 4 bits can hold, so no index falls outside
        // the palette.
        spec.depth = colourType == 3 ? 4 : 8;
        spec.filters = test::kMixedFilters;
        if (colourType == 3) spec.palette = std::vector<std::uint8_t>(48, 7);
        // The explicit length keeps the zero byte that separates keyword and text in a tEXt chunk;
        // built from the literal alone, the string would end after "k".
        spec.texts = {std::string("k\0v", 3)};
        pngs.emplace_back("written-" + std::to_string(colourType) + ".png",
                          test::resplitIdat(test::writePng(spec), [] { return std::size_t{17}; }));
    }
    for (const auto& [name, bytes] : pngs) {
#ifdef SEEDS_FOR_inflate
        kel::testsupport::writeSeed(dir, name + ".zlib", imageData(bytes));
#else
        kel::testsupport::writeSeed(dir, name, bytes);
#endif
    }
    return 0;
}
