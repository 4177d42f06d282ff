// Writes the seeds of fuzz_pixedit_bmp into the folder given as the only argument: BMP files of
// every depth the editor loads from the image codec's encoder, and run-length files of 8 and 4 bits.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "imagecodec/KelImage.h"
#include "testsupport/SeedFiles.h"

using namespace kel::imagecodec;

namespace {

// Lays out the file by hand: 14 bytes of file header, 40 of info header, 4 for each of the 2^bits
// colours (1024 bytes at 8 bits, 64 at 4), then the runs, which must fit the fixed 7 x 3 size.
std::vector<std::uint8_t> runLengthFile(std::uint16_t bits, const std::vector<std::uint8_t>& runs) {
    const std::uint32_t table = 4u << bits;
    std::vector<std::uint8_t> file(14 + 40 + table, 0);
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size() + runs.size()), 4);
    put(10, static_cast<std::uint32_t>(file.size()), 4);
    put(14, 40, 4);
    put(18, 7, 4);
    put(22, 3, 4);
    put(26, 1, 2);
    put(28, bits, 2);
    put(30, bits == 8 ? 1 : 2, 4);
    put(34, static_cast<std::uint32_t>(runs.size()), 4);
    // Entries are blue, green, red, reserved, so only red is set: first 14 (54 * 5 = 270, cut to a
    // byte), then 20 more per entry, wrapping.
    for (std::size_t i = 54; i < file.size(); i += 4) file[i + 2] = static_cast<std::uint8_t>(i * 5);
    file.insert(file.end(), runs.begin(), runs.end());
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    bool written = true;
    for (std::uint32_t bits : {1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
        KelImage image(bits, 9, 5);
        if (bits <= 8) {
            std::vector<std::uint32_t> palette;
            for (std::uint32_t i = 0; i < (1u << bits); ++i) palette.push_back(i * 0x010307);
            image.setPalette(palette);
        }
        std::uint32_t value = 0;
        // The modulus keeps palette images to valid indices (at 1 bit: 1, 0, 1, 0) and deeper ones
        // to 24-bit colours.
        for (auto& pixel : image.mutablePixels())
            pixel = (value += 0x10305) % (bits <= 8 ? 1u << bits : 1u << 24);
        std::vector<std::uint8_t> bytes;
        image.save(KelImageCodec::Bmp, bytes);
        written &= kel::testsupport::writeSeed(*folder, "bmp" + std::to_string(bits), bytes);
    }
    // The bottom row is a run of three 5s, the literals 1, 2, 3 with a pad byte to an even length,
    // and one 9: 7 pixels. After the end of line, the delta (2 right, 1 up) skips the middle row.
    written &= kel::testsupport::writeSeed(
        *folder, "rle8", runLengthFile(8, {3, 5, 0, 3, 1, 2, 3, 0, 1, 9, 0, 0, 0, 2, 2, 1, 2, 7, 0, 1}));
    // The first run alternates its nibbles, 3 and 12, over 7 pixels; the five literals 1 to 5 fill
    // three bytes and take a pad byte.
    written &= kel::testsupport::writeSeed(
        *folder, "rle4",
        runLengthFile(4, {7, 0x3C, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 2, 1, 0, 2, 0xAB, 0, 1}));
    return written ? 0 : 1;
}
