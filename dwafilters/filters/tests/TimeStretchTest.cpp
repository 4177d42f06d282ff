// The time-stretch filter against SoundTouch run directly over the whole input, whatever the
// sample cuts; its stamps, the seeking it scales, the speeds it takes and the inputs it refuses.

#include <gtest/gtest.h>

#include <SoundTouch.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "DwaFixtures.h"
#include "TimeStretch.h"
#include "graph/Seeking.h"
#include "graph/testkit/PatternSource.h"
#include "graph/testkit/RecordingEventSink.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace dwatest {
namespace {

using namespace kel::base;
using namespace kel::graph;
using kel::dwafilters::TimeStretch;

// The AddRef supplies the reference that adopt takes over, so the caller's pointer is the sole
// owner at first.
ComPtr<TimeStretch> newStretch() {
    auto* t = new TimeStretch();
    t->AddRef();
    return ComPtr<TimeStretch>::adopt(t);
}

// Makes interleaved 16-bit little-endian samples, one second of 8 kHz mono being 16,000 bytes.
// Channel c carries (c + 1) times the base frequency, so in stereo the right channel sounds at 880
// Hz against 440, and swapped or mixed channels would change the result.
Bytes sinePcm(unsigned rate, unsigned channels, double seconds, double hz = 440) {
    const size_t frames = static_cast<size_t>(rate * seconds);
    Bytes pcm(frames * channels * 2);
    for (size_t n = 0; n < frames; ++n)
        for (unsigned c = 0; c < channels; ++c) {
            // The peak of 12,000 is far below 32,767, which leaves the stretcher room to overlap
            // and filter without clipping.
            const auto s = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * (c + 1) * n / rate));
            const size_t at = (n * channels + c) * 2;
            pcm[at] = static_cast<uint8_t>(s);
            // The sample goes through uint16_t so that its bit pattern is shifted: -2 is FFFE and
            // is stored as FE, FF.
            pcm[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
        }
    return pcm;
}

// An independent run of the library: the same settings, the input in pieces at the given speeds,
// then the flush; floats scaled by 1/32768 and back with rounding and clipping.
struct Piece {
    // A stretch of input together with the speed in force when it was pushed, so the direct run
    // can change its tempo at the same sample as the filter did.
    Bytes pcm;
    double speed;
};
// Gives the bytes that the filter's output is compared with exactly. A window length or switch
// changed on one side only would make the two differ, so these settings have to match the
// filter's.
Bytes stretchDirect(const std::vector<Piece>& pieces, unsigned rate, unsigned channels) {
    soundtouch::SoundTouch st;
    st.setSampleRate(rate);
    st.setChannels(channels);
    st.setPitchSemiTones(0);
    st.setRateChange(0);
    st.setSetting(SETTING_SEQUENCE_MS, 30);
    st.setSetting(SETTING_SEEKWINDOW_MS, 5);
    st.setSetting(SETTING_OVERLAP_MS, 5);
    st.setSetting(SETTING_USE_QUICKSEEK, 0);
    st.setSetting(SETTING_USE_AA_FILTER, 1);
    Bytes out;
    // Room for 4,096 frames. The library counts samples per channel, so stereo needs twice as many
    // floats as the number passed to receiveSamples.
    std::vector<float> buffer(4096 * channels);
    auto take = [&] {
        // Drains the library until it returns zero frames, which means that it needs more input or
        // a flush before it can give more.
        while (unsigned got = st.receiveSamples(buffer.data(), 4096)) {
            for (size_t i = 0; i < size_t{got} * channels; ++i) {
                // Full scale, 1.0, becomes 32,768, one more than 16 bits can hold, and is clipped
                // to 32,767. lrint rounds to the nearest whole number where a cast would cut
                // towards zero.
                const long v = std::clamp<long>(std::lrint(buffer[i] * 32768.0), -32768, 32767);
                out.push_back(static_cast<uint8_t>(v));
                out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
            }
        }
    };
    for (const Piece& p : pieces) {
        // The library takes the change in percent: speed 2.0 is +100, 0.5 is -50 and 1.0 is 0.
        st.setTempoChange((p.speed - 1) * 100);
        std::vector<float> in(p.pcm.size() / 2);
        // The two bytes are joined as an int and then narrowed to get the sign back: FE, FF is
        // 65,534 and becomes -2.
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<int16_t>(p.pcm[2 * i] | p.pcm[2 * i + 1] << 8) * (1.0f / 32768.0f);
        st.putSamples(in.data(), static_cast<unsigned>(in.size() / channels));
        // Output is collected after each piece, before the next piece sets its own tempo.
        take();
    }
    // The library holds back input until it has a full window. The flush pushes that remainder
    // out, and the last take collects it; without them the tail of the sound would be missing.
    st.flush();
    take();
    return out;
}

