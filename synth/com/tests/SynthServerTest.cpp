// Each server as a host sees it: created from the build tree's registry by CLSID and by
// ProgID, asked for its constants, driven with events and rendered.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "SynthTestSupport.h"
#include "base/TextConversion.h"
#include "com/Activation.h"
#include "com/Bstr.h"
#include "com/ComPtr.h"

namespace kel::synth::test {
using namespace kel::synth::engine;
using namespace kel::synth::server;
namespace {

using namespace kel::base;
using namespace kel::com;

// Marks samples that synthesize must leave alone. As a number it is 1515870810, far above the 1 <<
// 24 peak limit checked below, so it is not mistaken for rendered sound.
constexpr std::int32_t kSentinel = 0x5A5A5A5A;

// The pointer's interface type selects the IID requested, so the pointer and the interface it
// receives cannot disagree.
template <typename I>
HRESULT create(const CLSID& clsid, ComPtr<I>& object) {
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::kIid, object.putVoid());
}

// Gives each test a fresh synth object of the server under test and the event interface of that
// same object.
class SynthServerTest : public ::testing::TestWithParam<SynthServerProfile> {
protected:
    void SetUp() override {
        // A fatal failure here makes googletest skip the test body, so the tests can use both
        // pointers unchecked. TearDown still runs.
        ASSERT_EQ(create(profile().clsid, synth), S_OK) << "is " << profile().serverName << " registered?";
        events = synth.query<IKELSynthMIDIEvents>();
        ASSERT_TRUE(events);
    }
    void TearDown() override {
        // Both references go before CoFreeUnusedLibraries, because a module with a live object is
        // still in use and cannot be unloaded.
        synth = nullptr;
        events = nullptr;
        CoFreeUnusedLibraries();
    }

    const SynthServerProfile& profile() const { return GetParam(); }
    bool twoPools() const { return engineVersionInfo(profile().version).design == PoolDesign::TwoPools; }
    // Counts interleaved stereo values, not sample pairs: a frame of 440 samples per channel needs
    // 880. synthesize itself takes the per-channel count.
    std::size_t frameSamples() const { return 2 * std::size_t{profile().samplesPerFrame}; }

    // Channels reset and on their default banks, as the synth filter leaves them.
    void setUpLikeTheFilter() {
        ASSERT_EQ(synth->reset(), S_OK);
        // Bank 0 asks for the channel's default; in selectBank44, for example, it resolves to the
        // drum bank on a rhythm channel and to the melodic bank elsewhere.
        for (UCHAR channel = 0; channel < 16; ++channel) ASSERT_EQ(events->doChangeBank(channel, 0), S_OK);
    }

    // One frame into a zeroed buffer with sentinels behind it; the sentinels must stay.
    std::vector<std::int32_t> renderFrame() {
        std::vector<std::int32_t> buffer(frameSamples() + 64, kSentinel);
        // The frame part must start at zero because one-pool servers add to what is there; left as
        // sentinels, it would come back as huge samples.
        std::fill_n(buffer.begin(), frameSamples(), 0);
        EXPECT_EQ(synth->synthesize(buffer.data(), profile().samplesPerFrame), S_OK);
        // Stops at the first overwritten sentinel, so an overrun gives one failure with its
        // starting index instead of up to 64.
        for (std::size_t i = frameSamples(); i < buffer.size(); ++i)
            if (buffer[i] != kSentinel) {
                ADD_FAILURE() << "synthesize wrote past its frame at " << i;
                break;
            }
        // Drops the 64 guard values so that peak measurements on the result see rendered samples
        // alone.
        buffer.resize(frameSamples());
        return buffer;
    }

