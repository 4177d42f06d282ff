// Kel content through the player with the build's registry: what the parser is told,
// what comes back from it, what reaches the sound device or its files, and what happens
// when a stream or the device fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "PlaybackFiles.h"
#include "RecordingHooks.h"
#include "RecordingSink.h"
#include "base/HResult.h"
#include "com/Bstr.h"
#include "com/ComPtr.h"
#include "graph/Results.h"
#include "kelfilters/KelFilterIds.h"
#include "kelfilters/KelInterfaces.h"
#include "kelwidget/KelGraph.h"
#include "kelwidget/KelMediaPlayer.h"
#include "kelwidget/KelSimplePlayer.h"
#include "testsupport/AacFrameBuilder.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"
#include "testsupport/Tools.h"
#include "videosurface/VideoSurface.h"

namespace keltest {
namespace {

using kel::com::ComPtr;
using kel::testsupport::ScopedEnv;
using kel::testsupport::ScratchDir;
using kel::widget::KelGraph;
using kel::widget::KelMediaPlayer;
using kel::widget::KelSimplePlayer;
namespace hr = kel::base;
namespace fs = std::filesystem;

// Lists the WAV files directly in the folder, without going into subfolders. The extension must be
// exactly ".wav", so a file such as "mix.out" beside them is left out.
std::vector<fs::path> wavFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".wav") files.push_back(entry.path());
    // The directory iterator gives entries in no specified order, so the sort makes the list the
    // same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

class KelPlayerContent : public ::testing::Test {
protected:
    // The players' graph files go to a folder of the test's own.
    kel::testsupport::TempFolder m_tmp{"kelwidget-content-tmp"};
    // A skip raised here keeps the test body from running, so the tests of this fixture need no
    // guard of their own around the example content.
    void SetUp() override {
#ifndef KEL_SYNTH_SERVERS_BUILT
        GTEST_SKIP() << "kelfilters or the synthesizer servers are not built";
#endif
    }
};

// Plays bytes to the end into WAV files in folder; the files written.
std::vector<fs::path> playToFiles(const std::vector<std::uint8_t>& bytes, const std::u16string& media,
                                  const fs::path& folder) {
    // The variable has to be set before the player exists and stay set until it is gone, so it is
    // declared outside the inner block. The sink is outside too, because the player holds a bare
    // pointer to it.
    ScopedEnv out("KEL_AUDIO_OUT", folder.string());
    RecordingSink sink;
    {
        KelMediaPlayer player;
        player.setSink(&sink);
        // The checks are EXPECT, not ASSERT, because ASSERT returns without a value and does not
        // compile in a function that returns one. After a failure the function therefore carries
        // on and still returns what was written.
        EXPECT_EQ(player.open(bytes, 176, 200, media), hr::S_OK);
        EXPECT_EQ(player.run(), hr::S_OK);
        EXPECT_TRUE(sink.waitFor("ended"));
    }
    // The player has been destroyed by now, so the list shows what is left once its destructor has
    // finished.
    return wavFiles(folder);
}

// Plays each example and has the graph tool render the same content, then pairs the two sets of
// files by name and compares them byte for byte.
TEST_F(KelPlayerContent, SoundFilesEqualTheGraphToolsOfTheSameContent) {
    for (const char* name : {"song.jiv", "tune-with-waves.jiv", "wave-adpcm.jiv"}) {
        SCOPED_TRACE(name);
        ScratchDir played("kelwidget-played");
        ScratchDir tool("kelwidget-tool");
        const auto files = playToFiles(example(name), u"", played.path());
        ASSERT_FALSE(files.empty());
        // The mixed output goes into the same folder as the split files, but under a name that
        // wavFiles passes over, so it does not disturb the count below.
        const auto result = kel::testsupport::runTool({KEL_GRAPH_TOOL, "wav", "--split", tool.path().string(),
                                                       (fs::path(KEL_EXAMPLES_DIR) / name).string(),
                                                       (tool.path() / "mix.out").string()});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
        for (const fs::path& file : files) {
            const fs::path reference = tool.path() / file.filename();
            ASSERT_TRUE(fs::exists(reference)) << file.filename();
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files; the
            // file name is enough to find it.
            EXPECT_TRUE(fileBytes(file) == fileBytes(reference)) << file.filename();
        }
        // The loop shows that each played file has a counterpart; equal counts then show that the
        // tool wrote no file the player lacks.
        EXPECT_EQ(wavFiles(tool.path()).size(), files.size());
    }
}

TEST_F(KelPlayerContent, MidiOnlyMediaBuildsNoWaveRenderer) {
    ScratchDir all("kelwidget-all");
    ScratchDir midi("kelwidget-midi");
    const auto bytes = example("tune-with-waves.jiv");
    const auto everything = playToFiles(bytes, u"", all.path());
    // The same bytes go to a second folder, so the files of the two runs cannot mix and a
    // difference can come from the media text alone.
    const auto midiOnly = playToFiles(bytes, u"MIDI-", midi.path());
    // The synthesizer's output and the wave stream's; with "MIDI-" the synthesizer's alone.
    ASSERT_EQ(everything.size(), 2u);
    // The count must be fatal, because the next check reads the first element.
    ASSERT_EQ(midiOnly.size(), 1u);
    // The folders differ, so the file names are compared and not the whole paths.
    EXPECT_TRUE(std::any_of(everything.begin(), everything.end(),
                            [&](const fs::path& p) { return p.filename() == midiOnly[0].filename(); }));
}

// The parser's own answers for the same bytes, from a graph of its own.
class ParserHooks : public RecordingHooks {
public:
    // Must be set before the graph is opened, since onGraphBuilt uses it unchecked. It cannot be a
    // constructor argument, because the graph itself takes the hooks when it is constructed.
    KelGraph* graph = nullptr;
    // A counted reference to the parser's interface, held from onGraphBuilt until onGraphTeardown.
    ComPtr<kel::filters::IKELInfo> info;
    // Puts the parser into the graph itself in order to keep its information interface. The local
    // reference ends with the call, while the one in info stays. A failure of either step is
    // returned to the graph.
    kel::com::HRESULT onGraphBuilt() override {
        ComPtr<kel::graph::IBaseFilter> parser;
        kel::com::HRESULT result = graph->addFilter(kel::filters::CLSID_KELFileParser, parser.put());
        if (hr::SUCCEEDED(result)) result = parser.queryInterface(info);
        return result;
    }
    kel::com::HRESULT onGraphTeardown() override {
        // Lets go of the parser with the graph's teardown, so the hooks do not keep it alive
        // beyond that.
        info.reset();
        return 0;
    }
    // Calls one of the interface's text getters, chosen by member pointer. The string it hands out
    // belongs to the caller, so it is copied and then freed; freeing null does nothing. A failed
    // call and a null string both give an empty text, so a caller cannot tell them apart from a
    // text that is really empty.
    std::u16string text(kel::com::HRESULT (kel::filters::IKELInfo::*getter)(kel::com::BSTR*)) {
        kel::com::BSTR value = nullptr;
        std::u16string out;
        if (hr::SUCCEEDED((info.get()->*getter)(&value)) && value) out = kel::com::bstrView(value);
        kel::com::SysFreeString(value);
        return out;
    }
};

TEST_F(KelPlayerContent, InfoTextsAreTheParsers) {
    using kel::filters::IKELInfo;
    for (const char* name : {"song.jiv", "tune-with-waves.jiv", "pictures.jiv", "lights-and-vibration.jiv"}) {
        SCOPED_TRACE(name);
        const auto bytes = example(name);
        ParserHooks hooks;
        KelGraph reference(hooks);
        // The hooks are declared before the graph and so outlive it, which lets the graph call
        // them up to its own end. The pointer back is filled in here, ahead of open.
        hooks.graph = &reference;
        ASSERT_EQ(reference.open(bytes), hr::S_OK);
        // Without the interface the text calls below would go through a null pointer.
        ASSERT_TRUE(hooks.info);

        KelMediaPlayer player;
        ASSERT_EQ(player.open(bytes, 176, 200, u""), hr::S_OK);
        kel::widget::KelContentInfo info;
        ASSERT_EQ(player.getInfo(info), hr::S_OK);
        EXPECT_EQ(info.title, hooks.text(&IKELInfo::getContentTitle));
        EXPECT_EQ(info.author, hooks.text(&IKELInfo::getContentAuthor));
        EXPECT_EQ(info.copyright, hooks.text(&IKELInfo::getContentCopyright));
        EXPECT_EQ(info.synth, hooks.text(&IKELInfo::getSynthName));
        // Two empty titles would also compare equal, for example if both getters failed, so one
        // real text is required.
        EXPECT_FALSE(info.title.empty());
        std::int64_t duration = 0;
        ASSERT_EQ(reference.getDuration(&duration), hr::S_OK);
        // The expected length comes from the other graph's duration and the size of the content,
        // put through the same formatting function that the player's class offers.
        EXPECT_EQ(info.length,
                  kel::widget::KelPlayerBase::lengthText(duration, static_cast<int>(bytes.size())));
    }
}

// Records the sizes of the pictures it is given.
class SizeSurface : public kel::videosurface::IVideoSurface {
public:
    // Keeps the size alone; the pixels are neither looked at nor stored.
    void present(std::int32_t width, std::int32_t height, std::span<const std::uint32_t>, bool) override {
        std::lock_guard lock(m_mutex);
        m_sizes.emplace_back(width, height);
    }
    // The position is dropped and the last size wins, so placed() tells where the latest call left
    // it.
    void place(std::int32_t, std::int32_t, std::int32_t width, std::int32_t height) override {
        std::lock_guard lock(m_mutex);
        m_placed = {width, height};
    }
    void show(bool visible) override {
        std::lock_guard lock(m_mutex);
        m_visible = visible;
    }
    // Returns a copy made under the lock, so the test can walk through it while further pictures
    // are still arriving.
    std::vector<std::pair<int, int>> sizes() {
        std::lock_guard lock(m_mutex);
        return m_sizes;
    }
    std::pair<int, int> placed() {
        std::lock_guard lock(m_mutex);
        return m_placed;
    }
    bool visible() {
        std::lock_guard lock(m_mutex);
        return m_visible;
    }

private:
    // Guards the three fields below, as pictures may come on a different thread from the one the
    // test reads on.
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_sizes;
    std::pair<int, int> m_placed{0, 0};
    bool m_visible = false;
};

TEST_F(KelPlayerContent, PicturesReachTheOwnersSurfaceAtTheScreenSize) {
    SizeSurface surface;
    constexpr kel::graph::OAHWND kOwner = 0x4C21;
    // The surface is registered under the handle before the player is given that handle, and it is
    // unregistered after the inner block has destroyed the player.
    ASSERT_TRUE(kel::videosurface::registerVideoSurface(kOwner, surface));
    {
        RecordingSink sink;
        KelMediaPlayer player;
        player.setSink(&sink);
        ASSERT_EQ(player.open(example("pictures.jiv"), 176, 200, u""), hr::S_OK);
        ASSERT_EQ(player.setVideoWindow(kOwner, {0, 0, 176, 200}), hr::S_OK);
        // Placing and showing are expected as soon as the window is set, before the graph runs.
        EXPECT_EQ(surface.placed(), std::make_pair(176, 200));
        EXPECT_TRUE(surface.visible());
        ASSERT_EQ(player.run(), hr::S_OK);
        ASSERT_TRUE(sink.waitFor("ended"));
        const auto sizes = surface.sizes();
        // With no pictures the loop below would check nothing and pass.
        ASSERT_FALSE(sizes.empty());
        for (const auto& size : sizes) EXPECT_EQ(size, std::make_pair(176, 200));
    }
    kel::videosurface::unregisterVideoSurface(kOwner);
}

// Decodable mono AAC frames at 44100 Hz, the last one cut short.
std::vector<std::uint8_t> truncatedAac() {
    using namespace kel::testsupport;
    BitWriter block;
    aac::singleChannelElement(block);
    aac::endElement(block);
    // The frame is built from whole bytes, so the bits written so far are filled up to a byte
    // boundary first.
    block.alignToByte();
    AdtsFields fields;
    fields.channelConfiguration = 1;
    std::vector<std::uint8_t> packet;
    for (int i = 0; i < 20; ++i) append(packet, aac::adtsFrameAround(block.bytes(), fields));
    // The header announces 40 bytes but just the first 20 are appended, so the data ends halfway
    // through this frame, after 20 complete ones.
    const auto last = adtsFrame([] {
        AdtsFields f;
        f.channelConfiguration = 1;
        f.frameLength = 40;
        return f;
    }());
    packet.insert(packet.end(), last.begin(), last.begin() + 20);
    return KelFixture::placed(5, 0).waveAt(0, 7, 44100, packet).bytes();
}

// Runs two kinds of failure through the same checks: one error with the expected code, no end, and
// a state of 0 afterwards.
TEST_F(KelPlayerContent, AFailingStreamOrALostDeviceGivesOneErrorAndAStoppedGraph) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* loseAfterMs;  // the device goes away after this long; null: it stays
        hr::HRESULT error;
    };
    const Case cases[] = {
        {"truncated AAC frame", truncatedAac(), nullptr, hr::E_FAIL},
        {"device lost mid-play", example("song.jiv"), "300", kel::graph::VFW_E_NO_AUDIO_HARDWARE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSink sink;
        KelMediaPlayer player;
        player.setSink(&sink);
        {
            // The setting covers open and the first run and is undone at the end of this block, so
            // the second run below is not cut off as well. The song has to last longer than the
            // 300 ms, or it would end before the device goes.
            ScopedEnv lose("KEL_AUDIO_LOSE_AFTER_MS",
                           c.loseAfterMs ? std::optional<std::string>(c.loseAfterMs) : std::nullopt);
            ASSERT_EQ(player.open(c.bytes, 176, 200, u""), hr::S_OK);
            ASSERT_EQ(player.run(), hr::S_OK);
            ASSERT_TRUE(sink.waitFor("error"));
        }
        // Starts at a value other than the expected 0, so a call that leaves it untouched cannot
        // pass.
        std::int32_t state = -1;
        EXPECT_EQ(player.getState(&state), hr::S_OK);
        EXPECT_EQ(state, 0);
        auto calls = sink.calls();
        EXPECT_EQ(count(calls, "error"), 1);
        EXPECT_EQ(count(calls, "ended"), 0);
        // Dereferencing the result is sound because the wait above has already seen an error call.
        EXPECT_EQ(
            std::find_if(calls.begin(), calls.end(), [](const SinkCall& x) { return x.what == "error"; })->a,
            c.error);
        // The truncated content would be just as short on another run, so the replay is for the
        // lost device alone.
        if (!c.loseAfterMs) continue;
        // The device is opened anew: a later run plays to the end.
        ASSERT_EQ(player.run(), hr::S_OK);
        ASSERT_TRUE(sink.waitFor("ended")) << describe(sink.calls());
        // The sink keeps the calls of both runs, so a count of 1 is the first run's error and
        // means the second added none.
        EXPECT_EQ(count(sink.calls(), "error"), 1);
    }
}

