// Writes the seeds of fuzz_image_decoder: four bytes of screen and position mode, then an
// Image pin sample. Small BMP, PNG and JPEG pictures (made by ImageMagick, when it is
// installed) at each placement, a clear, and heads the decoder must refuse.
// Usage: seeds_image_decoder FOLDER

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/SeedFiles.h"
#include "testsupport/Tools.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void appendI32(Bytes& out, std::int32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Screen 24 x 16, top-down, pixel positions when `pixels`.
Bytes screen(bool pixels) {
    return {0x3F, 1, 0, static_cast<std::uint8_t>(pixels ? 1 : 0)};
}

Bytes control(std::int32_t action) {
    Bytes out = screen(true);
    appendI32(out, 0);
    appendI32(out, action);
    return out;
}

Bytes picture(std::int32_t format, std::int32_t horiz, std::int32_t vert, std::int32_t x, std::int32_t y,
              const Bytes& data, bool pixels = true) {
    Bytes out = screen(pixels);
    for (std::int32_t v : {1, format, horiz, vert, x, y}) appendI32(out, v);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A small picture in the given ImageMagick output format; empty without ImageMagick.
Bytes made(const std::string& format) {
    const std::string convert = kel::testsupport::findProgram("convert");
    if (convert.empty()) return {};
    const auto run = kel::testsupport::runTool(
        {convert, "-size", "10x6", "gradient:#d02010-#1040e0", "-quality", "80", format + ":-"});
    if (run.exitCode != 0) return {};
    return Bytes(run.output.begin(), run.output.end());
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"clear", control(2)},
        {"action-off", control(1)},
        {"short-head", screen(true)},
        {"format-minus-one", picture(-1, 1, 1, 0, 0, {1, 2, 3, 4})},
        {"format-nine", picture(9, 1, 1, 0, 0, {1, 2, 3, 4})},
    };
    const std::pair<std::int32_t, const char*> formats[] = {{1, "BMP3"}, {2, "PNG24"}, {3, "JPEG"}};
    for (const auto& [format, name] : formats) {
        const Bytes data = made(name);
        if (data.empty()) continue;
        const std::string stem = std::string(name) + "-";
        for (std::int32_t placement = 0; placement < 4; ++placement)
            seeds.emplace_back(stem + std::to_string(placement),
                               picture(format, placement, 3 - placement, 3, 70, data));
        seeds.emplace_back(stem + "percent", picture(format, 3, 3, 50, 25, data, false));
        // Cut short, where the codec must give up cleanly.
        seeds.emplace_back(stem + "truncated",
                           picture(format, 1, 1, 0, 0, Bytes(data.begin(), data.begin() + data.size() / 2)));
    }
    int failed = 0;
    for (const auto& [name, bytes] : seeds)
        if (bytes.size() <= kel::testsupport::kMaxSeedBytes &&
            !kel::testsupport::writeSeed(*folder, name, bytes))
            ++failed;
    return failed == 0 ? 0 : 1;
}
