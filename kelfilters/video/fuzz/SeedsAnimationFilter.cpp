// Writes the seeds of fuzz_animation_filter: a screen byte, a position-mode byte, then samples
// of the Animation pin, each behind its 16-bit length. Writer-made Wex streams at every depth,
// loaded and shown at each placement, controls, SVG documents and heads the filter must refuse.
// Usage: seeds_animation_filter FOLDER

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "AnimationStreams.h"
#include "testsupport/SeedFiles.h"

namespace {

using namespace kel::filters::test;

// Screen 24 x 16, top-down, pixel positions when `pixels`.
AnimBytes seed(bool pixels, const std::vector<AnimBytes>& samples) {
    // The fuzz target reads 0x3F as a width of 1 + 63 % 64 = 64 and a height of 1 + 15 % 48 = 16.
    // In the second byte, bit 1 makes the height negative and bit 0 selects pixel positions.
    AnimBytes out = {0x3F, static_cast<std::uint8_t>(pixels ? 3 : 2)};
    for (const AnimBytes& sample : samples) {
        // Low byte first, as the target reads it: 300 bytes give 0x2C, 0x01. Only 16 bits are
        // kept, so a sample must stay below 65536 bytes.
        out.push_back(static_cast<std::uint8_t>(sample.size()));
        out.push_back(static_cast<std::uint8_t>(sample.size() >> 8));
        out.insert(out.end(), sample.begin(), sample.end());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> folder = kel::testsupport::seedFolder(argc, argv);
    if (!folder) return 2;
    std::vector<std::pair<std::string, AnimBytes>> seeds = {
        {"clear", seed(true, {controlSample(2), controlSample(0)})},
        {"frame-before-load", seed(true, {frameSample(0, 1, 1, 0, 0, 0)})},
        {"svg-skipped",
         seed(true, {loadSample(1, {'<', 's', 'v', 'g', '/', '>'}), frameSample(1, 1, 1, 0, 0, 500)})},
        {"unknown-kind", seed(false, {AnimBytes{9, 0, 0, 0}})},
    };
    // One stream for each depth that has a colour table. The frames of 20 and 24 rows are taller
    // than the 16-row screen, so placing them also exercises the clipping.
    const std::vector<StreamSpec> specs = {
        {.depth = 1, .width = 20, .height = 12},
        {.depth = 2, .width = 30, .height = 20},
        {.depth = 4, .width = 40, .height = 10, .transparent = {3}},
        {.depth = 8, .width = 32, .height = 24, .palette = true, .transparent = {0, 9}},
    };
    for (const StreamSpec& spec : specs) {
        const AnimBytes stream = animationStream(spec);
        const std::string stem = "wex" + std::to_string(spec.depth) + "-";
        // The two placement codes run in opposite directions, 0 with 3 up to 3 with 0, and even
        // rounds use pixel positions, odd ones per cent.
        for (std::int32_t placement = 0; placement < 4; ++placement)
            seeds.emplace_back(
                stem + std::to_string(placement),
                seed(placement % 2 == 0,
                     {loadSample(0, stream), frameSample(0, placement, 3 - placement, -5, 7, 0),
                      frameSample(0, 3, 3, 50, 150, 1), controlSample(2), frameSample(0, 1, 1, 0, 0, 2)}));
        // Cut before seed() adds the length, so the sample framing stays valid and only the stream
        // inside ends early.
        AnimBytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 2 / 3));
        seeds.emplace_back(stem + "truncated",
                           seed(true, {loadSample(0, cut), frameSample(0, 1, 1, 0, 0, 0)}));
        seeds.emplace_back(stem + "frame-65535",
                           seed(true, {loadSample(0, stream), frameSample(0, 1, 1, 0, 0, 65535)}));
    }
    int failed = 0;
    // A seed above the size limit is passed over without counting as a failure, and one failed
    // write does not stop the rest.
    for (const auto& [name, bytes] : seeds)
        if (bytes.size() <= kel::testsupport::kMaxSeedBytes &&
            !kel::testsupport::writeSeed(*folder, name, bytes))
            ++failed;
    return failed == 0 ? 0 : 1;
}
