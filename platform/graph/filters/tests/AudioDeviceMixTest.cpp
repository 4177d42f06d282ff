// Audio renderers sharing the one sound device: played at once, mixed with saturation,
// converted to the device's format, and paused or closed without disturbing each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "Support.h"
#include "graph/FormatBlocks.h"
#include "graph/filters/AudioRenderer.h"
#include "graph/testkit/PatternSource.h"
#include "testsupport/ScopedEnv.h"

namespace kel::graph::filters::test {
namespace {

using namespace kel::base;
using kel::com::ComPtr;
using kel::testsupport::ScopedEnv;
using testkit::PatternConfig;
using testkit::PatternSource;

MediaType pcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                     writeWaveFormatEx(pcmFormat(rate, channels, bits)));
}

PatternConfig pattern(const MediaType& type, std::int64_t count, LONG size) {
    PatternConfig config;
    config.type = type;
    config.count = count;
    config.size = size;
    config.sampleDuration = 1'000'000;
    return config;
}

// The pattern source's bytes: byte j of sample i is (i + j) & 0xFF.
std::vector<std::uint8_t> patternBytes(const PatternConfig& config) {
    std::vector<std::uint8_t> bytes;
    for (std::int64_t i = 0; i < config.count; ++i)
        for (LONG j = 0; j < config.size; ++j) bytes.push_back(static_cast<std::uint8_t>((i + j) & 0xFF));
    return bytes;
}

// A pattern source feeding a new audio renderer, both added to chain.
ComPtr<AudioRenderer> addStream(Chain& chain, const PatternConfig& config) {
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto renderer = ComPtr<AudioRenderer>::adopt(AudioRenderer::create());
    EXPECT_EQ(source->output()->Connect(renderer->input(), nullptr), S_OK);
    chain.add(source.get());
    chain.add(renderer.get());
    return renderer;
}

// 16-bit stereo frames of the disk device's output.
struct Frame {
    std::int32_t left = 0, right = 0;
    bool operator==(const Frame&) const = default;
};

std::vector<Frame> stereoFrames(const std::vector<std::uint8_t>& bytes) {
    const auto samples = toSamples(bytes);
    std::vector<Frame> frames(samples.size() / 2);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = {samples[2 * i], samples[2 * i + 1]};
    return frames;
}

std::int32_t saturate(std::int32_t v) {
    return std::clamp<std::int32_t>(v, -32768, 32767);
}

Frame sum(const Frame& a, const Frame& b) {
    return {saturate(a.left + b.left), saturate(a.right + b.right)};
}

std::size_t firstSound(const std::vector<Frame>& frames) {
    return static_cast<std::size_t>(
        std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f != Frame{}; }) -
        frames.begin());
}

// Whether out is silence, a starting at a0 and b at b0 summed with saturation, then silence.
bool isSumAt(const std::vector<Frame>& out, const std::vector<Frame>& a, std::size_t a0,
             const std::vector<Frame>& b, std::size_t b0) {
    if (out.size() < std::max(a0 + a.size(), b0 + b.size())) return false;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const Frame fa = n >= a0 && n - a0 < a.size() ? a[n - a0] : Frame{};
        const Frame fb = n >= b0 && n - b0 < b.size() ? b[n - b0] : Frame{};
        if (out[n] != sum(fa, fb)) return false;
    }
    return true;
}

// Waits until the disk device has written bytes more than it had at the call.
void waitForDevice(const std::filesystem::path& file, std::uintmax_t bytes) {
    std::error_code error;
    const std::uintmax_t start = std::filesystem::file_size(file, error);
    for (int i = 0; i < 6000; ++i) {
        if (std::filesystem::file_size(file, error) >= start + bytes) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the disk device stopped writing";
}

TEST(AudioRenderer, TwoRenderersPlayAtOnceOnTheDummyDevice) {
    ScopedEnv driver("SDL_AUDIODRIVER", std::string("dummy"));
    Chain chain;
    auto music = addStream(chain, pattern(pcm(22050, 2, 16), 6, 8820));
    auto waves = addStream(chain, pattern(pcm(8000, 1, 8), 5, 1600));
    ASSERT_EQ(chain.run(), S_OK);
    ASSERT_TRUE(chain.events->waitFor(EC_COMPLETE, 2, 20000));
    EXPECT_EQ(chain.events->count(EC_ERRORABORT), 0u);
    std::vector<LONG_PTR> senders;
    for (const auto& event : chain.events->events())
        if (event.code == EC_COMPLETE) senders.push_back(event.param2);
    ASSERT_EQ(senders.size(), 2u);
    EXPECT_NE(senders[0], senders[1]);
}

// Two streams in the device's format, started together: after the device's leading
// silence, its output is their sum, saturated to 16 bits (the patterns overflow often),
// each stream starting at a callback of the device.
TEST(AudioRenderer, DiskDeviceOutputIsTheSaturatedSumOfTwoStreams) {
    TempDir dir;
    const auto a = pattern(pcm(11025, 2, 16), 8, 4408);
    const auto b = pattern(pcm(11025, 2, 16), 5, 6616);
    {
        ScopedEnv driver("SDL_AUDIODRIVER", std::string("disk"));
        ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "device.raw").string());
        Chain chain;
        addStream(chain, a);
        addStream(chain, b);
        ASSERT_EQ(chain.run(), S_OK);
        ASSERT_TRUE(chain.events->waitFor(EC_COMPLETE, 2, 20000));
        EXPECT_EQ(chain.events->count(EC_ERRORABORT), 0u);
    }
    const auto out = stereoFrames(readBytes(dir / "device.raw"));
    const auto framesA = stereoFrames(patternBytes(a)), framesB = stereoFrames(patternBytes(b));
    const std::size_t first = firstSound(out);
    ASSERT_LT(first, out.size());
    // The later stream starts within a second of the first.
    bool found = false;
    for (std::size_t later = 0; later < 11025 && !found; ++later)
        found = isSumAt(out, framesA, first, framesB, first + later) ||
                isSumAt(out, framesA, first + later, framesB, first);
    EXPECT_TRUE(found) << "the device's " << out.size() << " frames are not the two streams' sum";
}

