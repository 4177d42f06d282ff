// The video mixer with hand-wired stand-ins: layer order and blending, timing of the
// frames, its inputs and their chains, the end of the stream, bad frames, stops and seeks.

#include <gtest/gtest.h>

#include "VideoRig.h"
#include "graph/Interfaces.h"

namespace kel::filters::test {

using namespace kel::video;
namespace {

using kel::graph::testkit::CapturedSample;

// Has no alpha byte, unlike the colours below: it is compared with what `rig.pixel` returns, which
// is 0x00RRGGBB, while the others fill ARGB input frames. So a pushed `kRed` is expected back as
// 0xFF0000.
constexpr std::uint32_t kWhite = 0xFFFFFF;
// `kClear` is white with alpha 0, so a layer filled with it must leave the layers below unchanged.
constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kClear = 0x00FFFFFF;

// Returns a copy, so the tests can index and erase frames without touching what the sink holds.
std::vector<CapturedSample> delivered(const VideoRig& rig) {
    return rig.sink->samples();
}

// Gives each layer a shape that overlaps the others only in part, then probes one pixel for each
// combination in the first frame. The rectangles passed to `argbFrame` exclude their right and
// bottom edges: 2, 0, 6, 6 covers columns 2 to 5.
TEST(VideoMixer, TextIsDrawnOverAnimationOverImageAndWhiteWhereNoneCovers) {
    VideoRig rig(8, 6);
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.run(), S_OK);
    // Image: red left half, one half-transparent pixel at (7, 5); animation: green
    // columns 2-5; text: blue row 0. Everything else transparent.
    auto image = argbFrame(8, 6, kClear, kRed, 0, 0, 4, 6);
    const std::uint32_t argb = 128u << 24 | 50u << 16 | 100u << 8 | 200u;
    // Byte offset (5 * 8 + 7) * 4 = 188, the last pixel of the 192-byte frame. It lies outside the
    // red, green and blue areas, so only white is beneath it.
    std::memcpy(&image[(5 * 8 + 7) * 4], &argb, 4);
    rig.sources[kImage]->push(image, 0, kSecond, true);
    rig.sources[kAnimation]->push(argbFrame(8, 6, kClear, kGreen, 2, 0, 6, 6), 0, kSecond, true);
    rig.sources[kText]->push(argbFrame(8, 6, kClear, kBlue, 0, 0, 8, 1), 0, kSecond, true);
    // The mixer ends its stream only after every connected input has ended, so leaving one out
    // would keep `waitForEnd` from succeeding.
    for (auto& source : rig.sources) source->endOfStream();
    ASSERT_TRUE(rig.waitForEnd());
    const auto frames = delivered(rig);
    ASSERT_FALSE(frames.empty());
    const CapturedSample& first = frames.front();
    EXPECT_EQ(first.start, 0);
    EXPECT_EQ(first.stop, kFrame);
    // Here red lies under the blue; at (6, 0) the text covers nothing but white.
    EXPECT_EQ(rig.pixel(first, 0, 0), 0x0000FFu);  // text over everything
    EXPECT_EQ(rig.pixel(first, 6, 0), 0x0000FFu);
    EXPECT_EQ(rig.pixel(first, 3, 3), 0x00FF00u);  // animation over image
    EXPECT_EQ(rig.pixel(first, 0, 3), 0xFF0000u);  // image alone
    EXPECT_EQ(rig.pixel(first, 6, 3), kWhite);     // nothing
    // (50, 100, 200) at alpha 128 over white, give or take the rounding of the blend.
    const std::uint32_t blended = rig.pixel(first, 7, 5);
    // Red is (50 * 128 + 255 * 127) / 255, about 152; green comes to about 177 and blue to about
    // 227 in the same way. The tolerance of 1 leaves the mixer free to round or truncate.
    EXPECT_NEAR(int(blended >> 16), 152, 1);
    EXPECT_NEAR(int(blended >> 8 & 0xFF), 177, 1);
    EXPECT_NEAR(int(blended & 0xFF), 227, 1);
    EXPECT_EQ(rig.endsOfStream(), 1u);
}

// A sample's stop time doesn't take its picture off the screen: red ends at 5 s but is expected
// until green replaces it at 10 s. The gap between the samples must still be filled with frames.
TEST(VideoMixer, OneInputAloneDrivesTheFramesAndAPictureStaysUntilReplaced) {
    VideoRig rig(4, 4, 7, {kImage});
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.run(), S_OK);
    auto& source = *rig.sources[kImage];
    // A shown from 0 to 5 s, then B at 10 s.
    source.push(argbFrame(4, 4, kRed), 0, 5 * kSecond, true);
    source.push(argbFrame(4, 4, kGreen), 10 * kSecond, 11 * kSecond, true);
    source.endOfStream();
    ASSERT_TRUE(rig.waitForEnd());
    const auto frames = delivered(rig);
    // Frame 300 is the first whose end reaches 10 s.
    ASSERT_EQ(frames.size(), 301u);
    // Frame 299 ends at 300 * `kFrame`, still short of 10 s, so it is the last red one. Green
    // appears in frame 300 and the stream ends there; its stop time of 11 s adds no further
    // frames. The start times show that no frame is dropped or repeated.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].start, REFERENCE_TIME(i) * kFrame);
        EXPECT_EQ(rig.pixel(frames[i], 1, 1), i < 300 ? 0xFF0000u : 0x00FF00u);
    }
    EXPECT_EQ(rig.endsOfStream(), 1u);
}

