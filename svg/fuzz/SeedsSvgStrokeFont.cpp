// Writes the seeds of fuzz_svg_strokefont: the built-in font, whole and cut short.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "SvgStrokeFont.h"

namespace fs = std::filesystem;

// Writes the built-in font to "builtin" and its first 36 bytes to "header", both in binary mode so
// no byte is translated. The second length is fixed, so the font must never be shorter than 36
// bytes.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: seeds_svg_strokefont DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const auto* bytes = reinterpret_cast<const char*>(kel::svg::kSvgBuiltinStrokeFont);
    const std::size_t size = kel::svg::kSvgBuiltinStrokeFontSize;
    std::ofstream(out / "builtin", std::ios::binary).write(bytes, static_cast<std::streamsize>(size));
    std::ofstream(out / "header", std::ios::binary).write(bytes, 36);
    return 0;
}
