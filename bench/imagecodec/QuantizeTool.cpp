// imagecodec_quantize IN.ppm OUT.ppm: reads a binary PPM, reduces it to 256 colours without dither
// through KelImage::quantize and writes the colours as a PPM, as `convert IN.ppm -dither None
// -colors 256 OUT.ppm` does (compare-quantize.sh times the two).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "imagecodec/KelImage.h"

using kel::imagecodec::KelImage;

namespace {

// Accepts just P6 with a maximum of 255 and nonzero sides. The image is assigned only once all
// samples have been read, so a false return leaves the caller's image as it was.
bool readPpm(const char* path, KelImage& image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::uint32_t width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    if (!in || magic != "P6" || maximum != 255 || width == 0 || height == 0) return false;
    // Extraction stops before the whitespace byte that ends the header; left unread, it would
    // shift every sample by one.
    in.get();
    // Starting from a size_t keeps the product out of 32-bit arithmetic, which 40000 x 40000 x 3
    // would overflow.
    std::vector<std::uint8_t> samples(std::size_t{3} * width * height);
    in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
    if (!in) return false;
    image = KelImage(24, width, height);
    auto pixels = image.mutablePixels();
    // Packs as 0x00RRGGBB: samples 0x12, 0x34, 0x56 become 0x123456.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] =
            std::uint32_t{samples[3 * i]} << 16 | std::uint32_t{samples[3 * i + 1]} << 8 | samples[3 * i + 2];
    return true;
}

// Takes each pixel as an index into the palette, so the image must have been quantized first.
bool writePpm(const char* path, const KelImage& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width() << " " << image.height() << "\n255\n";
    std::vector<std::uint8_t> samples;
    samples.reserve(image.pixels().size() * 3);
    for (std::uint32_t index : image.pixels()) {
        const std::uint32_t colour = image.palette()[index];
        samples.push_back(static_cast<std::uint8_t>(colour >> 16));
        // The cast keeps the low byte: 0x123456 >> 8 is 0x1234, stored as 0x34.
        samples.push_back(static_cast<std::uint8_t>(colour >> 8));
        samples.push_back(static_cast<std::uint8_t>(colour));
    }
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: imagecodec_quantize IN.ppm OUT.ppm\n";
        return 2;
    }
    // Placeholder, replaced whole when readPpm succeeds.
    KelImage image(24, 1, 1);
    if (!readPpm(argv[1], image)) {
        std::cerr << "imagecodec_quantize: cannot read " << argv[1] << " as a binary PPM\n";
        return 1;
    }
    image.quantize(false);
    if (!writePpm(argv[2], image)) {
        std::cerr << "imagecodec_quantize: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
