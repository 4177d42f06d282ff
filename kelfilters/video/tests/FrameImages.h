#pragma once
// Pictures and frames against ImageMagick: test pictures made by `convert`, frames written
// as PPM, and the count of differing pixels that `compare -metric AE` reports.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/Tools.h"

namespace kel::filters::test {

// A frame at 30 per second, in the renderer's 100 ns units.
inline constexpr std::int64_t kFrameUnits = 333333;

// 0xAARRGGBB pixels, top row first.
struct Frame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;
};

inline std::string imageMagick(const std::string& tool) {
    return kel::testsupport::findProgram(tool);
}

inline bool runMagick(std::vector<std::string> argv) {
    argv.front() = imageMagick(argv.front());
    if (argv.front().empty()) return false;
    return kel::testsupport::runTool(argv).exitCode == 0;
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ImageMagick's -geometry offset for a position: "+10-5".
inline std::string magickOffset(std::int32_t x, std::int32_t y) {
    const auto sign = [](std::int32_t v) { return (v < 0 ? "-" : "+") + std::to_string(v < 0 ? -v : v); };
    return sign(x) + sign(y);
}

// The frame flattened onto white, as a binary PPM.
inline void writeFramePpm(const Frame& frame, const std::filesystem::path& path) {
    std::string bytes = "P6\n" + std::to_string(frame.width) + " " + std::to_string(frame.height) + "\n255\n";
    for (std::uint32_t p : frame.pixels) {
        const std::uint32_t a = p >> 24;
        for (int shift : {16, 8, 0}) {
            const std::uint32_t c = (p >> shift) & 0xFF;
            bytes.push_back(static_cast<char>((c * a + 255 * (255 - a)) / 255));
        }
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The name `kelgraph frames` gives the frame of that index.
inline std::string frameName(std::int64_t index) {
    char name[64];
    std::snprintf(name, sizeof name, "Video Renderer-%06lld.png", static_cast<long long>(index));
    return name;
}

// ImageMagick's own placement of the picture on a white screen.
inline bool magickComposite(std::int32_t width, std::int32_t height, const std::filesystem::path& picture,
                            std::int32_t x, std::int32_t y, const std::filesystem::path& out) {
    return runMagick({"convert", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:white",
                      picture.string(), "-geometry", magickOffset(x, y), "-composite",
                      "PNG24:" + out.string()});
}

// Pixels that differ between the two pictures; -1 when compare cannot tell.
inline long differingPixels(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string compare = imageMagick("compare");
    if (compare.empty()) return -1;
    const auto result =
        kel::testsupport::runTool({compare, "-metric", "AE", a.string(), b.string(), "null:"});
    if (result.exitCode != 0 && result.exitCode != 1) return -1;
    try {
        return std::stol(result.errors);
    } catch (...) {
        return -1;
    }
}

}  // namespace kel::filters::test