// One stream plays throughout while the other runs, pauses, runs again and is stopped before
// its end: the first is played whole and unbroken, the second in two pieces that continue
// each other and is not played past its stop.
TEST(AudioRenderer, PausingOrStoppingOneStreamLeavesTheOtherPlaying) {
    TempDir dir;
    const auto file = dir / "device.raw";
    const auto a = pattern(pcm(11025, 2, 16), 40, 4408);  // 4 s
    const auto b = pattern(pcm(11025, 2, 16), 30, 4408);  // 3 s
    const std::uintmax_t third = 44100 * 3 / 10;
    {
        ScopedEnv driver("SDL_AUDIODRIVER", std::string("disk"));
        ScopedEnv path("SDL_DISKAUDIOFILE", file.string());
        Chain chainA, chainB;
        addStream(chainA, a);
        addStream(chainB, b);
        ASSERT_EQ(chainB.pause(), S_OK);
        ASSERT_EQ(chainA.pause(), S_OK);
        ASSERT_EQ(chainA.run(), S_OK);
        waitForDevice(file, third);
        ASSERT_EQ(chainB.run(), S_OK);
        waitForDevice(file, third);
        ASSERT_EQ(chainB.pause(), S_OK);
        waitForDevice(file, third);
        ASSERT_EQ(chainB.run(), S_OK);
        waitForDevice(file, third);
        ASSERT_EQ(chainB.stop(), S_OK);
        ASSERT_TRUE(chainA.events->waitFor(EC_COMPLETE, 1, 20000));
        EXPECT_EQ(chainA.events->count(EC_ERRORABORT), 0u);
    }
    const auto out = stereoFrames(readBytes(file));
    const auto framesA = stereoFrames(patternBytes(a)), framesB = stereoFrames(patternBytes(b));
    // The first stream starts alone; no pattern frame is silent and none is at a rail, so a
    // frame holds the second stream's next frame or none of it.
    const std::size_t a0 = firstSound(out);
    ASSERT_LE(a0 + framesA.size(), out.size());
    std::size_t playedB = 0, piecesB = 0;
    bool inB = false;
    for (std::size_t n = a0; n < out.size(); ++n) {
        const Frame fa = n - a0 < framesA.size() ? framesA[n - a0] : Frame{};
        if (playedB < framesB.size() && out[n] == sum(fa, framesB[playedB])) {
            ++playedB;
            if (!inB) ++piecesB;
            inB = true;
        } else {
            ASSERT_EQ(out[n], fa) << "at frame " << n - a0 << " of the first stream";
            inB = false;
        }
    }
    EXPECT_EQ(piecesB, 2u);
    EXPECT_GT(playedB, 0u);
    EXPECT_LT(playedB, framesB.size());
}

// A stream in another format than the device's (which the first stream set, here held
// paused) is converted: 8-bit mono at the device's rate exactly (within the conversion's
// rounding of 1), another rate to as many frames at the device's rate, mono on both sides.
TEST(AudioRenderer, StreamsAreConvertedToTheDevicesFormat) {
    struct Case {
        MediaType type;
        LONG size;
        std::uint32_t rate;
        bool mono, exact;
    };
    const Case cases[] = {
        {pcm(11025, 1, 8), 2205, 11025, true, true},
        {pcm(22050, 1, 16), 4410, 22050, true, false},
        {pcm(8000, 2, 16), 3200, 8000, false, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.rate);
        TempDir dir;
        const auto b = pattern(row.type, 6, row.size);
        {
            ScopedEnv driver("SDL_AUDIODRIVER", std::string("disk"));
            ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "device.raw").string());
            Chain held, played;
            addStream(held, pattern(pcm(11025, 2, 16), 10, 4408));
            addStream(played, b);
            ASSERT_EQ(held.pause(), S_OK);
            ASSERT_TRUE(played.runToCompletion(20000));
        }
        const auto out = stereoFrames(readBytes(dir / "device.raw"));
        const std::size_t first = firstSound(out);
        ASSERT_LT(first, out.size());
        const auto bytes = patternBytes(b);
        if (row.exact) {
            ASSERT_LE(first + bytes.size(), out.size());
            int worst = 0;
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                const int expected = (bytes[k] - 128) * 256;
                worst = std::max({worst, std::abs(out[first + k].left - expected),
                                  std::abs(out[first + k].right - expected)});
            }
            EXPECT_LE(worst, 1);
            EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(first + bytes.size()),
                                    out.end(), [](const Frame& f) { return f == Frame{}; }));
        } else {
            const std::size_t last =
                out.size() -
                static_cast<std::size_t>(
                    std::find_if(out.rbegin(), out.rend(), [](const Frame& f) { return f != Frame{}; }) -
                    out.rbegin());
            const double frames = double(bytes.size()) / (row.mono ? 2 : 4) * 11025 / row.rate;
            EXPECT_NEAR(double(last - first), frames, 64);
        }
        if (row.mono) {
            EXPECT_TRUE(
                std::all_of(out.begin(), out.end(), [](const Frame& f) { return f.left == f.right; }));
        }
    }
}

}  // namespace
}  // namespace kel::graph::filters::test
