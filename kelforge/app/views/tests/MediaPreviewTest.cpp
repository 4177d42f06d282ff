// The pages' previews through the common audio library on the dummy sound device: what the
// audio page plays against kelgraph's rendering of the same bytes, the buttons at the end, two
// quick Plays, a page destroyed while it plays, the library missing, and the MIDI page's song
// against kelcheck and kelgraph; then the windows in the properties view.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "MediaPageTestSupport.h"
#include "TimelineTestSupport.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforgeviews/AudioPage.h"
#include "kelforgeviews/KelViewProperties.h"
#include "kelforgeviews/MediaPageWidgets.h"
#include "kelforgeviews/MidiPage.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::views {
namespace {

using namespace test;
namespace fs = std::filesystem;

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

TEST_F(Preview, OnlyTheLastPlayEndsAndAGonePageHearsNothing) {
    auto audio = adpcmTone(1200);
    {
        // Two quick Plays: the first player is stopped and let go, only the second's end comes.
        AudioPage page(host);
        int ends = 0;
        page.setEndedHook([&] { ++ends; });
        page.setData(audio.get(), 1);
        page.play();
        page.play();
        ASSERT_TRUE(host.warnings.empty());
        ASSERT_TRUE(host.runUntil([&] { return ends > 0; }));
        EXPECT_EQ(host.postedCount(), 1);
        EXPECT_TRUE(page.playEnabled);
    }
    {
        // A page destroyed while it plays: a later page's preview of the same sound ends after
        // the first would have, and only its end is posted.
        auto gone = std::make_unique<AudioPage>(host);
        gone->setData(audio.get(), 1);
        gone->play();
        gone.reset();
        AudioPage page(host);
        int ends = 0;
        page.setEndedHook([&] { ++ends; });
        page.setData(audio.get(), 1);
        page.play();
        ASSERT_TRUE(host.runUntil([&] { return ends > 0; }));
        EXPECT_EQ(host.postedCount(), 2);
    }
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
    const auto check = kel::testsupport::runTool({KELCHECK_PATH, "-r", (dir.path() / "song.jiv").string()});
    EXPECT_EQ(check.exitCode, 0) << check.output << check.errors;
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
    // Display Channel goes into the song.
    midi->channels()->setCurrentIndex(4);
    EXPECT_EQ(dynamic_cast<KelDataVorsyn&>(*document.getResourcePool().at(songB)->data).displayChannel, 4);
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace kel::forge::views