// Uses no fixture, so it also runs in builds without the synthesizer servers; a plain WAV file is
// enough for it.
TEST(KelPlayerNoDevice, RunFailsWithoutAnAudioDriver) {
    const kel::testsupport::TempFolder tmp("kelwidget-content-tmp");
    // SDL takes its audio driver from this variable, and a name it does not know leaves it without
    // one.
    ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    // Cleared because a folder set here would send the sound to files, and then no device would be
    // missing.
    ScopedEnv out("KEL_AUDIO_OUT", std::nullopt);
    ScratchDir dir("kelwidget-nodev");
    const auto wav = dir.path() / "w.wav";
    const auto made =
        kel::testsupport::runTool({kel::testsupport::findProgram("sox"), "-n", "-r", "8000", "-c", "1", "-b",
                                   "16", wav.string(), "synth", "0.5", "sine", "440"});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    RecordingSink sink;
    KelSimplePlayer player;
    player.setSink(&sink);
    // Opening succeeds without a device; the failure is expected from run, and before any
    // "started" reaches the sink.
    ASSERT_EQ(player.open(fileBytes(wav), 176, 200, u""), hr::S_OK);
    EXPECT_EQ(player.run(), kel::graph::VFW_E_NO_AUDIO_HARDWARE);
    EXPECT_EQ(count(sink.calls(), "started"), 0);
}