// Connects a source of the given type to the stretcher and the stretcher to the recording sink.
// The constructor keeps both results for the test to judge, so a refused type can be an expected
// outcome. If the input is refused, the output isn't tried and its result stays E_FAIL.
struct StretchChain : Chain {
    ComPtr<FeedSource> source;
    ComPtr<TimeStretch> stretch = newStretch();
    HRESULT inputResult = E_FAIL;
    HRESULT outputResult = E_FAIL;
    explicit StretchChain(const MediaType& input) {
        source = ComPtr<FeedSource>::adopt(FeedSource::create(input));
        add(source.get());
        add(stretch.get());
        inputResult = graph->ConnectDirect(source->output(), stretch->GetPin(0), nullptr);
        if (inputResult == S_OK)
            outputResult = graph->ConnectDirect(stretch->GetPin(1), sink->GetPin(0), nullptr);
    }
};

TEST(TimeStretch, OutputEqualsTheStretcherRunDirectlyWhateverTheCuts) {
    struct Case {
        const char* name;
        unsigned rate;
        unsigned channels;
        double speed;
        double laterSpeed;  // set halfway through
    };
    const Case cases[] = {
        {"8 kHz mono at 2.0", 8000, 1, 2.0, 2.0},
        {"8 kHz mono at 0.5", 8000, 1, 0.5, 0.5},
        {"44.1 kHz stereo at 1.5", 44100, 2, 1.5, 1.5},
        {"a new speed halfway", 22050, 1, 1.0, 1.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes pcm = sinePcm(c.rate, c.channels, 1.3);
        StretchChain chain(pcmType(c.rate, static_cast<uint16_t>(c.channels)));
        ASSERT_EQ(chain.outputResult, S_OK);
        ASSERT_EQ(chain.stretch->put_Speed(c.speed), S_OK);
        ASSERT_EQ(chain.run(), S_OK);
        // The fixed seed gives the same cuts on every run, so a failure can be repeated.
        std::mt19937 random(7);
        const size_t frame = 2 * c.channels;
        // Half the input, rounded down to a whole frame. The 22,050 Hz mono case has 57,330 bytes,
        // whose half, 28,665, would split a sample, so 28,664 is used.
        const size_t half = pcm.size() / 2 / frame * frame;
        std::vector<Piece> pieces;
        for (size_t at = 0; at < pcm.size();) {
            if (at == half) {
                ASSERT_EQ(chain.stretch->put_Speed(c.laterSpeed), S_OK);
            }
            // No piece may cross the middle. That makes the position land on it exactly, so the
            // speed change above happens once and no piece falls under two speeds.
            const size_t limit = at < half ? half : pcm.size();
            // Pieces are 1 to 3,000 whole frames long, shorter only where they meet the limit.
            // Sizes this uneven would show any dependence on how the input is cut.
            const size_t n = std::min(limit - at, (1 + random() % 3000) * frame);
            const Bytes piece(pcm.begin() + static_cast<long>(at), pcm.begin() + static_cast<long>(at + n));
            ASSERT_EQ(chain.source->push(piece, nullptr), S_OK);
            // Records the cut as well as the bytes, so that the direct run is fed in the same
            // steps.
            pieces.push_back({piece, at < half ? c.speed : c.laterSpeed});
            at += n;
        }
        ASSERT_EQ(chain.source->endOfStream(), S_OK);
        EXPECT_EQ(chain.bytes(), stretchDirect(pieces, c.rate, c.channels));
        // The tail comes before the end of stream; stamps run on without gaps.
        const auto records = chain.sink->records();
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records.back(), testkit::Record::EndOfStream);
        EXPECT_EQ(records[records.size() - 2], testkit::Record::Sample);
        // Each sample must start exactly where the one before it stopped, beginning at zero, so
        // not even a rounding error of one unit is let through.
        REFERENCE_TIME t = 0;
        for (const auto& s : chain.sink->samples()) {
            EXPECT_EQ(s.start, t);
            t = s.stop;
        }
    }
}

