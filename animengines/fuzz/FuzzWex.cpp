// The Wex engine over arbitrary streams: the load ends with one final event, requests stay sane,
// nothing is written outside the object buffer, and every frame of a loaded stream renders (or
// fails) without writing past its frame buffer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "WexTestClient.h"

using namespace kel::animengines;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int kWidth = 61, kHeight = 37;
    test::WexTestClient client(std::vector<std::uint8_t>(data, data + size));
    const auto kind = client.load(WexConfig{kWidth, kHeight, 8, nullptr, nullptr}, 0x10000);
    if (!kind.has_value() && client.error().empty()) std::abort();
    if (!client.guardsIntact()) std::abort();
    if (kind != WEX_KEL_LOADED) return 0;
    const auto header = client.header();
    const std::uint32_t frames = header ? header->info.frameCount : 0;
    constexpr std::size_t kFrameBytes = kWidth * kHeight;  // 8 bits per pixel at most
    std::vector<std::uint8_t> frame(kFrameBytes + 16, 0x5a);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto rendered = client.render(i, frame.data());
        if (!rendered.has_value() && client.error().empty()) std::abort();
        for (std::size_t b = kFrameBytes; b < frame.size(); ++b) {
            if (frame[b] != 0x5a) std::abort();
        }
        if (!client.guardsIntact()) std::abort();
        if (rendered != WEX_KEL_FRAME) break;
    }
    return 0;
}
