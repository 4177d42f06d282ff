// Writes the seeds of fuzz_kelimage into the folder given as the only argument: DIBs and BMPs of
// every depth from the encoder, TIFFs and the raw layouts from the encoder, the PNG fixtures and
// the small JPEG fixtures, each behind the byte that picks its code (and, for the raw codes, the
// seven bytes of size and layout).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "imagecodec/KelImage.h"
#include "testsupport/SeedFiles.h"

namespace fs = std::filesystem;
using namespace kel::imagecodec;

namespace {

// The code goes into the first byte minus one, because the fuzzer reads it back as (byte & 0x7F) %
// 10 + 1: Bmp with topDown is 1 | 0x80 = 0x81, which gives 1 % 10 + 1 = 2 again. A seed longer
// than kMaxSeedBytes, code byte included, is dropped without a message.
void writeCoded(const fs::path& dir, const std::string& name, KelImageCodec code, bool topDown,
                const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> seed{
        static_cast<std::uint8_t>((static_cast<int>(code) - 1) | (topDown ? 0x80 : 0))};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    if (seed.size() <= kel::testsupport::kMaxSeedBytes) kel::testsupport::writeSeed(dir, name, seed);
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<fs::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    for (std::uint32_t bits : {1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
        // Five pixels fill no whole number of 32-bit words at any depth below 32, so those DIB
        // rows carry padding: at 24 bits, 15 bytes padded to 16.
        KelImage image(bits, 5, 3);
        // A palette that is not empty makes the pixels indices; 16, 24 and 32 bits go without one
        // and hold colours.
        if (bits <= 8) image.setPalette(std::vector<std::uint32_t>(1u << bits, 0x336699));
        std::uint32_t value = 0;
        // The remainder keeps each index inside the palette: at 8 bits the first pixels are 5, 10
        // and 15, at 1 bit they alternate 1 and 0.
        for (auto& pixel : image.mutablePixels())
            pixel = (value += 0x10305) % (bits <= 8 ? 1u << bits : 1u << 24);
        for (auto code : {KelImageCodec::Dib, KelImageCodec::Bmp}) {
            std::vector<std::uint8_t> bytes;
            image.save(code, bytes);
            // The flag does not describe these bytes, which save() stores bottom-up; it only makes
            // the fuzzer encode top-down after decoding. Of the depths here, only 1 leaves it off.
            writeCoded(*folder, "code" + std::to_string(static_cast<int>(code)) + "-" + std::to_string(bits),
                       code, bits % 2 == 0, bytes);
        }
    }
    // Both sides are even because the Yuv layouts below halve the chroma, and a subsampling factor
    // must divide the picture's size.
    KelImage colours(24, 6, 4);
    std::uint32_t value = 0;
    for (auto& pixel : colours.mutablePixels()) pixel = (value += 0x2F1D07) & 0xFFFFFF;
    std::vector<std::uint8_t> tiff;
    colours.save(KelImageCodec::Tiff, tiff);
    writeCoded(*folder, "code5", KelImageCodec::Tiff, false, tiff);

    // Raw layouts of the 6 x 4 picture: the header's size bytes give 6 x 4, its third byte the
    // depth of code 9, the other four the parameters as the fuzzer reads them.
    struct Raw {
        std::string name;
        KelImageCodec code;
        std::uint8_t depth;
        std::vector<std::uint8_t> layout;
        KelImageCodecParameters parameters;
    };
    // Layout and parameters state the same thing twice and must change together, or the fuzzer
    // decodes with other settings than the encoder used. For rgb565-swapped, 0x84 is 132: 132 % 18
    // = 6 green bits, and its top bit sets wordSwap.
    const std::vector<Raw> raws = {
        {"bayer", KelImageCodec::Bayer, 0, {2, 0, 0, 0}, {.bayerRowPhase = true}},
        {"rgb565-swapped",
         KelImageCodec::PackedRgb,
         0,
         {5, 0x84, 5, 0},
         {.redBits = 5, .greenBits = 6, .blueBits = 5, .wordSwap = true}},
        {"0bgr",
         KelImageCodec::PackedRgb,
         0,
         {0x86, 8, 8, 8},
         {.redBits = 8, .greenBits = 8, .blueBits = 8, .paddingBits = 8, .blueFirst = true}},
        {"nv21",
         KelImageCodec::Yuv,
         0,
         {2, 2, 1, 1},
         {.chromaHorizontal = 2,
          .chromaVertical = 2,
          .yuvLayout = KelYuvLayout::SemiPlanar,
          .chromaVFirst = true}},
        {"uyvy-studio",
         KelImageCodec::Yuv,
         0,
         {2, 1, 3, 2},
         {.chromaHorizontal = 2,
          .chromaVertical = 1,
          .yuvLayout = KelYuvLayout::Packed422ChromaFirst,
          .studioRange = true}},
        {"index2-whole", KelImageCodec::PackedIndex, 1, {1, 0, 0, 0}, {.wholeBytes = true}},
        {"grey12", KelImageCodec::Gray, 0, {12, 0, 0, 0}, {.grayBits = 12}},
    };
    for (const Raw& raw : raws) {
        KelImage image = colours;
        if (raw.code == KelImageCodec::PackedIndex) {
            // Depth 2 matches the entry's depth byte 1, an index into the fuzzer's {1, 2, 4, 8}. A
            // row is 12 bits, so wholeBytes keeps one byte, four of the six pixels.
            image = KelImage(2, 6, 4);
            image.setPalette(std::vector<std::uint32_t>(4, 0x123456));
            for (auto& pixel : image.mutablePixels()) pixel = (value += 7) % 4;
        }
        // The fuzzer adds one to each size byte, so 5 and 3 mean 6 x 4.
        std::vector<std::uint8_t> bytes{5, 3, raw.depth};
        bytes.insert(bytes.end(), raw.layout.begin(), raw.layout.end());
        std::vector<std::uint8_t> encoded;
        image.encode(raw.code, encoded, raw.parameters);
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        writeCoded(*folder, "raw-" + raw.name, raw.code, false, bytes);
    }

    const fs::path root = fs::path(KEL_IMAGE_TESTDATA) / "image";
    // Checked first because directory_iterator throws on a missing folder; the seeds written so
    // far stay.
    if (!fs::exists(root / "png/testdata/pngsuite")) {
        std::cerr << "image test data missing in " << root << ": run scripts/setup\n";
        return 1;
    }
    // The iterator does not descend into subfolders, so pngsuite is listed beside its parent.
    for (const fs::path& dir : {root / "png/testdata", root / "png/testdata/pngsuite", root / "testdata"}) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            const auto extension = entry.path().extension();
            if (extension == ".png" || extension == ".jpeg") {
                writeCoded(*folder, entry.path().filename().string(),
                           extension == ".png" ? KelImageCodec::Png : KelImageCodec::Jpeg, false,
                           readFile(entry.path()));
            }
        }
    }
    return 0;
}