    ComPtr<IKELSynth> synth;
    ComPtr<IKELSynthMIDIEvents> events;
};

TEST_P(SynthServerTest, IsCreatedByEitherProgId) {
    for (const std::string_view progId : {profile().progId, profile().versionIndependentProgId}) {
        SCOPED_TRACE(progId);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(utf8ToUtf16(progId).c_str(), &clsid), S_OK);
        EXPECT_EQ(clsid, profile().clsid);
        ComPtr<IKELSynth> byProgId;
        EXPECT_EQ(create(clsid, byProgId), S_OK);
    }
}

TEST_P(SynthServerTest, AnswersItsBannerAndConstants) {
    Bstr banner;
    ASSERT_EQ(synth->getSynthVersion(banner.put()), S_OK);
    EXPECT_EQ(banner.toUtf8(), profile().banner);
    ULONG rate = 0;
    UINT frame = 0;
    UINT voices = 0;
    EXPECT_EQ(synth->getSamplingRate(&rate), S_OK);
    EXPECT_EQ(synth->getSamplesPerFrame(&frame), S_OK);
    EXPECT_EQ(synth->getMaximumVoices(&voices), S_OK);
    EXPECT_EQ(rate, profile().samplingRate);
    EXPECT_EQ(frame, profile().samplesPerFrame);
    EXPECT_EQ(voices, profile().maximumVoices);
}

TEST_P(SynthServerTest, AnswersOnlyTheInterfacesOfItsVersion) {
    EXPECT_EQ(bool(synth.query<IKELHybridSynth>()), profile().hybrid);
    EXPECT_EQ(bool(synth.query<IKELSynthDLS>()), profile().dls);
    // Asking the event interface for IKELSynth must lead back to the same pointer, which shows
    // that both belong to one object.
    EXPECT_EQ(events.query<IKELSynth>(), synth);
    // Starts non-null so the check below proves that a refused QueryInterface clears the output
    // pointer. IClassFactory serves as an interface that a synth object does not offer.
    void* raw = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(synth->QueryInterface(IClassFactory::kIid, &raw), E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
}

TEST_P(SynthServerTest, RefusesNullPointers) {
    const std::function<HRESULT()> calls[] = {
        [&] { return synth->getSynthVersion(nullptr); },
        [&] { return synth->getSamplingRate(nullptr); },
        [&] { return synth->getSamplesPerFrame(nullptr); },
        [&] { return synth->getMaximumVoices(nullptr); },
        [&] { return synth->synthesize(nullptr, profile().samplesPerFrame); },
        [&] { return synth->QueryInterface(IKELSynth::kIid, nullptr); },
    };
    // The lambdas have no names, so the index in the message tells which call failed.
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), E_POINTER) << "call " << i;
    // Versions without the optional interfaces skip these checks;
    // AnswersOnlyTheInterfacesOfItsVersion covers which ones must have them.
    if (auto hybrid = synth.query<IKELHybridSynth>()) {
        EXPECT_EQ(hybrid->getPolyphonyMode(nullptr), E_POINTER);
    }
    if (auto dls = synth.query<IKELSynthDLS>()) {
        EXPECT_EQ(dls->setDLSFile(64, nullptr), E_POINTER);
    }
}

// The servers with two voice pools.
class TwoPoolServerTest : public SynthServerTest {};

TEST_P(TwoPoolServerTest, RefusesPolyphonyModesAboveSeven) {
    auto hybrid = synth.query<IKELHybridSynth>();
    ASSERT_TRUE(hybrid);
    UCHAR mode = 0;
    // Read before any set call, so this is the mode a new object starts in.
    ASSERT_EQ(hybrid->getPolyphonyMode(&mode), S_OK);
    EXPECT_EQ(mode, 7);
    // 8 is the first value past the limit and 255 the largest a UCHAR holds.
    for (UCHAR bad : {UCHAR{8}, UCHAR{255}}) EXPECT_EQ(hybrid->setPolyphonyMode(bad), E_FAIL);
    for (UCHAR good = 0; good <= 7; ++good) {
        ASSERT_EQ(hybrid->setPolyphonyMode(good), S_OK);
        ASSERT_EQ(hybrid->getPolyphonyMode(&mode), S_OK);
        EXPECT_EQ(mode, good);
    }
}