TEST(TimeStretch, AJumpInTheInputTimesRestampsTheOutput) {
    StretchChain chain(pcmType(8000, 1));
    ASSERT_EQ(chain.outputResult, S_OK);
    chain.stretch->put_Speed(2.0);
    ASSERT_EQ(chain.run(), S_OK);
    const Bytes second = sinePcm(8000, 1, 1.0);
    ASSERT_EQ(chain.source->push(second, 0, 10'000'000), S_OK);
    // The number of samples delivered so far is also the index of the first one that comes after
    // the jump.
    const size_t before = chain.sink->samples().size();
    ASSERT_GT(before, 0u);
    ASSERT_EQ(chain.source->push(second, 40'000'000, 50'000'000), S_OK);
    const auto samples = chain.sink->samples();
    ASSERT_GT(samples.size(), before);
    // The second piece starts at 4 s of input, three seconds after the first one ended. At speed
    // 2.0 that is 2 s of output, or 20,000,000 units of 100 ns. Stamps that simply ran on would
    // stay near half a second.
    EXPECT_EQ(samples[before].start, 20'000'000);
}

TEST(TimeStretch, SeekingIsScaledBySpeed) {
    testkit::PatternConfig config;
    config.type = pcmType(8000, 1);
    config.count = 100;
    // 1,600 bytes are 800 mono samples, or 0.1 s at 8 kHz, which agrees with the duration of
    // 1,000,000 units below.
    config.size = 1600;
    config.sampleDuration = 1'000'000;  // 10 s in all
    auto source = ComPtr<testkit::PatternSource>::adopt(testkit::PatternSource::create(config));
    Chain chain;
    ComPtr<TimeStretch> stretch = newStretch();
    chain.add(source.get());
    chain.add(stretch.get());
    ASSERT_EQ(chain.graph->ConnectDirect(source->output(), stretch->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(chain.graph->ConnectDirect(stretch->GetPin(1), chain.sink->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(stretch->put_Speed(2.0), S_OK);
    ComPtr<IMediaSeeking> seeking;
    // Seeking is asked for on the stretcher's output pin, where times are those of the stretched
    // sound; the source further up counts in input time.
    ASSERT_EQ(ComPtr<IPin>(stretch->GetPin(1)).queryInterface(seeking), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    // Ten seconds of input last five at double speed.
    EXPECT_EQ(duration, 50'000'000);
    LONGLONG current = 20'000'000;
    ASSERT_TRUE(SUCCEEDED(
        seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning)));
    // The caller's position comes back in output time, the 2 s it asked for, while the source must
    // have been moved to twice that, 4 s.
    EXPECT_EQ(current, 20'000'000);
    ComPtr<IMediaSeeking> upstream;
    ASSERT_EQ(ComPtr<IPin>(source->output()).queryInterface(upstream), S_OK);
    LONGLONG upCurrent = 0, upStop = 0;
    ASSERT_EQ(upstream->GetPositions(&upCurrent, &upStop), S_OK);
    EXPECT_EQ(upCurrent, 40'000'000);
}

TEST(TimeStretch, SpeedOutsideTheStretchersRangeIsRefusedAndAChangeIsAnnounced) {
    // The filter joins this recording sink directly, with no graph behind it, so the events
    // counted below are its own.
    auto events = ComPtr<testkit::RecordingEventSink>::adopt(testkit::RecordingEventSink::create());
    ComPtr<TimeStretch> stretch = newStretch();
    stretch->JoinFilterGraph(events.get(), u"stretch");
    // The values 0.049 and 51.5 lie just outside the limits, which are themselves accepted further
    // down. NaN needs its own entry because it compares false with both limits and would slip
    // through a plain "below or above" test.
    const double refused[] = {0.0,
                              -1.0,
                              0.049,
                              51.5,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (const double speed : refused) EXPECT_EQ(stretch->put_Speed(speed), E_INVALIDARG) << speed;
    // After all the refusals the speed is still the initial 1.0 and nothing has been announced, so
    // a refused value leaves no trace.
    double speed = 0;
    ASSERT_EQ(stretch->get_Speed(&speed), S_OK);
    EXPECT_EQ(speed, 1.0);
    EXPECT_EQ(events->count(EC_LENGTH_CHANGED), 0u);
    for (const double taken : {0.05, 51.0, 2.0}) EXPECT_EQ(stretch->put_Speed(taken), S_OK);
    // Each of the three accepted speeds differs from the one before it, so each call is a real
    // change and brings one event.
    EXPECT_EQ(events->count(EC_LENGTH_CHANGED), 3u);
    for (const auto& e : events->events()) {
        EXPECT_EQ(e.param1, 0);
        EXPECT_EQ(e.param2, 0);
    }
    EXPECT_EQ(stretch->get_Speed(nullptr), E_POINTER);
    stretch->JoinFilterGraph(nullptr, nullptr);
}

// The pins go by the names that graph tools show.
TEST(TimeStretch, PinsAreNamedInAndOut) {
    auto stretch = newStretch();
    const struct {
        int index;
        const char16_t* name;
        PIN_DIRECTION direction;
    } pins[] = {{0, u"In", PINDIR_INPUT}, {1, u"Out", PINDIR_OUTPUT}};
    for (const auto& pin : pins) {
        ASSERT_NE(stretch->GetPin(pin.index), nullptr);
        PIN_INFO info;
        ASSERT_EQ(stretch->GetPin(pin.index)->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(std::u16string(info.achName), pin.name);
        EXPECT_EQ(info.dir, pin.direction);
        // QueryPinInfo hands out the filter with a reference added, which the caller has to
        // release.
        info.pFilter->Release();
    }
}

TEST(TimeStretch, TakesSixteenBitPcmOfOneOrTwoChannels) {
    struct Case {
        const char* name;
        MediaType type;
        HRESULT result;
    };
    const MediaType pcm = pcmType();
    Bytes floatBlock(pcm.format().begin(), pcm.format().end());
    // The block starts with the low byte of the format tag, where 1 is PCM and 3 is floating
    // point. The subtype still says PCM, so this type contradicts itself and can only be told
    // apart by looking into the format block.
    floatBlock[0] = 3;
    const MediaType wrongTag(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, floatBlock);
    const Case cases[] = {
        {"16-bit mono", pcmType(8000, 1, 16), S_OK},
        {"16-bit stereo", pcmType(44100, 2, 16), S_OK},
        {"8-bit", pcmType(8000, 1, 8), VFW_E_TYPE_NOT_ACCEPTED},
        {"3 channels", pcmType(8000, 3, 16), VFW_E_TYPE_NOT_ACCEPTED},
        {"a format tag other than PCM", wrongTag, VFW_E_TYPE_NOT_ACCEPTED},
        {"packets", packetType(kel::dwaformat::kModeVariable), VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StretchChain chain(c.type);
        EXPECT_EQ(chain.inputResult, c.result);
        // A refused input leaves no connection, so there is no output type to ask about.
        if (c.result != S_OK) continue;
        EXPECT_EQ(chain.outputResult, S_OK);
        MediaType proposed;
        ASSERT_EQ(chain.stretch->GetPin(1)->GetMediaType(0, &proposed), S_OK);
        // Stretching changes the length but not the format, so the first type offered on the
        // output must equal the input's.
        EXPECT_EQ(proposed, c.type);
    }
}

// The seconds `soxi -D` reads and the frequency `sox ... -n stat` estimates, or -1.
std::pair<double, double> measure(const std::filesystem::path& wav) {
    using kel::testsupport::runTool;
    const auto length = runTool({kel::testsupport::findProgram("soxi"), "-D", wav.string()});
    const auto stat = runTool({kel::testsupport::findProgram("sox"), wav.string(), "-n", "stat"});
    // Values that no real file can give: if a tool fails or its text isn't found, the comparisons
    // in the test fail instead of passing by chance.
    double seconds = -1, hz = -1;
    if (length.exitCode == 0) seconds = std::stod(length.output);
    // sox writes its statistics to the error stream, so both outputs are searched.
    const std::string text = stat.output + stat.errors;
    // The label is 18 characters long, counting its three spaces, and the number follows it; stod
    // skips the blanks in between.
    if (const auto at = text.find("Rough   frequency:"); at != std::string::npos)
        hz = std::stod(text.substr(at + 18));
    return {seconds, hz};
}

TEST(TimeStretch, AgreesWithTheOutsideStretchersOnLengthAndKeepsThePitch) {
    for (const char* tool : {"sox", "soxi", "soundstretch", "rubberband"})
        if (kel::testsupport::findProgram(tool).empty())
            GTEST_SKIP() << tool << " missing; run scripts/setup";
    kel::testsupport::ScratchDir dir{"timestretch-peers"};
    constexpr unsigned kRate = 22050;
    const Bytes pcm = sinePcm(kRate, 1, 3.0);
    std::vector<int16_t> samples(pcm.size() / 2);
    // The bytes are copied as they are, which relies on a little-endian machine, as sinePcm writes
    // the low byte first.
    std::memcpy(samples.data(), pcm.data(), pcm.size());
    const auto input = dir.path() / "in.wav";
    ASSERT_TRUE(kel::testsupport::writeWaveFile(input, kel::testsupport::pcmWave(samples, kRate)));

    struct Case {
        double speed;
        const char* soundstretchTempo;
        const char* rubberbandTempo;
    };
    // The tools state the same speed differently: soundstretch takes a change in percent and
    // rubberband a factor. Double speed is +100 or 2, half speed -50 or 0.5.
    for (const Case c : {Case{2.0, "-tempo=+100", "2"}, Case{0.5, "-tempo=-50", "0.5"}}) {
        SCOPED_TRACE(c.speed);
        StretchChain chain(pcmType(kRate, 1));
        ASSERT_EQ(chain.outputResult, S_OK);
        chain.stretch->put_Speed(c.speed);
        ASSERT_EQ(chain.run(), S_OK);
        // 8,820 bytes are 4,410 samples, or 0.2 s, so the three seconds arrive in 15 pieces. The
        // minimum keeps the last piece inside the input if the length is changed.
        for (size_t at = 0; at < pcm.size(); at += 8820)
            chain.source->push(Bytes(pcm.begin() + static_cast<long>(at),
                                     pcm.begin() + static_cast<long>(std::min(at + 8820, pcm.size()))),
                               nullptr);
        chain.source->endOfStream();
        const Bytes out = chain.bytes();
        std::vector<int16_t> stretched(out.size() / 2);
        std::memcpy(stretched.data(), out.data(), stretched.size() * 2);
        const auto ours = dir.path() / "ours.wav";
        // Our output goes through a wave file too, so the same tool measures it and its peers.
        ASSERT_TRUE(kel::testsupport::writeWaveFile(ours, kel::testsupport::pcmWave(stretched, kRate)));
        const auto soundstretch = dir.path() / "soundstretch.wav";
        const auto rubberband = dir.path() / "rubberband.wav";
        ASSERT_EQ(kel::testsupport::runTool({kel::testsupport::findProgram("soundstretch"), input.string(),
                                             soundstretch.string(), c.soundstretchTempo})
                      .exitCode,
                  0);
        ASSERT_EQ(kel::testsupport::runTool({kel::testsupport::findProgram("rubberband"), "-T",
                                             c.rubberbandTempo, input.string(), rubberband.string()})
                      .exitCode,
                  0);
        const auto [ourSeconds, ourHz] = measure(ours);
        // The lengths agree within 60 ms of 1.5 s or 6 s: the stretchers start and end their
        // windows differently.
        for (const auto& peer : {soundstretch, rubberband}) {
            SCOPED_TRACE(peer.filename().string());
            const auto [seconds, hz] = measure(peer);
            EXPECT_NEAR(ourSeconds, seconds, 0.06);
            // The tolerance is 1% of 440 Hz. Merely playing the sound faster or slower would give
            // 880 or 220 Hz, far outside it.
            EXPECT_NEAR(hz, 440, 4.4);
        }
        // Besides agreeing with the peers, our length must be near the computed one: 3.0 / 2.0 is
        // 1.5 s and 3.0 / 0.5 is 6 s.
        EXPECT_NEAR(ourSeconds, 3.0 / c.speed, 0.06);
        EXPECT_NEAR(ourHz, 440, 4.4);
    }
}

}  // namespace
}  // namespace dwatest
