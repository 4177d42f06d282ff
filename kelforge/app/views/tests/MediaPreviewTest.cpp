// The pages' previews through the common audio library on the dummy sound device: what the
// audio page plays against kelgraph's rendering of the same bytes, the buttons at the end, two
// quick Plays and a page destroyed while it plays (over a library that calls back late), the
// library missing, and the MIDI page's song against kelcheck and kelgraph; then the windows in
// the properties view.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <thread>

#include "MediaPageTestSupport.h"
#include "TimelineTestSupport.h"
#include "base/BuildStore.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforgeviews/AudioPage.h"
#include "kelforgeviews/CTimelineWnd.h"
#include "kelforgeviews/KelViewLayout.h"
#include "kelforgeviews/KelViewProperties.h"
#include "kelforgeviews/MediaPageWidgets.h"
#include "kelforgeviews/MidiPage.h"
#include "testsupport/WaveFile.h"
#include "tone/ToneInterfaces.h"

namespace kel::forge::views {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Run by hand as well as by ctest: the previews find the classes the build registered, as the
// programs of the build tree do.
const bool g_buildStore = [] {
    kel::base::useBuildStore();
    return true;
}();

// The samples kelgraph renders of a Kel file.
std::vector<std::uint8_t> kelgraphSamples(const fs::path& kel, const fs::path& wav) {
    const auto result = kel::testsupport::runTool({KEL_KELGRAPH, "wav", kel.string(), wav.string()});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    const auto wave = kel::testsupport::readWaveFile(wav);
    EXPECT_TRUE(wave);
    return wave ? wave->data : std::vector<std::uint8_t>();
}

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    return files;
}

class Preview : public ::testing::Test {
protected:
    Preview() : dir("forgepreview") {}
    kel::testsupport::ScratchDir dir;
    RecordingMediaHost host;
};

TEST_F(Preview, AudioPlaysWhatKelgraphRendersAndEndsOnThePage) {
    fs::create_directories(dir.path() / "out");
    kel::testsupport::ScopedEnv out("KEL_AUDIO_OUT", (dir.path() / "out").string());
    auto audio = adpcmTone(2000);
    audio->volume = 40;
    audio->balance = 20;
    AudioPage page(host);
    int ends = 0;
    page.setEndedHook([&] { ++ends; });
    page.setData(audio.get(), 1);
    page.play();
    ASSERT_TRUE(host.warnings.empty()) << host.warnings.front();
    EXPECT_FALSE(page.playEnabled);
    EXPECT_TRUE(page.stopEnabled);
    ASSERT_TRUE(host.runUntil([&] { return ends > 0; }));
    EXPECT_TRUE(page.playEnabled);
    EXPECT_FALSE(page.stopEnabled);

    Bytes bytes;
    KelDataAudio::makePreviewKel(audio->format, audio->encoded.span(), bytes, audio->volume, audio->balance,
                                 audio->rate, audio->blockAlign);
    writeAll(dir.path() / "preview.jiv", bytes);
    const auto played = filesIn(dir.path() / "out");
    ASSERT_EQ(played.size(), 1u);
    const auto wave = kel::testsupport::readWaveFile(played.front());
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->data, kelgraphSamples(dir.path() / "preview.jiv", dir.path() / "kelgraph.wav"));
}