// Both samples fall into frame 0, and red is over after a third of it. The mixer must move on to
// the sample that lasts past the frame's end, so not even the first frame may be red.
TEST(VideoMixer, ASampleThatEndsWithinAFrameIsPassedOverUnseen) {
    VideoRig rig(4, 4, 7, {kImage});
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.run(), S_OK);
    auto& source = *rig.sources[kImage];
    source.push(argbFrame(4, 4, kRed), 0, kFrame / 3, true);
    source.push(argbFrame(4, 4, kGreen), kFrame / 3, kSecond, true);
    source.endOfStream();
    ASSERT_TRUE(rig.waitForEnd());
    const auto frames = delivered(rig);
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames) EXPECT_EQ(rig.pixel(frame, 0, 0), 0x00FF00u);
}

TEST(VideoMixer, AFrameWithoutDataIsReportedOnceAndTheNextOneShows) {
    VideoRig rig(4, 4, 7, {kImage});
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.run(), S_OK);
    auto& source = *rig.sources[kImage];
    source.push(argbFrame(4, 4, kRed), 0, kSecond, true);
    // An empty buffer in place of the 64 bytes a 4x4 frame needs. It covers 1 s to 2 s, which is
    // where frame 40 lies.
    source.push({}, kSecond, 2 * kSecond, true);
    source.push(argbFrame(4, 4, kGreen), 2 * kSecond, 3 * kSecond, true);
    source.endOfStream();
    ASSERT_TRUE(rig.waitForEnd());
    const auto frames = delivered(rig);
    ASSERT_EQ(frames.size(), 61u);
    EXPECT_EQ(rig.pixel(frames[0], 0, 0), 0xFF0000u);
    EXPECT_EQ(rig.pixel(frames[40], 0, 0), 0xFF0000u);  // the layer keeps its picture
    EXPECT_EQ(rig.pixel(frames[60], 0, 0), 0x00FF00u);
    // One event for the one bad sample, although some thirty frames are composed during its time.
    EXPECT_EQ(rig.events->count(kel::graph::EC_STREAM_ERROR_STILLPLAYING), 1u);
}

// The image input ends after a single sample while the text goes on. An input that has ended must
// neither end the whole stream nor hold up the frames that the other still needs.
TEST(VideoMixer, EndsTheStreamOnceWhenEveryInputHasEnded) {
    VideoRig rig(4, 4, 7, {kImage, kText});
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.run(), S_OK);
    rig.sources[kImage]->push(argbFrame(4, 4, kRed), 0, kSecond, true);
    rig.sources[kImage]->endOfStream();
    rig.sources[kText]->push(argbFrame(4, 4, kClear), 0, 2 * kSecond, true);
    rig.sources[kText]->push(argbFrame(4, 4, kClear), 2 * kSecond, 3 * kSecond, true);
    rig.sources[kText]->endOfStream();
    ASSERT_TRUE(rig.waitForEnd());
    EXPECT_EQ(delivered(rig).size(), 61u);  // until the text's last frame at 2 s
    EXPECT_EQ(rig.endsOfStream(), 1u);
}