TEST(KelSimplePlayerSox, LengthTextFollowsTheSoundFilesOwnLength) {
    const kel::testsupport::TempFolder tmp("kelwidget-content-tmp");
    const std::string sox = kel::testsupport::findProgram("sox");
    const std::string soxi = kel::testsupport::findProgram("soxi");
    if (sox.empty() || soxi.empty()) GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char* rate;
        const char* channels;
        const char* bits;
        const char* seconds;
    };
    // The cases vary rate, channels, sample size and length, so a length worked out with a wrong
    // frame size or rate would show.
    for (const Case& c : {Case{"8000", "1", "16", "0.5"}, Case{"22050", "2", "16", "1.25"},
                          Case{"11025", "1", "8", "2.002"}, Case{"44100", "2", "16", "0.1"}}) {
        SCOPED_TRACE(std::string(c.rate) + "/" + c.channels + "/" + c.bits + "/" + c.seconds);
        ScratchDir dir("kelwidget-sox");
        const auto wav = dir.path() / "s.wav";
        ASSERT_EQ(kel::testsupport::runTool({sox, "-n", "-r", c.rate, "-c", c.channels, "-b", c.bits,
                                             wav.string(), "synth", c.seconds, "sine", "300"})
                      .exitCode,
                  0);
        const auto measured = kel::testsupport::runTool({soxi, "-D", wav.string()});
        ASSERT_EQ(measured.exitCode, 0);
        // Measured from the file and not taken from the requested seconds, because a file holds
        // whole samples. At 11025 Hz, 2.002 s is 22072.05 samples; a file of 22072 lasts 2.00199
        // s, and the cast cuts that to 2001 ms, not 2002.
        const auto ms = static_cast<std::int64_t>(std::stod(measured.output) * 1000.0);
        const auto bytes = fileBytes(wav);
        KelSimplePlayer player;
        ASSERT_EQ(player.open(bytes, 176, 200, u""), hr::S_OK);
        kel::widget::KelContentInfo info;
        ASSERT_EQ(player.getInfo(info), hr::S_OK);
        EXPECT_EQ(info.length, kel::widget::KelPlayerBase::lengthText(ms, static_cast<int>(bytes.size())));
    }
}

}  // namespace
}  // namespace keltest
