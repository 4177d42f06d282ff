// Writes the seeds of fuzz_svg_render: drawings of every feature class the walk handles,
// each behind a few poll patterns (interrupt never, always, every other question).

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Pairs each of eleven small drawings with three 64-bit poll patterns and writes the 33
// combinations as seed-0 to seed-32. A file holds the eight raw bytes of the pattern, followed
// directly by a complete SVG document made from the shared opening tag, one body and the closing
// tag. Three consecutive files therefore contain the same drawing and differ only in the pattern.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: seeds_svg_render DIR\n";
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out);
    const std::string head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
        "height=\"30\" viewBox=\"0 0 40 30\">";
    // Some bodies are edge cases. A width of 1e30 under scale(30000) reaches 3e34, which fits a
    // float but no 32-bit integer; one circle has a negative radius; and the group g contains a
    // use of itself, so following references blindly would never end.
    const std::vector<std::string> bodies = {
        "<rect x=\"2\" y=\"2\" width=\"20\" height=\"10\" fill=\"red\" stroke=\"blue\" stroke-width=\"2\"/>",
        "<g fill=\"#0f0\" transform=\"translate(3 4) rotate(10)\"><circle cx=\"10\" cy=\"10\" r=\"6\"/>"
        "<ellipse cx=\"20\" cy=\"10\" rx=\"5\" ry=\"3\" fill=\"inherit\" opacity=\"0.5\"/></g>",
        "<svg x=\"5\" y=\"5\" width=\"20\" height=\"10\" viewBox=\"0 0 4 4\" preserveAspectRatio=\"xMinYMax "
        "meet\">"
        "<polygon points=\"0,0 4,0 2,4\" fill=\"navy\"/></svg>",
        "<polyline points=\"1 1 10 20 20 1 30 20\" fill=\"none\" stroke=\"purple\" stroke-dasharray=\"3 1\" "
        "stroke-linejoin=\"round\" stroke-linecap=\"square\"/>",
        "<path d=\"M2 2 C 10 30 30 -10 38 28 Z\" fill-rule=\"evenodd\" fill=\"rgb(10%, 50%, 90%)\"/>",
        "<g display=\"none\"><rect width=\"40\" height=\"30\"/></g><rect width=\"40\" height=\"30\" "
        "visibility=\"hidden\"/>"
        "<line x1=\"0\" y1=\"15\" x2=\"40\" y2=\"15\" stroke=\"currentColor\" color=\"teal\"/>",
        "<switch><g systemLanguage=\"fr\"><rect width=\"9\" height=\"9\"/></g><g><circle "
        "r=\"9\"/></g></switch>",
        "<rect width=\"1e30\" height=\"5\" transform=\"scale(30000)\"/><circle r=\"-3\"/>",
        "<defs><linearGradient id=\"l\" spreadMethod=\"reflect\" x2=\"0.3\"><stop offset=\"0\" "
        "stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\" stop-opacity=\"0.5\"/></linearGradient>"
        "<radialGradient id=\"r\" xlink:href=\"#l\" fx=\"0.9\"/></defs>"
        "<rect width=\"30\" height=\"20\" fill=\"url(#l)\" stroke=\"url(#r)\"/>",
        "<defs><g id=\"g\"><rect width=\"5\" height=\"5\" fill=\"teal\"/><use xlink:href=\"#g\" "
        "x=\"6\"/></g><clipPath id=\"c\"><circle cx=\"10\" cy=\"10\" r=\"6\"/></clipPath></defs>"
        "<use xlink:href=\"#g\" x=\"3\" transform=\"rotate(5)\"/><g clip-path=\"url(#c)\"><use "
        "xlink:href=\"#g\" y=\"8\"/><rect width=\"40\" height=\"30\" fill=\"olive\"/></g>",
        "<image x=\"2\" y=\"2\" width=\"30\" height=\"20\" xlink:href=\"data:image/png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAAAAADRSSBWAAAAC0lEQVR4nGNg+A8AAQIBAEK+vGgAAAAASUVORK5CYII=\"/>",
    };
    // In 0x5555555555555555 every second bit is set, starting with the lowest.
    const std::uint64_t patterns[] = {0, ~std::uint64_t{0}, 0x5555555555555555ull};
    std::size_t n = 0;
    for (const std::string& body : bodies) {
        for (std::uint64_t pattern : patterns) {
            std::ofstream seed(out / ("seed-" + std::to_string(n++)), std::ios::binary);
            // The pattern is written in the machine's byte order. The three values above consist
            // of eight equal bytes, so the seeds come out the same everywhere; a pattern with
            // unequal bytes would not.
            seed.write(reinterpret_cast<const char*>(&pattern), sizeof pattern);
            seed << head << body << "</svg>";
        }
    }
    return 0;
}