// A library whose players play until told otherwise and keep the callback they were given
// after they are let go, as a library may whose ends arrive late on its own thread.
namespace fake {

using namespace kel::tone;
using kel::base::E_FAIL;
using kel::base::E_NOTIMPL;
using kel::base::HRESULT;
using kel::base::S_OK;

class Player final : public kel::com::ComObject<IBaseAudio, IPlayer> {
public:
    explicit Player(bool playFails) : m_playFails(playFails) {}
    HRESULT GetAudioType(_AudioType*) override { return E_NOTIMPL; }
    HRESULT PerformDecode(ICALFactory*, I1*, UI4, IAudioBuffer**) override { return E_NOTIMPL; }
    HRESULT PerformTranscode(ICALFactory*, IBaseAudio**) override { return E_NOTIMPL; }
    HRESULT Play() override {
        calls.push_back("Play");
        return m_playFails ? E_FAIL : S_OK;
    }
    HRESULT Pause() override { return E_NOTIMPL; }
    HRESULT Stop() override {
        calls.push_back("Stop");
        return S_OK;
    }
    HRESULT WaitUntilPlaybackHasEnded() override { return E_NOTIMPL; }
    HRESULT SetCallback(IPlayerCB* callback) override {
        calls.push_back(callback ? "SetCallback" : "SetCallback(null)");
        if (callback) given = callback;
        return S_OK;
    }
    // The end as the library's thread reports it, to the callback the player was given.
    void endOnOwnThread() {
        std::thread([cb = given] { cb->OnPlaybackHasEnded(); }).join();
    }
    std::vector<std::string> calls;
    kel::com::ComPtr<IPlayerCB> given;

private:
    bool m_playFails;
};

class Factory final : public kel::com::ComObject<ICALFactory> {
public:
    HRESULT CreateAudioFromBuffer(I1*, UI4 size, IBaseAudio** out) override {
        if (size == 0) return E_FAIL;
        auto player = kel::com::ComPtr<Player>(new Player(playFails));
        players.push_back(player);
        *out = player.get();
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT CreateAudioFromFormat(I1*, UI4, IBaseAudio**) override { return E_NOTIMPL; }
    HRESULT CreateAudioBuffer(I1*, UI4, I1*, UI4, IAudioBuffer**) override { return E_NOTIMPL; }
    std::vector<kel::com::ComPtr<Player>> players;
    bool playFails = false;
};

class Host : public RecordingMediaHost {
public:
    bool audioFactory(ICALFactory** out) override {
        *out = factory.get();
        factory->AddRef();
        return true;
    }
    kel::com::ComPtr<Factory> factory{new Factory()};
};

}  // namespace fake

TEST(PreviewPlayers, HeldPlayerStoppedAndDetachedAndLateEndsIgnored) {
    fake::Host host;
    auto audio = adpcmTone(600);
    auto page = std::make_unique<AudioPage>(host);
    int ends = 0;
    page->setEndedHook([&] { ++ends; });
    page->setData(audio.get(), 1);
    page->play();
    page->play();
    auto& players = host.factory->players;
    ASSERT_EQ(players.size(), 2u);
    // The first player is detached and stopped before the second is made.
    EXPECT_EQ(players[0]->calls,
              (std::vector<std::string>{"SetCallback", "Play", "SetCallback(null)", "Stop"}));
    // Its end, late on the library's thread, reaches nothing.
    players[0]->endOnOwnThread();
    EXPECT_EQ(host.postedCount(), 0);
    EXPECT_FALSE(page->playEnabled);
    // The held player's end comes through the queue.
    players[1]->endOnOwnThread();
    ASSERT_TRUE(host.runUntil([&] { return ends > 0; }));
    EXPECT_TRUE(page->playEnabled);
    EXPECT_FALSE(page->stopEnabled);
    EXPECT_EQ(players[1]->calls.back(), "Stop");

    // A page destroyed while it plays: the player is detached and stopped, an end that still
    // comes reaches nothing.
    page->play();
    ASSERT_EQ(players.size(), 3u);
    page.reset();
    EXPECT_EQ(players[2]->calls,
              (std::vector<std::string>{"SetCallback", "Play", "SetCallback(null)", "Stop"}));
    players[2]->endOnOwnThread();
    EXPECT_EQ(host.postedCount(), 1);

    // An end posted before the page went runs after it harmlessly.
    {
        MidiPage midi(host);
        KelDataVorsyn song;
        midi.setData(&song, 2);
        midi.play();
        ASSERT_EQ(players.size(), 4u);
        players[3]->endOnOwnThread();
    }
    EXPECT_EQ(host.postedCount(), 2);
    EXPECT_TRUE(host.runUntil([&] { return true; }));

    // Play failing: the format's text, the page idle, the player kept until the next Play.
    host.factory->playFails = true;
    AudioPage failing(host);
    KelDataAudio speech;
    speech.pcm = toneSamples(320, 8000);
    speech.hasPcm = true;
    speech.rate = 8000;
    speech.encodeDwa();
    for (KelDataAudio* data : {audio.get(), &speech}) {
        failing.setData(data, 3);
        failing.play();
        EXPECT_TRUE(failing.playEnabled);
        EXPECT_FALSE(failing.stopEnabled);
    }
    ASSERT_EQ(host.warnings.size(), 2u);
    EXPECT_EQ(host.warnings[0], "Unable to play the specified media.");
    EXPECT_EQ(
        host.warnings[1],
        "Unable to play the specified media. Please reinstall Kelforge. If the problem continues, please see "
        "the Kel FAQ document.");
}

TEST_F(Preview, WithoutTheLibraryThePageStaysIdle) {
    fs::create_directories(dir.path() / "store");
    kel::testsupport::ScopedEnv store("KEL_REGISTRY", (dir.path() / "store" / "registry").string());
    auto audio = adpcmTone(400);
    AudioPage audioPage(host);
    audioPage.setData(audio.get(), 1);
    audioPage.play();
    MidiPage midiPage(host);
    KelDataVorsyn song;
    midiPage.setData(&song, 2);
    midiPage.play();
    EXPECT_EQ(host.warnings, std::vector<std::string>(2, "Unable to load the Common Audio Library object."));
    EXPECT_TRUE(audioPage.playEnabled && midiPage.playEnabled);
    EXPECT_FALSE(audioPage.stopEnabled || midiPage.stopEnabled);
}

// A song of a few notes on two channels.
std::unique_ptr<KelDataVorsyn> smallSong() {
    auto song = std::make_unique<KelDataVorsyn>();
    for (const int channel : {0, 5})
        for (std::uint32_t t = 0; t < 4; ++t) {
            auto note = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
            note->setChannel(channel % 4);
            note->setKey(24 + 2 * static_cast<int>(t));
            note->setVelocity(50);
            note->setGate(30);
            note->setTime(t * 150);
            song->tracks[static_cast<std::size_t>(channel / 4)].push_back(std::move(note));
        }
    song->analyzeChannels();
    return song;
}

TEST_F(Preview, MidiSongPassesKelcheckAndRendersAndPlays) {
    auto song = smallSong();
    host.major = 5;
    host.minor = 20;
    host.poly = 1;
    const Bytes bytes = song->songBytes(5, 20, 1);
    writeAll(dir.path() / "song.jiv", bytes);
#ifdef KELCHECK_PATH
    const auto check = kel::testsupport::runTool({KELCHECK_PATH, "-r", (dir.path() / "song.jiv").string()});
    EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
#endif
    const auto samples = kelgraphSamples(dir.path() / "song.jiv", dir.path() / "song.wav");
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](std::uint8_t b) { return b != 0; }));

    MidiPage page(host);
    int ends = 0;
    page.setEndedHook([&] { ++ends; });
    page.setData(song.get(), 3);
    page.play();
    ASSERT_TRUE(host.warnings.empty()) << host.warnings.front();
    EXPECT_TRUE(page.stopEnabled);
    ASSERT_TRUE(host.runUntil([&] { return ends > 0; }));
    EXPECT_TRUE(page.playEnabled);
    // Hiding or showing another entry stops a preview.
    page.play();
    EXPECT_TRUE(page.stopEnabled);
    page.hidden();
    EXPECT_TRUE(page.playEnabled);
    EXPECT_FALSE(page.stopEnabled);
}

