// Writes the seeds of fuzz_svg_resources: the built-in document with deliveries of good and bad
// bytes for each of its requests (a PNG, an external document, an animation document, the
// built-in stroke font), decoded at once and deferred.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "SeedBytes.h"
#include "SvgStrokeFont.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes& kPng = kel::svg::fuzz::kSeedPng;

void operation(Bytes& seed, std::uint8_t op, const Bytes& payload) {
    seed.push_back(op);
    seed.push_back(static_cast<std::uint8_t>(payload.size()));
    seed.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    seed.insert(seed.end(), payload.begin(), payload.end());
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: seeds_svg_resources DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const Bytes library = text(
        "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='9'><rect id='a' width='3' height='3' "
        "fill='lime'><set attributeName='fill' to='red' begin='0.5s'/></rect></svg>");
    const Bytes font(kel::svg::kSvgBuiltinStrokeFont,
                     kel::svg::kSvgBuiltinStrokeFont + kel::svg::kSvgBuiltinStrokeFontSize);
    // The built-in document hands out p.png, j.jpg, lib.svg, a.svg, fuzz.svg, f.bfsf in this order.
    const std::vector<Bytes> payloads = {kPng, kPng, library, library, library, font};
    int n = 0;
    for (std::uint8_t choices : {0, 1, 2, 3}) {
        Bytes seed = {choices, 0};
        for (std::size_t i = 0; i < payloads.size(); ++i) {
            operation(seed, static_cast<std::uint8_t>(i << 2), payloads[i]);
            if (choices & 1) operation(seed, 1, {});
        }
        operation(seed, 2, {100, 0});
        operation(seed, 3, {});
        seed[seed.size() - 2] = 150;  // the seek's length is its time in 10 ms
        std::ofstream(out / ("seed-" + std::to_string(n++)), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    // Truncated and repeated deliveries.
    for (std::size_t cut : {std::size_t{8}, std::size_t{30}}) {
        Bytes seed = {0, 0};
        operation(seed, 0, Bytes(kPng.begin(), kPng.begin() + static_cast<std::ptrdiff_t>(cut)));
        operation(seed, 3 << 2, Bytes(library.begin(), library.begin() + static_cast<std::ptrdiff_t>(cut)));
        operation(seed, 3 << 2, library);
        operation(seed, 3, {});
        std::ofstream(out / ("seed-" + std::to_string(n++)), std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    return 0;
}