TEST(VideoMixer, EndsTheStreamAtOnceWhenNoPictureInputIsConnected) {
    // As in a file whose picture streams could not be rendered: the mixer and its renderer are
    // there, nothing feeds them.
    VideoRig rig(4, 4, 7, {});
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.run(), S_OK);
    ASSERT_TRUE(rig.waitForEnd());
    EXPECT_EQ(delivered(rig).size(), 0u);
    EXPECT_EQ(rig.endsOfStream(), 1u);
}

// Connects the control pin with one mask, then sets a second on the same pin. Inputs add up over
// both masks, since removing one could take away a pin that is in use.
TEST(VideoMixer, ControlMaskMakesPictureInputsAndNeverRemovesThem) {
    // The pin count is 2 plus the number of bits set in either mask: 1 then 2 gives 2 + 2 = 4, and
    // 7 then 3 stays at 2 + 3 = 5. A mask of 0 leaves just the two fixed pins.
    const struct {
        std::int32_t first, second;
        int pins;
    } cases[] = {{7, 3, 5}, {1, 7, 5}, {1, 2, 4}, {0, 0, 2}, {4, 4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        auto mixer = make<CKELVideoMixer>();
        auto control = ComPtr<PushSource>::adopt(PushSource::create(videoMixType(8, 8, c.first)));
        ASSERT_EQ(control->output()->Connect(mixer->GetPin(0), nullptr), S_OK);
        EXPECT_EQ(mixer->GetPin(0)->SetMediaType(videoMixType(8, 8, c.second)), S_OK);
        EXPECT_EQ(mixer->GetPinCount(), c.pins);
        // Pins are numbered from 0, so the index equal to the count is the first one past the end.
        EXPECT_EQ(mixer->GetPin(c.pins), nullptr);
        control->discard();
        kel::graph::testkit::disconnectAll({control.get(), mixer.get()});
    }
}

// Tries the same mixer pin with four upstream chains. The refused ones come first, and each must
// leave the pin free, or the last connection would fail for the wrong reason.
TEST(VideoMixer, RefusesAPictureInputWhoseChainDoesNotReachAParserPictureStream) {
    VideoRig rig(4, 4, 7, {});
    ASSERT_TRUE(rig.connected);
    // Straight from a source: no parser upstream.
    auto direct = ComPtr<PushSource>::adopt(PushSource::create(argbType(4, 4)));
    EXPECT_TRUE(FAILED(direct->output()->Connect(rig.mixer->GetPin(2), nullptr)));
    // A source whose input is not connected.
    auto loose = make<FrameSource>(argbType(4, 4));
    EXPECT_TRUE(FAILED(loose->output()->Connect(rig.mixer->GetPin(2), nullptr)));
    // Through a parser pin of another stream.
    auto other = make<FrameSource>(argbType(4, 4));
    ASSERT_EQ(rig.parser->GetPin(3)->Connect(other->input(), nullptr), S_OK);
    EXPECT_TRUE(FAILED(other->output()->Connect(rig.mixer->GetPin(2), nullptr)));
    // Through the image pin: accepted.
    auto image = make<FrameSource>(argbType(4, 4));
    ASSERT_EQ(rig.parser->GetPin(0)->Connect(image->input(), nullptr), S_OK);
    EXPECT_EQ(image->output()->Connect(rig.mixer->GetPin(2), nullptr), S_OK);
    // The casts are needed because a braced list in a range-based `for` must hold elements of one
    // type, and `direct` is a plain `PushSource`.
    for (auto* source : {direct.get(), static_cast<PushSource*>(loose.get()),
                         static_cast<PushSource*>(other.get()), static_cast<PushSource*>(image.get())})
        source->discard();
    kel::graph::testkit::disconnectAll({direct.get(), loose.get(), other.get(), image.get()});
}

// The length of the format block is checked on `Pause`, not on connection: the connection with a
// 12-byte block succeeds and only the pause returns `E_FAIL`.
TEST(VideoMixer, PauseNeedsAControlConnectionWithA16ByteBlock) {
    auto unconnected = make<CKELVideoMixer>();
    EXPECT_TRUE(FAILED(unconnected->Pause()));

    auto mixer = make<CKELVideoMixer>();
    auto control = ComPtr<PushSource>::adopt(PushSource::create(videoMixType(8, 8, 7, 12)));
    ASSERT_EQ(control->output()->Connect(mixer->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(mixer->Pause(), E_FAIL);
    control->discard();
    kel::graph::testkit::disconnectAll({control.get(), mixer.get()});
}

// Each round queues 4 s of pictures on every layer and stops before they are used up. A deadlock
// shows as a test that hangs, not as a failed expectation.
TEST(VideoMixer, StopsWhileStreamingWithoutDeadlock) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        VideoRig rig(16, 16);
        ASSERT_TRUE(rig.connected);
        ASSERT_EQ(rig.run(), S_OK);
        for (int i = 0; i < 40; ++i)
            for (auto& source : rig.sources)
                source->push(argbFrame(16, 16, kRed), i * kSecond / 10, (i + 1) * kSecond / 10, true);
        // Waits for 0 to 4 frames depending on the round, so that the stop meets the mixer at
        // different points; with 0 it comes right after the start.
        rig.sink->waitUntil(
            [&](const CaptureSink& s) { return s.samples().size() >= std::size_t(round % 5); });
        rig.stop();
        // And again from the start.
        ASSERT_EQ(rig.run(), S_OK);
        rig.stop();
    }
}

// Starts on blue pictures, seeks to 2 s and expects green from the first frame of the new segment.
// The number of frames awaited before the seek changes from 0 to 2 over the rounds, to vary what
// is under way when the flush begins.
TEST(VideoMixer, ASeekDeliversNoFrameBeforeItsStart) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        VideoRig rig(4, 4, 7, {kImage, kText});
        ASSERT_TRUE(rig.connected);
        ASSERT_EQ(rig.run(), S_OK);
        // The rig is built without an animation input, so that entry of `sources` is null and has
        // to be passed over in each loop.
        for (auto& source : rig.sources)
            if (source)
                for (int i = 0; i < 30; ++i)
                    source->push(argbFrame(4, 4, kBlue), i * kSecond / 10, (i + 1) * kSecond / 10, true);
        rig.sink->waitUntil(
            [&](const CaptureSink& s) { return s.samples().size() >= std::size_t(round % 3); });
        // The seek as the parser makes it: every input flushes, then starts a segment at 2 s
        // whose samples are stamped from it.
        for (auto& source : rig.sources)
            if (source) static_cast<kel::graph::BaseOutputPin*>(source->GetPin(0))->DeliverBeginFlush();
        // These are separate loops so that every input is flushing before any source is emptied,
        // and all are emptied before the first flush ends. In a single loop one input could
        // already run again while the other still offered old pictures.
        for (auto& source : rig.sources)
            if (source) source->discard();
        for (auto& source : rig.sources)
            if (source) static_cast<kel::graph::BaseOutputPin*>(source->GetPin(0))->DeliverEndFlush();
        // Drops the frames captured before the seek, so that the checks below see the new segment
        // alone, apart from one late frame.
        rig.sink->clear();
        for (auto& source : rig.sources) {
            if (!source) continue;
            // Times are now relative to the segment: the transparent sample from -2 s to 0 is what
            // lies before the seek target, and green begins exactly at it. A mixer that started
            // from the first sample it got would deliver white frames with negative times.
            source->newSegment(2 * kSecond);
            source->push(argbFrame(4, 4, kClear), -2 * kSecond, 0, true);
            source->push(argbFrame(4, 4, kGreen), 0, kSecond / 2, true);
            source->endOfStream();
        }
        ASSERT_TRUE(rig.waitForEnd());
        auto frames = delivered(rig);
        // A frame already on its way when the seek began may arrive after it, showing what
        // came before.
        if (!frames.empty() && rig.pixel(frames.front(), 0, 0) == 0x0000FFu) frames.erase(frames.begin());
        // At most one blue frame is removed above; a second one would become the front and fail
        // the colour check.
        ASSERT_FALSE(frames.empty());
        for (const auto& frame : frames) EXPECT_GE(frame.stop, 0);
        // The first frame may begin slightly before 0, as frame boundaries need not fall on 2 s,
        // but it must not begin after it, which would leave a gap at the start of the segment.
        EXPECT_LE(frames.front().start, 0);
        EXPECT_EQ(rig.pixel(frames.front(), 0, 0), 0x00FF00u);
        EXPECT_EQ(rig.endsOfStream(), 1u);
    }
}

}  // namespace
}  // namespace kel::filters::test