// The page window of a type among the placeholder's children (the pages declare no meta-object
// of their own).
template <class Page>
Page* pageIn(QWidget* placeholder) {
    for (QObject* child : placeholder->children())
        if (auto* page = dynamic_cast<Page*>(child)) return page;
    return nullptr;
}

// A format 0 song: one tempo, one note of 480 ticks.
Bytes smfSong() {
    return {'M',  'T', 'h',  'd',  0,    0,    0,    6,    0,    0,    0,    1,    0x01, 0xE0,
            'M',  'T', 'r',  'k',  0,    0,    0,    20,   0,    0xFF, 0x51, 0x03, 0x07, 0xA1,
            0x20, 0,   0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0,    0xFF, 0x2F, 0x00};
}

TEST_F(Preview, PagesInThePropertiesView) {
    kel::testsupport::ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
    KelMakerRegistry registry{registerResourceMakers};
    QuietDocUi ui;
    doc::KelMixerDoc document(ui, doc::SettingsProfile(), registry);
    document.settings().waveFormat = 1;
    document.layout().getFileProperties().waveFormat = 1;
    const auto add = [&](std::int32_t type, Bytes data, const std::string& name) {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kNameSet | KelPlacementRecord::kDataSet;
        if (type >= 0) {
            record.flags |= KelPlacementRecord::kTypeSet;
            record.type = type;
        }
        record.name = name;
        record.data = std::move(data);
        std::vector<std::uint32_t> ids;
        document.addResources(record, ids);
        EXPECT_EQ(ids.size(), 1u) << name;
        return ids.empty() ? 0u : ids.front();
    };
    kel::testsupport::writeWaveFile(dir.path() / "tone.wav",
                                    kel::testsupport::pcmWave(toneSamples(2400, 8000), 8000));
    const auto wave =
        add(static_cast<std::int32_t>(KelLayoutType::Wave), readAll(dir.path() / "tone.wav"), "tone.wav");
    const auto songA = add(-1, smfSong(), "a.mid");
    const auto songB = add(-1, smfSong(), "b.mid");
    const std::string hello = "Hello";
    const auto text =
        add(static_cast<std::int32_t>(KelLayoutType::Text), Bytes(hello.begin(), hello.end()), "t");

    KelViewProperties form(document);
    form.show();
    document.selectResource(nullptr, wave);
    auto* audio = pageIn<AudioPageWidget>(form.placeholder());
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->text(1077)->text(), QStringLiteral("ADPCM (IMA/DVI)"));
    EXPECT_TRUE(audio->rates()->isVisible());
    // A track bar writes the volume and marks the workspace modified.
    document.setModified(false);
    audio->volume()->setValue(32);
    EXPECT_EQ(audio->text(1092)->text(), QStringLiteral("51%"));
    EXPECT_TRUE(document.isModified());

    // Audio plays on while another type's entry is shown, and its end reaches the window.
    QTest::mouseClick(audio->button(1001), Qt::LeftButton);
    ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
    EXPECT_FALSE(audio->button(1001)->isEnabled());
    EXPECT_TRUE(audio->button(1003)->isEnabled());
    document.selectResource(nullptr, text);
    EXPECT_FALSE(audio->isVisible());
    EXPECT_TRUE(audio->button(1003)->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(audio->button(1001)->isEnabled(), 30000);
    EXPECT_FALSE(audio->button(1003)->isEnabled());

    // The MIDI page: showing another song stops the preview.
    document.selectResource(nullptr, songA);
    auto* midi = pageIn<MidiPageWidget>(form.placeholder());
    ASSERT_NE(midi, nullptr);
    EXPECT_EQ(midi->format()->text(), QStringLiteral("Compact MIDI file (MID)"));
    EXPECT_EQ(midi->channels()->count(), 16);
    EXPECT_FALSE(midi->button(1174)->isEnabled());
    EXPECT_EQ(midi->button(1196)->text(), QStringLiteral("Edit MIDI"));
    QTest::mouseClick(midi->button(1001), Qt::LeftButton);
    EXPECT_TRUE(midi->button(1003)->isEnabled());
    document.selectResource(nullptr, songB);
    EXPECT_TRUE(midi->button(1001)->isEnabled());
    EXPECT_FALSE(midi->button(1003)->isEnabled());
    // Display Channel goes into the song and has the layout view's timeline drawn afresh.
    KelViewLayout layout(document);
    document.addView(layout);
    layout.timeline().state().setRebuild(false);
    midi->channels()->setCurrentIndex(4);
    EXPECT_EQ(dynamic_cast<KelDataVorsyn&>(*document.getResourcePool().at(songB)->data).displayChannel, 4);
    EXPECT_TRUE(layout.timeline().state().rebuild());
    document.removeView(layout);
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace kel::forge::views
