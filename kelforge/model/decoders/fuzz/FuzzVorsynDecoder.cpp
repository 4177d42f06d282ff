// The synthesizer decoder over arbitrary Kel files through the fake engine library: the first
// bytes choose the tempo percent, the tempo-change position and a few windows (continuing,
// jumping, empty or reversed, all within 15 s); the rest is parsed as a Kel file. Every window
// of a model with notes adds one chunk of at most the window's samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "kelforgedecoders/KelVorsynDecoder.h"
#include "kelmodel/KelFile.h"

using namespace kel::forge;

namespace {

constexpr std::size_t kWindows = 6;
constexpr std::size_t kPrefix = 4 + 2 * kWindows;

const std::string kFakeEngine = std::string(KEL_FAKE_ENGINE_DIR) + "/liborgelfake.so";

unsigned word(const std::uint8_t* data) {
    return data[0] | static_cast<unsigned>(data[1]) << 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kPrefix) return 0;
    kel::model::KelFile model;
    try {
        model.parse(kel::model::KelByteSpan(data + kPrefix, size - kPrefix));
    } catch (const std::exception&) {
        return 0;
    }
    const int percent = 1 + static_cast<int>(word(data) % 400);
    const double change = (word(data + 2) % 4) == 0 ? 0.0 : (word(data + 2) % 15000) / 1.5;

    // The library stays mapped between runs: the fuzzer reads its coverage counters after each.
    static const auto pinned = kel::base::DynamicLibrary::load(kFakeEngine);
    if (!pinned) std::abort();
    KelVorsynDecoder decoder([](const std::string&) { return kel::base::DynamicLibrary::load(kFakeEngine); });
    KelDecoderFormat format;
    format.texts[2] = "orgel30.dll";
    try {
        decoder.configure(model, format);
    } catch (const std::exception&) {
        std::abort();  // the fake library always loads
    }
    KelSynthRenderInfo out;
    double previousEnd = 0.0;
    for (std::size_t w = 0; w < kWindows; ++w) {
        const std::uint8_t* bounds = data + 4 + 2 * w;
        // Bit 7 of the first byte continues from the previous window.
        const double start = (bounds[0] & 0x80) ? previousEnd : (bounds[0] & 0x7f) * 100.0;
        const double end = start + (static_cast<int>(bounds[1]) - 32) * 10.0;
        decoder.decode({out, model, format, percent, change, start, end});
        previousEnd = end;
        if (!decoder.engine()) continue;
        if (out.chunks.size() != w + 1) std::abort();
        const double samples = end > start ? (end - start) * format.samplingRate * 0.001 + 1.0 : 0.0;
        if (out.chunks.back()->samples.size() > 2 * static_cast<std::size_t>(samples)) std::abort();
    }
    if (!decoder.engine() && !out.chunks.empty()) std::abort();
    return 0;
}