TEST_P(SynthServerTest, RefusesABufferSmallerThanOneFrame) {
    setUpLikeTheFilter();
    ASSERT_EQ(events->doNoteOn(0, 69, 63), S_OK);
    // Tries 0, 127 and one sample short of a frame. A note is already on, so a partial render
    // would probably show, and the buffer holds a whole frame so that even a wrongly accepted call
    // stays within bounds.
    for (UINT frames : {UINT{0}, UINT{128} - 1, profile().samplesPerFrame - 1}) {
        std::vector<std::int32_t> buffer(frameSamples(), kSentinel);
        EXPECT_EQ(synth->synthesize(buffer.data(), frames), E_INVALIDARG) << frames;
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kSentinel), std::ptrdiff_t(buffer.size()));
    }
}

TEST_P(SynthServerTest, RendersANoteIntoOneFrame) {
    setUpLikeTheFilter();
    EXPECT_EQ(peakOf(renderFrame()), 0) << "silence before the note";
    ASSERT_EQ(events->doNoteOn(0, 69, 63), S_OK);
    std::vector<std::int32_t> frame;
    // Each pass replaces the previous frame, so the fourth one after the note-on is measured, past
    // the start of the sound.
    for (int i = 0; i < 4; ++i) frame = renderFrame();
    // A held note sounds on both sides up to the frame's last samples.
    const std::span<const std::int32_t> tail = std::span<const std::int32_t>(frame).last(frame.size() / 4);
    // For a 440-sample frame the tail is the last 220 of 880 values and starts at index 660. That
    // index is even, so channel 0 of the tail is still channel 0 of the frame.
    EXPECT_GT(peakOf(channelOf(tail, 0)), 1000);
    EXPECT_GT(peakOf(channelOf(tail, 1)), 1000);
    EXPECT_LT(peakOf(frame), std::int64_t{1} << 24);
}

// The two-pool servers write their frame, the one-pool servers add theirs to the buffer.
TEST_P(SynthServerTest, WritesOrAddsByVersion) {
    setUpLikeTheFilter();
    std::vector<std::int32_t> buffer(frameSamples(), 1234);
    ASSERT_EQ(synth->synthesize(buffer.data(), profile().samplesPerFrame), S_OK);
    // Nothing has been played since the reset, so the rendered frame is silence: writing it turns
    // 1234 into 0, adding it leaves 1234.
    const std::int32_t expected = twoPools() ? 0 : 1234;
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), expected), std::ptrdiff_t(buffer.size()));
}

TEST_P(TwoPoolServerTest, RendersNoMoreThanOneFrameFromALargerBuffer) {
    setUpLikeTheFilter();
    std::vector<std::int32_t> buffer(2 * frameSamples(), kSentinel);
    ASSERT_EQ(synth->synthesize(buffer.data(), 2 * profile().samplesPerFrame), S_OK);
    // The two counts together account for the whole buffer: one frame of written zeros in front,
    // one frame of untouched sentinels behind.
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kSentinel), std::ptrdiff_t(frameSamples()));
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + std::ptrdiff_t(frameSamples()), 0),
              std::ptrdiff_t(frameSamples()));
}

TEST_P(SynthServerTest, ResetSilencesSoundingNotes) {
    setUpLikeTheFilter();
    ASSERT_EQ(events->doNoteOn(0, 69, 63), S_OK);
    ASSERT_EQ(events->doNoteOn(9, 40, 63), S_OK);
    renderFrame();
    // Confirms that the notes were sounding, since otherwise the silence after the reset would
    // prove nothing.
    ASSERT_GT(peakOf(renderFrame()), 0);
    ASSERT_EQ(synth->reset(), S_OK);
    renderFrame();  // the resampler's tail
    EXPECT_EQ(peakOf(renderFrame()), 0);
}

