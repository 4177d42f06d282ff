/*
 * Drives CKELAudioMixer through MixerRig, which feeds its control input (pin 0) and audio input
 * (pin 2) and collects what leaves pin 1 in a sink. Expected audio is computed with the mixer's
 * own gain functions, so these tests are about timing, sizes, formats and control flow rather than
 * the gain values. Clock time moves only when a test advances it, so waits of one clock second can
 * be checked to the millisecond. Tests that need default gains usually end the control input
 * first, after which no volume or pan change can arrive.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "MixerRig.h"
#include "graph/MediaSample.h"
#include "kelaudio/AudioMixerGain.h"

namespace kel::filters::test {

using namespace kel::audio;

namespace {

using kel::graph::AM_SAMPLE_DATADISCONTINUITY;
using kel::graph::readWaveFormatEx;

std::vector<std::int16_t> ramp(std::size_t count, int step = 37) {
    std::vector<std::int16_t> values(count);
    // The arithmetic is unsigned, so values below 30000 wrap when 30000 is subtracted, and the
    // cast to 16 bits brings them back to -30000..29999. With step 37, index 0 gives -30000 and
    // index 811 gives 30007 - 30000 = 7. The step must not be negative, or the remainder would be
    // taken of a wrapped number.
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::int16_t>((i * step) % 60000 - 30000);
    return values;
}

// Mono expanded to pairs with the gains the mixer's formulas give.
std::vector<std::int16_t> mixed(const std::vector<std::int16_t>& mono, int volume, int pan) {
    const MixerGains g = ComputeGains(kMixerMasterLevel, volume, pan);
    std::vector<std::int16_t> out;
    for (std::int16_t v : mono) {
        out.push_back(static_cast<std::int16_t>((v * g.left) >> 15));
        out.push_back(static_cast<std::int16_t>((v * g.right) >> 15));
    }
    return out;
}

// An empty buffer also passes, so a test that expects silence of a certain length must check the
// size too.
bool allZero(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes)
        if (b != 0) return false;
    return true;
}

TEST(AudioMixer, PinsComeWithTheControlConnection) {
    auto* object = new CKELAudioMixer();
    // The reference taken by hand here is the one adopt takes over.
    object->NonDelegatingAddRef();
    auto mixer = ComPtr<CKELAudioMixer>::adopt(object);
    EXPECT_EQ(mixer->GetPinCount(), 2);
    EXPECT_EQ(mixer->GetPin(2), nullptr);

    // A control format block other than the 4-byte rate is refused and makes no audio pin.
    auto bad = ComPtr<PushSource>::adopt(PushSource::create(controlType(8000, 6)));
    EXPECT_NE(bad->output()->Connect(mixer->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(mixer->GetPinCount(), 2);

    // With the control input connected the third pin exists, and the announced 16000 Hz gives
    // 16-bit stereo at 16000 x 4 = 64000 bytes a second.
    MixerRig rig(16000, 16000, 2);
    ASSERT_TRUE(rig.wired());
    EXPECT_EQ(rig.mixer->GetPinCount(), 3);
    EXPECT_EQ(rig.mixer->announcedRate(), 16000u);
    kel::graph::MediaType out;
    ASSERT_EQ(rig.mixer->GetPin(1)->ConnectionMediaType(&out), S_OK);
    const auto format = readWaveFormatEx(out.format());
    ASSERT_TRUE(format);
    EXPECT_EQ(format->nChannels, 2);
    EXPECT_EQ(format->nSamplesPerSec, 16000u);
    EXPECT_EQ(format->nAvgBytesPerSec, 64000u);
    // The audio pin takes only its own rate once connected.
    const MediaType other = pcmType(8000, 2);
    EXPECT_NE(rig.mixer->GetPin(2)->QueryAccept(&other), S_OK);
}

// The gap is filled only because the packet is marked as a discontinuity, the last argument of
// push. Five seconds make ten buffers of half a second, and the packet itself is the eleventh
// sample.
TEST(AudioMixer, FirstPacketAfterAGapComesAfterHalfSecondsOfSilence) {
    MixerRig rig;
    ASSERT_TRUE(rig.wired());
    rig.run();
    rig.control->endOfStream();
    const auto mono = ramp(500);
    // 500 mono samples at 8000 Hz last 62.5 ms, or 625000 units of 100 ns.
    rig.audio->push(pcmBytes(mono), 5 * kSecond, 5 * kSecond + 625'000, true);
    ASSERT_TRUE(rig.waitForSamples(11));
    const auto samples = rig.sink->samples();
    ASSERT_EQ(samples.size(), 11u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(samples[k].start, k * kSecond / 2) << k;
        EXPECT_EQ(samples[k].stop, (k + 1) * kSecond / 2) << k;
        EXPECT_EQ(samples[k].bytes.size(), 16000u) << k;  // 8000 Hz stereo 16-bit
        EXPECT_TRUE(allZero(samples[k].bytes)) << k;
    }
    // 1000 bytes of mono become 2000 bytes of stereo with the same stamps.
    EXPECT_EQ(samples[10].start, 5 * kSecond);
    EXPECT_EQ(samples[10].stop, 5 * kSecond + 625'000);
    EXPECT_EQ(pcmValues(samples[10].bytes), mixed(mono, kMixerDefaultVolume, kMixerDefaultPan));
}

// The first packet starts at 5 s without the mark, so it goes out as it is. The second has the
// mark and is filled up from where the first stopped, not from 0, which gives 1 + 4 + 1 samples.
TEST(AudioMixer, APacketWithoutDiscontinuityGetsNoSilence) {
    MixerRig rig;
    ASSERT_TRUE(rig.wired());
    rig.run();
    rig.control->endOfStream();
    rig.audio->push(pcmBytes(ramp(800)), 5 * kSecond, 5 * kSecond + kSecond / 10, false);
    rig.audio->push(pcmBytes(ramp(800)), 7 * kSecond, 7 * kSecond + kSecond / 10, true);
    ASSERT_TRUE(rig.waitForSamples(6));
    const auto samples = rig.sink->samples();
    ASSERT_EQ(samples.size(), 6u);
    EXPECT_EQ(samples[0].start, 5 * kSecond);
    // From the first packet's stop to 7 s: 1.9 s as three full buffers and 0.4 s.
    EXPECT_EQ(samples[1].start, 5 * kSecond + kSecond / 10);
    // The short last buffer holds 0.4 s at 32000 bytes a second.
    EXPECT_EQ(samples[4].bytes.size(), 12800u);
    EXPECT_EQ(samples[4].stop, 7 * kSecond);
    EXPECT_EQ(samples[5].start, 7 * kSecond);
}

// The file's volume and pan over the mixer's gain table: the output is the gain formulas applied
// to the received PCM, sample for sample.
TEST(AudioMixer, ControlSamplesSetVolumeAndPanBeforeTheAudioTheyPrecede) {
    struct Case {
        const char* name;
        // Kind 0 sets the volume and kind 1 the pan.
        std::vector<std::pair<int, int>> controls;  // kind, value
        int volume, pan;
    } cases[] = {
        {"defaults", {}, 50, 32},
        {"volume 0", {{0, 0}}, 0, 32},
        {"pan 0", {{1, 0}}, 50, 0},
        {"pan 63", {{1, 63}}, 50, 63},
        {"volume 63, pan 10", {{0, 63}, {1, 10}}, 63, 10},
        {"kinds above 1 change nothing", {{2, 5}, {7, 0}}, 50, 32},
        {"out of range values clamp", {{0, 99}, {1, -4}}, 63, 0},
    };
    for (const Case& c : cases) {
        MixerRig rig;
        ASSERT_TRUE(rig.wired());
        rig.run();
        for (auto [kind, value] : c.controls) rig.control->pushControl(kind, value, 0);
        // Volume 1 is expected in none of the cases, so applying this sample too early would
        // change the output of every one.
        rig.control->pushControl(0, 1, 10 * kSecond);  // after the audio: not applied
        const auto mono = ramp(1000, 61);
        rig.audio->push(pcmBytes(mono), 0, kSecond / 8, true);
        ASSERT_TRUE(rig.waitForSamples(1)) << c.name;
        EXPECT_EQ(pcmValues(rig.sink->samples()[0].bytes), mixed(mono, c.volume, c.pan)) << c.name;
        EXPECT_EQ(rig.mixer->volume(), std::clamp(c.volume, 0, 63)) << c.name;
    }
}

// The end goes downstream one second of clock time after the later input ends.
TEST(AudioMixer, EndOfStreamFollowsTheLaterInputAfterOneClockSecond) {
    // Both orders are run, as the wait must start from whichever input ends last.
    for (bool audioFirst : {true, false}) {
        MixerRig rig;
        ASSERT_TRUE(rig.wired());
        rig.run();
        // A volume other than the default, so that the reset checked at the end can be seen.
        rig.control->pushControl(0, 20, 0);
        // Audio that ends first leaves a later control sample behind, which the mixer takes.
        if (audioFirst) rig.control->pushControl(0, 1, 10 * kSecond);
        if (!audioFirst) rig.control->endOfStream();
        rig.audio->push(pcmBytes(ramp(400)), 0, kSecond / 20, true);
        ASSERT_TRUE(rig.waitForSamples(1));
        if (audioFirst) {
            rig.audio->endOfStream();
            rig.audio->drain();
            // One ended input alone must not start the wait.
            EXPECT_EQ(rig.clock->pendingAdvises(), 0u);
            rig.control->endOfStream();
        } else {
            rig.control->drain();
            EXPECT_EQ(rig.clock->pendingAdvises(), 0u);
            rig.audio->endOfStream();
        }
        // The mixer must be waiting before the clock is moved. If the clock advanced first, the
        // wait would count its second from the later time and the checks below would fail.
        ASSERT_TRUE(rig.waitForClockWait()) << audioFirst;
        rig.clock->advance(999 * kMs);
        EXPECT_FALSE(rig.ended()) << audioFirst;
        rig.clock->advance(kMs);
        EXPECT_TRUE(rig.waitForEnd()) << audioFirst;
        // Volume and pan are back at their defaults.
        EXPECT_EQ(rig.mixer->volume(), kMixerDefaultVolume);
        EXPECT_EQ(rig.mixer->pan(), kMixerDefaultPan);
    }
}

TEST(AudioMixer, WithoutAClockTheEndGoesAtOnceAndAStopOrAFlushEndsAClockWait) {
    {
        // The last argument leaves the rig without a clock, so there is nothing to wait on and the
        // end passes straight through.
        MixerRig rig(8000, 8000, 1, false);
        ASSERT_TRUE(rig.wired());
        rig.run();
        rig.control->endOfStream();
        rig.audio->endOfStream();
        EXPECT_TRUE(rig.waitForEnd());
    }
    MixerRig rig;
    ASSERT_TRUE(rig.wired());
    rig.run();
    rig.control->endOfStream();
    rig.audio->endOfStream();
    ASSERT_TRUE(rig.waitForClockWait());
    // Stopping must release the wait without sending the end, as the clock has not moved.
    rig.mixer->Stop();
    rig.audio->drain();
    EXPECT_FALSE(rig.ended());

    // A flush (a seek) ends the wait too: the stream starts again and has not ended.
    MixerRig seeking;
    ASSERT_TRUE(seeking.wired());
    seeking.run();
    seeking.control->endOfStream();
    seeking.audio->endOfStream();
    ASSERT_TRUE(seeking.waitForClockWait());
    auto* audioPin = seeking.mixer->GetPin(2);
    // BeginFlush is what ends the wait. The source is drained before EndFlush, so the old end of
    // stream is finished with before the pin takes data again.
    ASSERT_EQ(audioPin->BeginFlush(), S_OK);
    seeking.audio->drain();
    ASSERT_EQ(audioPin->EndFlush(), S_OK);
    EXPECT_FALSE(seeking.ended());
}

TEST(AudioMixer, ABackwardSeekFillsTheGapAgain) {
    MixerRig rig;
    ASSERT_TRUE(rig.wired());
    rig.run();
    rig.control->endOfStream();
    // A packet at 1 s is preceded by two half-second buffers of silence, so each pass gives three
    // samples. The sink keeps those of the first pass, and the second pass starts at index 3.
    rig.audio->push(pcmBytes(ramp(800)), kSecond, kSecond + kSecond / 10, true);
    ASSERT_TRUE(rig.waitForSamples(3));
    rig.audio->drain();

    // The seek: flush, a new segment, and the stream again from its segment's start.
    auto* audioPin = rig.mixer->GetPin(2);
    ASSERT_EQ(audioPin->BeginFlush(), S_OK);
    ASSERT_EQ(audioPin->EndFlush(), S_OK);
    // The new segment sets the time the fill starts from. Had the mixer kept the old stop time of
    // 1.1 s, the repeated packet at 1 s would find no gap before it.
    rig.audio->newSegment(0);
    rig.audio->push(pcmBytes(ramp(800)), kSecond, kSecond + kSecond / 10, true);
    ASSERT_TRUE(rig.waitForSamples(6));
    const auto samples = rig.sink->samples();
    ASSERT_EQ(samples.size(), 6u);
    EXPECT_EQ(samples[3].start, 0);
    EXPECT_TRUE(allZero(samples[3].bytes));
    EXPECT_EQ(samples[4].stop, kSecond);
    EXPECT_EQ(samples[5].start, kSecond);
    EXPECT_EQ(rig.sink->lastSegmentStart(), 0);
}

TEST(AudioMixer, SilenceIsSizedWithTheOutputFormat) {
    // Announced 8000 Hz, decoded 16000 Hz stereo: half a second of silence is 32000 bytes.
    MixerRig rig(8000, 16000, 2);
    ASSERT_TRUE(rig.wired());
    rig.run();
    rig.control->endOfStream();
    rig.audio->push(pcmBytes(ramp(3200)), kSecond, kSecond + kSecond / 10, true);
    ASSERT_TRUE(rig.waitForSamples(3));
    const auto samples = rig.sink->samples();
    // Sizing by the announced 8000 Hz would give 16000 bytes, half of what the sink needs for half
    // a second.
    EXPECT_EQ(samples[0].bytes.size(), 32000u);
    EXPECT_EQ(samples[1].bytes.size(), 32000u);
    EXPECT_EQ(samples[2].bytes.size(), 6400u);  // stereo keeps its length
}

TEST(AudioMixer, AChannelChangeOnASampleIsFollowed) {
    MixerRig rig(8000, 8000, 2);
    ASSERT_TRUE(rig.wired());
    rig.run();
    rig.control->endOfStream();
    // 400 values are 200 stereo pairs, or 1/40 s. The 400 mono values that follow last twice as
    // long, 1/20 s.
    rig.audio->push(pcmBytes(ramp(400)), 0, kSecond / 40, true);
    const MediaType mono = pcmType(8000, 1);
    const auto monoValues = ramp(400, 11);
    // The mono type travels with the sample itself, with no reconnection. The mixer must expand
    // from this sample on, or the output would have half the expected length.
    rig.audio->push(pcmBytes(monoValues), kSecond / 40, kSecond / 40 + kSecond / 20, false, &mono);
    ASSERT_TRUE(rig.waitForSamples(2));
    const auto samples = rig.sink->samples();
    EXPECT_EQ(samples[0].bytes.size(), 800u);
    EXPECT_EQ(pcmValues(samples[1].bytes), mixed(monoValues, kMixerDefaultVolume, kMixerDefaultPan));
}

TEST(AudioMixer, InputLargerThanAnOutputBufferIsSplitWithProportionalTimes) {
    MixerRig rig;
    ASSERT_TRUE(rig.wired());
    rig.run();
    rig.control->endOfStream();
    // 150000 mono samples: 600000 bytes of stereo, more than one 458752-byte buffer.
    const auto mono = ramp(150000);
    rig.audio->push(pcmBytes(mono), 0, 150000 * kSecond / 8000, false);
    ASSERT_TRUE(rig.waitForSamples(2));
    const auto samples = rig.sink->samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].bytes.size(), 458752u);
    EXPECT_EQ(samples[1].bytes.size(), 600000u - 458752u);
    EXPECT_EQ(samples[0].start, 0);
    EXPECT_EQ(samples[0].stop, samples[1].start);
    // The cut falls after 458752 / 4 = 114688 pairs, which is 14.336 s of the 18.75 s. Multiplying
    // before dividing keeps the time exact.
    EXPECT_EQ(samples[0].stop, 458752LL * (150000 * kSecond / 8000) / 600000);
    EXPECT_EQ(samples[1].stop, 150000 * kSecond / 8000);
    std::vector<std::uint8_t> all = samples[0].bytes;
    all.insert(all.end(), samples[1].bytes.begin(), samples[1].bytes.end());
    EXPECT_EQ(pcmValues(all), mixed(mono, kMixerDefaultVolume, kMixerDefaultPan));
}

// The decoder is rebuilt for a new rate while running: the audio pin reconnects, the output
// waits a clock second, and the next delivered sample carries the new type.
TEST(AudioMixer, ARateChangeWhileRunningGoesOutWithTheNextSample) {
    MixerRig rig;
    ASSERT_TRUE(rig.wired());
    rig.run();
    rig.control->endOfStream();
    rig.audio->push(pcmBytes(ramp(800)), 0, kSecond / 10, true);
    ASSERT_TRUE(rig.waitForSamples(1));
    rig.audio->drain();

    auto* audioPin = rig.mixer->GetPin(2);
    ComPtr<kel::graph::IPinConnection> end;
    ASSERT_EQ(audioPin->QueryInterface(kel::graph::IPinConnection::kIid, reinterpret_cast<void**>(end.put())),
              S_OK);
    EXPECT_EQ(end->IsEndPin(), S_OK);
    // The upstream side lets go first, then the mixer's pin is released through DynamicDisconnect,
    // which works while the filter runs. The mixer is not stopped at any point in this test.
    ASSERT_EQ(rig.audio->output()->Disconnect(), S_OK);
    ASSERT_EQ(end->DynamicDisconnect(), S_OK);
    rig.audio->setType(pcmType(16000, 1));
    // Connect does not return until the clock has moved on by a second, so it runs on its own
    // thread while this one advances the clock. Calling it here directly would block for good.
    auto reconnect =
        std::async(std::launch::async, [&] { return rig.audio->output()->Connect(audioPin, nullptr); });
    ASSERT_TRUE(rig.waitForClockWait());
    rig.clock->advance(kSecond);
    ASSERT_EQ(reconnect.get(), S_OK);
    // A pin is normally activated when its filter leaves the stopped state. The source is already
    // running, so its reconnected pin is activated by hand before data is pushed.
    static_cast<kel::graph::BasePin*>(rig.audio->GetPin(0))->Active();

    rig.audio->push(pcmBytes(ramp(1600)), kSecond / 10, kSecond / 5, false);
    ASSERT_TRUE(rig.waitForSamples(2));
    const auto samples = rig.sink->samples();
    const auto types = rig.sink->types();
    // The pushed sample carries no discontinuity mark, so the flag comes from the mixer's change
    // of format.
    EXPECT_NE(samples[1].flags & AM_SAMPLE_DATADISCONTINUITY, 0u);
    const auto format = readWaveFormatEx(types.at(samples[1].typeIndex).format());
    ASSERT_TRUE(format);
    EXPECT_EQ(format->nSamplesPerSec, 16000u);
    EXPECT_EQ(format->nChannels, 2);
    // 1600 mono samples become 1600 pairs of 4 bytes.
    EXPECT_EQ(samples[1].bytes.size(), 6400u);
    const auto before = readWaveFormatEx(types.at(samples[0].typeIndex).format());
    EXPECT_EQ(before->nSamplesPerSec, 8000u);
}

// Nothing is asserted about the output, because how much gets through depends on thread timing.
// The test passes if every round comes to its end, and a deadlock shows as a hang.
TEST(AudioMixer, StopsAndSeeksWhileStreamingEndWithoutDeadlock) {
    for (int round = 0; round < 20; ++round) {
        MixerRig rig;
        ASSERT_TRUE(rig.wired());
        rig.run();
        for (int i = 0; i < 40; ++i) {
            rig.control->pushControl(0, i % 64, i * kSecond / 10);
            // Every seventh packet is marked as a discontinuity, so the silence path is run along
            // with the plain one.
            rig.audio->push(pcmBytes(ramp(800)), i * kSecond / 10, (i + 1) * kSecond / 10, i % 7 == 0);
        }
        // Even rounds flush both inputs before stopping, and odd rounds stop straight away with
        // packets possibly still on their way. Both flushes are begun before either ends, so for a
        // moment the two inputs are flushing together.
        if (round % 2 == 0) {
            auto* audioPin = rig.mixer->GetPin(2);
            auto* controlPin = rig.mixer->GetPin(0);
            controlPin->BeginFlush();
            audioPin->BeginFlush();
            audioPin->EndFlush();
            controlPin->EndFlush();
        }
        rig.stop();
    }
}

}  // namespace
}  // namespace kel::filters::test