// The second 4.0 object in a process finds the shared pool's slot taken and has no engine.
TEST(SecondSynth40Test, AnswersEveryCallHarmlessly) {
    ComPtr<IKELSynth> first;
    ComPtr<IKELSynth> second;
    ASSERT_EQ(create(kClsidOrgel40, first), S_OK);
    // Creation order matters: this object must come while the first is alive and holds the slot.
    ASSERT_EQ(create(kClsidOrgel40, second), S_OK);
    auto firstEvents = first.query<IKELSynthMIDIEvents>();
    auto events = second.query<IKELSynthMIDIEvents>();
    ASSERT_TRUE(events);

    ASSERT_EQ(first->reset(), S_OK);
    ASSERT_EQ(firstEvents->doNoteOn(0, 69, 63), S_OK);
    EXPECT_EQ(second->reset(), S_OK);
    // Includes a note-off for key 69, the key the first object is holding, as well as master
    // changes and a reset, so a call that leaked into the first engine could disturb its note.
    const std::function<HRESULT()> calls[] = {
        [&] { return events->doMasterVolume(63); },     [&] { return events->doMasterBalance(10); },
        [&] { return events->doMasterCoarseTune(70); }, [&] { return events->doProgramChange(0, 3); },
        [&] { return events->doChangeBank(0, 0); },     [&] { return events->doChangeVolume(0, 63); },
        [&] { return events->doChangePanpot(0, 10); },  [&] { return events->doPitchBend(0, 40); },
        [&] { return events->doPitchBend2(0, 1, 2); },  [&] { return events->doPitchBendRange(0, 12); },
        [&] { return events->doNoteOn(0, 60, 63); },    [&] { return events->doNoteOff(0, 69); },
        [&] { return events->doNoteOff(0, 60); },       [&] { return second->reset(); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), S_OK) << "call " << i;

    Bstr banner;
    EXPECT_EQ(second->getSynthVersion(banner.put()), S_OK);
    EXPECT_EQ(banner.toUtf8(), "Vorsyn v4.0 2003-5-22");
    UINT frame = 0;
    ASSERT_EQ(second->getSamplesPerFrame(&frame), S_OK);
    // Any value other than 0 would do: the call has to succeed and still leave every sample as it
    // was.
    std::vector<std::int32_t> buffer(2 * std::size_t{frame}, 77);
    EXPECT_EQ(second->synthesize(buffer.data(), frame), S_OK);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 77), std::ptrdiff_t(buffer.size()));
    // The length check applies even without an engine.
    EXPECT_EQ(second->synthesize(buffer.data(), frame - 1), E_INVALIDARG);

    // The first object's note is untouched by the second's calls.
    std::fill(buffer.begin(), buffer.end(), 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(first->synthesize(buffer.data(), frame), S_OK);
    EXPECT_GT(peakOf(buffer), 1000);

    // This test has no fixture to clean up, so it releases both objects itself before asking for
    // the unload.
    second = nullptr;
    first = nullptr;
    CoFreeUnusedLibraries();
}

// Filters on the engine's pool design instead of listing servers, so a new two-pool profile joins
// these tests by itself.
std::vector<SynthServerProfile> twoPoolProfiles() {
    std::vector<SynthServerProfile> result;
    for (const SynthServerProfile& profile : synthServerProfiles())
        if (engineVersionInfo(profile.version).design == PoolDesign::TwoPools) result.push_back(profile);
    return result;
}

// googletest ties tests to the suite named in TEST_P, so deriving from SynthServerTest shares its
// helpers without running its tests again here.
INSTANTIATE_TEST_SUITE_P(Servers, TwoPoolServerTest, ::testing::ValuesIn(twoPoolProfiles()), profileName);

INSTANTIATE_TEST_SUITE_P(Servers, SynthServerTest,
                         ::testing::ValuesIn(synthServerProfiles().begin(), synthServerProfiles().end()),
                         profileName);

}  // namespace
}  // namespace kel::synth::test
