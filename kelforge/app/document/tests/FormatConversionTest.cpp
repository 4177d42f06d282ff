// Converting a workspace to another Kel format version or waveform audio format, on
// documents holding real songs and ADPCM waves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DocTestSupport.h"
#include "imagecodec/KelImage.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataPicture.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforgedoc/CommandIds.h"
#include "kelmodel/KelEvent.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventFinePitchBend.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::doc::test {
namespace {

using kel::model::KelEvent;
using kel::model::KelEventChannelChange;
using kel::model::KelEventFinePitchBend;

// Channel change types count from 1, while events carry one number of their own:
// kTypeChannelChange1 plus the type minus 1. A bank change, type 2, is therefore the event type
// right after kTypeChannelChange1.
constexpr int kBankChangeType = 2;
constexpr int kCoarseBendType = 5;
constexpr int kBendFactorType = 7;

// A workspace at a version with its waveform audio format and ADPCM rate.
struct ConversionFixture : DocFixture {
    // The version goes straight into the file properties and not through setFormatVersion, so no
    // conversion runs here. The wave format is likewise set only in the file properties, whereas
    // the rate goes to the settings.
    explicit ConversionFixture(const std::string& version, int waveFormat = 1, int rate = 32000) {
        KelFileProperties properties = doc->layout().getFileProperties();
        properties.version = version;
        properties.waveFormat = waveFormat;
        doc->layout().setFileProperties(properties);
        doc->settings().setAudioRate(rate);
    }
    // One second of a 440 Hz tone at 32 kHz, made into the settings' audio format.
    std::uint32_t insertWave() {
        // At 32,000 samples a second this many samples last exactly one second, which is where the
        // 1000 ms in the duration checks comes from.
        std::vector<std::int16_t> samples(32000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] =
                static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 32000));
        const kel::testsupport::WaveFile wave = kel::testsupport::pcmWave(samples, 32000);
        KelPlacementRecord record;
        // Only the data bit is set: the wave goes in with neither a name nor a type, as a header
        // followed by its samples.
        record.flags = KelPlacementRecord::kDataSet;
        record.data = kel::testsupport::waveHeader(wave, wave.data.size());
        record.data.insert(record.data.end(), wave.data.begin(), wave.data.end());
        std::vector<std::uint32_t> newIds;
        doc->addResources(record, newIds);
        // EXPECT_EQ records a failure and carries on, so the return still has to cope with an
        // empty list; it then gives 0.
        EXPECT_EQ(newIds.size(), 1u);
        return newIds.empty() ? 0 : newIds.front();
    }
    // The cast to a reference throws std::bad_cast when the entry holds another kind of data, so a
    // wrong id ends the test instead of reading the wrong object. The result refers to the pool's
    // own object, and changes made through it reach the document.
    KelDataAudio& audio(std::uint32_t id) {
        return dynamic_cast<KelDataAudio&>(*doc->layout().findPoolEntry(id).data);
    }
    KelDataVorsyn& song(std::uint32_t id) {
        return dynamic_cast<KelDataVorsyn&>(*doc->layout().findPoolEntry(id).data);
    }
    // Called after the setup and right before the conversion, so that the flag, the hints and the
    // message boxes checked later come from the conversion alone. The log lines are not cleared.
    void markSaved() {
        doc->setModified(false);
        view.received.clear();
        ui.boxes.clear();
    }
};

std::unique_ptr<KelEvent> channelChange(int type, int channel, int value) {
    auto event = std::make_unique<KelEventChannelChange>();
    event->setChannelChangeType(type);
    event->setChannel(channel);
    event->setValue(value);
    return event;
}

// The bend runs around a centre of 4096: 4096 >> 7 is 32, the middle of the coarse scale. The
// cases go down to 0 and up to 8191.
std::unique_ptr<KelEvent> fineBend(int channel, int bend) {
    auto event = std::make_unique<KelEventFinePitchBend>();
    event->setChannel(channel);
    event->setBend(bend);
    return event;
}

// The values of every channel change of one type, track by track, or in one track.
std::vector<int> changeValues(const KelDataVorsyn& song, int changeType, int onlyTrack = -1) {
    std::vector<int> values;
    // An onlyTrack of -1 takes the tracks one after another, so the values come out in track
    // order. The event type is compared before the static_cast, which does no check of its own.
    for (std::size_t t = 0; t < song.tracks.size(); ++t)
        for (const auto& event : song.tracks[t])
            if (onlyTrack < 0 || static_cast<std::size_t>(onlyTrack) == t)
                if (event->getType() == KelEvent::kTypeChannelChange1 + changeType - 1)
                    values.push_back(static_cast<const KelEventChannelChange&>(*event).getValue());
    return values;
}

// Here kind is the event's own type number, not a channel change type as in changeValues. A caller
// looking for a channel change has to add kTypeChannelChange1 - 1 itself.
int countOf(const KelDataVorsyn& song, int kind) {
    int n = 0;
    // The comparison yields a bool, which adds 1 for a match and 0 otherwise.
    for (const auto& track : song.tracks)
        for (const auto& event : track) n += event->getType() == kind;
    return n;
}

bool sawHint(const RecordingView& view, HintCode code) {
    for (const auto& r : view.received)
        if (r.code == code) return true;
    return false;
}

TEST(FormatConversionTest, SongsLoseWhatTheTargetVersionCannotPlay) {
    struct Case {
        const char* name;
        const char* from;
        std::vector<int> banksBefore;
        std::function<void(KelMixerDoc&)> convert;
        std::vector<int> banksAfter;
        bool dlsKept;
    };
    // Going from 5.30 to 5.20 maps banks 6 and 7 to 4 and 5 and 61 to 62, leaves 2 alone and drops
    // the DLS entries. Adapting 5.0 to 5.10 maps 2 and 3 to 4 and 5 and 63 to 62, and keeps them.
    // A target equal to the present version changes nothing.
    const std::vector<Case> cases = {
        {"5.30 to 5.20",
         "0530",
         {6, 7, 61, 2},
         [](KelMixerDoc& d) { d.setFormatVersion(5, 20); },
         {4, 5, 62, 2},
         false},
        {"5.30 to 5.30",
         "0530",
         {6, 7, 61},
         [](KelMixerDoc& d) { d.setFormatVersion(5, 30); },
         {6, 7, 61},
         true},
        {"adapt 5.0 to 5.10",
         "0500",
         {2, 3, 63, 6},
         [](KelMixerDoc& d) { d.adaptToFormatVersion(5, 10); },
         {4, 5, 62, 6},
         true},
        {"adapt 5.0 to 5.0",
         "0500",
         {2, 3, 63},
         [](KelMixerDoc& d) { d.adaptToFormatVersion(5, 0); },
         {2, 3, 63},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionFixture f(c.from);
        const std::uint32_t id = f.insertSong();
        // The reference is held across the conversion and read again afterwards, so the test also
        // relies on songs being changed in place and not replaced by new objects.
        KelDataVorsyn& song = f.song(id);
        for (int bank : c.banksBefore) song.tracks[0].push_back(channelChange(kBankChangeType, 0, bank));
        // An empty entry will do, since only the length of the list is examined.
        song.dlsEntries.push_back(std::make_unique<KelDlsEntry>());
        f.markSaved();
        c.convert(*f.doc);
        EXPECT_EQ(changeValues(song, kBankChangeType, 0), c.banksAfter);
        EXPECT_EQ(song.dlsEntries.empty(), !c.dlsKept);
        // The hint is expected only when a song really changed. An unconditional hint would fail
        // the two rows whose banks and DLS entries stay as they were.
        EXPECT_EQ(sawHint(f.view, HintCode::HINT_RESOURCES_CHANGED),
                  c.banksAfter != c.banksBefore || !c.dlsKept);
    }
}

TEST(FormatConversionTest, PitchBendsBecomeCoarseAtThreeWithOneWarningWhenSaturated) {
    struct Case {
        int factorEvent;  // 0: none
        int bend;
        int expected;
        bool warned;
    };
    // A bend of 8191 is 31 steps above the centre. With factor event 4 it passes the range and is
    // held at 63 with a warning; without a factor it reaches 63 by itself and nothing is warned.
    // Factor event 2 leaves the bend unscaled, as 6000 >> 7 is 46 and 46 is expected.
    for (const Case& c : std::vector<Case>{{0, 4096, 32, false},
                                           {4, 8191, 63, true},
                                           {4, 0, 0, true},
                                           {0, 8191, 63, false},
                                           {2, 6000, 46, false}}) {
        SCOPED_TRACE(c.bend);
        ConversionFixture f("0400", 0);
        const std::uint32_t id = f.insertSong();
        KelDataVorsyn& song = f.song(id);
        // The factor acts on the bends that follow it in the track, so it has to be added before
        // them and on the same channel, 2.
        if (c.factorEvent) song.tracks[1].push_back(channelChange(kBendFactorType, 2, c.factorEvent));
        song.tracks[1].push_back(fineBend(2, c.bend));
        // A second bend with the same value: where it saturates, two events are cut, yet only one
        // warning may appear for the conversion.
        song.tracks[1].push_back(fineBend(2, c.bend));
        song.tracks[1].push_back(channelChange(kBankChangeType, 0, 4));
        song.tracks[2].push_back(fineBend(2, c.bend));  // a new track starts at factor 1
        f.markSaved();
        ASSERT_TRUE(f.doc->setFormatVersion(3, 0));
        EXPECT_EQ(countOf(song, KelEvent::kTypeFinePitchBend), 0);
        // The factor changes must go along with the fine bends, because their effect is already
        // worked into the coarse values.
        EXPECT_EQ(countOf(song, KelEvent::kTypeChannelChange1 + kBendFactorType - 1), 0);
        // The value without a factor, expected for the bend on track 2. For 6000 it is (46 - 32) +
        // 32 = 46. The clamp allows up to 64, one more than the highest coarse value, which is why
        // the comparison takes the smaller of plain and 63.
        const int plain = static_cast<int>(std::clamp(((c.bend >> 7) - 32), -32, 32)) + 32;
        EXPECT_EQ(changeValues(song, kCoarseBendType),
                  (std::vector<int>{c.expected, c.expected, std::min(plain, 63)}));
        int warnings = 0;
        for (const auto& box : f.ui.boxes) warnings += box.id == 60010;
        EXPECT_EQ(warnings, c.warned ? 1 : 0);
        EXPECT_EQ(f.doc->getVersionId(), "0300");
    }
}

TEST(FormatConversionTest, AdpcmWavesFollowTheVersionAndMoveWithTheirNewDuration) {
    {
        SCOPED_TRACE("32 kHz ADPCM at major 4");
        ConversionFixture f("0530");
        const std::uint32_t id = f.insertWave();
        // Placed, so that the checks below can follow the entry's length, end and lead as well as
        // the audio itself.
        ASSERT_TRUE(f.place(id, 1000));
        ASSERT_EQ(f.audio(id).rate, 32000);
        f.markSaved();
        ASSERT_TRUE(f.doc->setFormatVersion(4, 1));
        const KelDataAudio& audio = f.audio(id);
        EXPECT_EQ(audio.format, KelDataAudio::kFormatAdpcm);
        EXPECT_EQ(audio.rate, 16000);
        EXPECT_EQ(audio.blockAlign, 256);
        const KelResourceInfo& entry = f.doc->layout().findPoolEntry(id);
        // The length comes from the new encoding, not from the old entry: blocks are filled up, so
        // it may differ from the 1000 ms that went in. The end has to move with it, and the lead
        // is the new decode time.
        EXPECT_EQ(entry.length, static_cast<std::uint32_t>(audio.getDurationMs()));
        EXPECT_NEAR(static_cast<double>(entry.length), 1000.0, 64.0);  // two blocks of padding
        EXPECT_EQ(entry.end, entry.start + entry.length);
        EXPECT_EQ(entry.lead, static_cast<std::uint32_t>(audio.getDecodeTimeMs()));
        // The settings' rate drops with the waves, from 32000 to 16000, so that it matches what
        // the pool now holds.
        EXPECT_EQ(f.doc->settings().audioRate, 16000);
        EXPECT_EQ(f.doc->getVersionId(), "0401");
        EXPECT_TRUE(f.doc->isModified());
        EXPECT_TRUE(sawHint(f.view, HintCode::HINT_RESOURCES_CHANGED));
        EXPECT_TRUE(sawHint(f.view, HintCode::HINT_SETTINGS_CHANGED));
    }
    {
        SCOPED_TRACE("ADPCM at major 3");
        ConversionFixture f("0401", 1, 16000);
        const std::uint32_t id = f.insertWave();
        ASSERT_EQ(f.audio(id).format, KelDataAudio::kFormatAdpcm);
        ASSERT_TRUE(f.doc->setFormatVersion(3, 0));
        EXPECT_EQ(f.audio(id).format, KelDataAudio::kFormatSpeech);
        // Speech is stored in packets of a fixed size, so a remainder here would mean a packet cut
        // short.
        EXPECT_EQ(f.audio(id).encoded.size() % KelDataAudio::kSpeechPacketBytes, 0u);
        EXPECT_NEAR(static_cast<double>(f.doc->layout().findPoolEntry(id).length), 1000.0, 64.0);
    }
}

TEST(FormatConversionTest, AFailingCodecLeavesTheWorkspaceAtItsVersion) {
    ConversionFixture f("0530");
    const std::uint32_t id = f.insertWave();
    f.audio(id).blockAlign = 2;  // no ADPCM block can be that short
    // Comes after the block size is spoilt, so that the unmodified state checked at the end speaks
    // for the failed conversion only.
    f.markSaved();
    EXPECT_FALSE(f.doc->setFormatVersion(4, 1));
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].icon, MessageIcon::Error);
    // The version can be read as the id "0530" and as the numbers 5 and 30, and the audio rate
    // sits in the settings. After a failure they must still agree, so each of them is checked at
    // its old value.
    EXPECT_EQ(f.doc->getVersionId(), "0530");
    int major = 0, minor = 0;
    f.doc->getFormatVersion(major, minor);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 30);
    EXPECT_EQ(f.doc->settings().audioRate, 32000);
    EXPECT_FALSE(f.doc->isModified());
}

TEST(FormatConversionTest, OldVersionsTakeTimedMediaOffTheLayout) {
    for (const bool keeps : {true, false}) {
        SCOPED_TRACE(keeps ? "2.1" : "2.0");
        ConversionFixture f("0300", 0);
        const std::uint32_t wave = f.insertWave();
        const std::uint32_t text = f.insertText("hi");
        ASSERT_TRUE(f.place(wave, 0));
        ASSERT_TRUE(f.place(text, 2000));
        // Placing has left steps to undo. Without this check an empty history at the end would not
        // show that the conversion cleared it.
        ASSERT_FALSE(f.doc->layout().undoHistory().empty());
        // Version 2.1 keeps the wave on the layout and 2.0 takes it off, while the text stays in
        // both. The history is cleared only when something was taken off, so undo cannot bring
        // back a placement the version does not allow.
        ASSERT_TRUE(f.doc->setFormatVersion(2, keeps ? 1 : 0));
        EXPECT_EQ(f.doc->layout().findPoolEntry(wave).placed, keeps);
        EXPECT_TRUE(f.doc->layout().findPoolEntry(text).placed);
        EXPECT_EQ(f.doc->layout().undoHistory().empty(), !keeps);
        EXPECT_EQ(f.doc->getVersionId(), keeps ? "0201" : "0200");
    }
}

TEST(FormatConversionTest, TheSameVersionChangesNothing) {
    ConversionFixture f("0530");
    const std::uint32_t id = f.insertWave();
    // A copy of the bytes, because encoded belongs to the audio object and would change along with
    // it.
    const Bytes before(f.audio(id).encoded.begin(), f.audio(id).encoded.end());
    f.markSaved();
    EXPECT_FALSE(f.doc->setFormatVersion(5, 30));
    // A version that is not accepted, 6.0 here, is answered like the present one: false, with no
    // hint sent and the flag left alone.
    EXPECT_FALSE(f.doc->setFormatVersion(6, 0));
    EXPECT_EQ(Bytes(f.audio(id).encoded.begin(), f.audio(id).encoded.end()), before);
    EXPECT_FALSE(f.doc->isModified());
    EXPECT_TRUE(f.view.received.empty());
}

TEST(FormatConversionTest, AudioFormatReencodesWavesAndRefusesAacOverOtherAudio) {
    ConversionFixture f("0530");
    const std::uint32_t id = f.insertWave();
    ASSERT_TRUE(f.place(id, 500));
    f.markSaved();
    ASSERT_TRUE(f.doc->setAudioFormat(0));
    EXPECT_EQ(f.audio(id).format, KelDataAudio::kFormatSpeech);
    EXPECT_EQ(f.doc->layout().getFileProperties().waveFormat, 0);
    const KelResourceInfo& entry = f.doc->layout().findPoolEntry(id);
    // The wave was placed at 500, and its end must follow the duration of the speech encoding that
    // replaced the ADPCM.
    EXPECT_EQ(entry.end, entry.start + static_cast<std::uint32_t>(f.audio(id).getDurationMs()));
    EXPECT_TRUE(sawHint(f.view, HintCode::HINT_RESOURCES_CHANGED));
    // Unlike setFormatVersion, setAudioFormat leaves the modified flag alone even though the waves
    // were encoded again. The views learn of the change from the hint.
    EXPECT_FALSE(f.doc->isModified());

    ASSERT_TRUE(f.doc->setAudioFormat(1));
    EXPECT_EQ(f.audio(id).format, KelDataAudio::kFormatAdpcm);
    // The speech encoding does not decide the rate on the way back; ADPCM is made at the settings'
    // 32000 again.
    EXPECT_EQ(f.audio(id).rate, 32000);

    f.ui.boxes.clear();
    // Format 2 is AAC. The pool holds an ADPCM wave, so the request is refused with one message
    // box, and both the file's format and the wave stay as they were.
    EXPECT_FALSE(f.doc->setAudioFormat(2));
    ASSERT_EQ(f.ui.boxes.size(), 1u);
    EXPECT_EQ(f.ui.boxes[0].id, 60101u);
    EXPECT_EQ(f.doc->getAudioFormat(), 1);
    EXPECT_EQ(f.audio(id).format, KelDataAudio::kFormatAdpcm);

    ConversionFixture old("0300", 0);
    // At major 3 ADPCM is not available, which agrees with the convert command being disabled
    // below major 4.
    EXPECT_FALSE(old.doc->setAudioFormat(1));
}

// AAC waves follow the file's waveform audio format like the others: decoded and encoded as
// 13K speech or ADPCM, moved with their new duration.
TEST(FormatConversionTest, AacWavesAreReencodedToTheFilesWaveFormatToo) {
    const std::string ffmpeg = kel::testsupport::findProgram("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    kel::testsupport::ScratchDir dir("forgeaac");
    const auto aac = dir.path() / "tone.aac";
    ASSERT_EQ(kel::testsupport::runTool({ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                         "sine=frequency=440:sample_rate=16000:duration=1", "-c:a", "aac",
                                         "-f", "adts", aac.string()})
                  .exitCode,
              0);
    std::ifstream in(aac, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const Bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        int waveFormat;
        std::int32_t format;
        std::int32_t rate;
    };
    for (const Case c :
         {Case{0, KelDataAudio::kFormatSpeech, 8000}, Case{1, KelDataAudio::kFormatAdpcm, 32000}}) {
        SCOPED_TRACE(c.waveFormat);
        ConversionFixture f("0530", 2);
        // The fixture's constructor put 2 into the file properties only. The settings have a wave
        // format of their own, which is made to match before the stream is inserted.
        f.doc->settings().waveFormat = 2;
        KelPlacementRecord record;
        record.flags =
            KelPlacementRecord::kNameSet | KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
        record.name = "tone.aac";
        record.type = static_cast<int>(KelLayoutType::Wave);
        record.data = stream;
        std::vector<std::uint32_t> ids;
        f.doc->addResources(record, ids);
        ASSERT_EQ(ids.size(), 1u);
        ASSERT_EQ(f.audio(ids[0]).format, KelDataAudio::kFormatAac);
        ASSERT_TRUE(f.place(ids[0], 500));
        f.markSaved();
        ASSERT_TRUE(f.doc->setAudioFormat(c.waveFormat));
        // Leaving AAC is accepted without a message, whereas changing other audio to AAC is
        // refused with one.
        EXPECT_TRUE(f.ui.boxes.empty());
        EXPECT_EQ(f.audio(ids[0]).format, c.format);
        // The tone was sampled at 16 kHz, but neither target keeps that: speech is at 8000, and
        // ADPCM takes the 32000 of the settings.
        EXPECT_EQ(f.audio(ids[0]).rate, c.rate);
        const KelResourceInfo& entry = f.doc->layout().findPoolEntry(ids[0]);
        EXPECT_EQ(entry.end, entry.start + static_cast<std::uint32_t>(f.audio(ids[0]).getDurationMs()));
        // A second of tone with the encoder's priming and its last frame's padding.
        EXPECT_NEAR(f.audio(ids[0]).getDurationMs(), 1100, 100);
        EXPECT_TRUE(sawHint(f.view, HintCode::HINT_RESOURCES_CHANGED));
    }
}

TEST(FormatConversionTest, TheCommandsOfFilePropertiesAndConvertAudio) {
    ConversionFixture f("0530", 1);
    const std::uint32_t id = f.insertWave();
    f.markSaved();
    KelFileProperties properties = f.doc->layout().getFileProperties();
    properties.title = "same audio";
    // Only the title differs, so the waves must not be encoded again: the settings hint goes out
    // without the resources hint. The second call below changes the wave format and does send it.
    f.doc->applyFileProperties(properties);
    EXPECT_EQ(f.audio(id).format, KelDataAudio::kFormatAdpcm);
    EXPECT_TRUE(f.doc->isModified());
    EXPECT_TRUE(sawHint(f.view, HintCode::HINT_SETTINGS_CHANGED));
    EXPECT_FALSE(sawHint(f.view, HintCode::HINT_RESOURCES_CHANGED));

    f.markSaved();
    properties.waveFormat = 0;
    f.doc->applyFileProperties(properties);
    EXPECT_EQ(f.audio(id).format, KelDataAudio::kFormatSpeech);
    EXPECT_TRUE(sawHint(f.view, HintCode::HINT_RESOURCES_CHANGED));

    struct Step {
        int formatAfter;
        std::int32_t audioAfter;
    };
    f.markSaved();
    // The command is a toggle. The file stands at format 0 after the step above, so the first run
    // goes to 1 and the second back to 0, with the check mark following the format each time.
    for (const Step step : {Step{1, KelDataAudio::kFormatAdpcm}, Step{0, KelDataAudio::kFormatSpeech}}) {
        ASSERT_TRUE(f.doc->routeCommand(cmd::kConvertAudioToAdpcm));
        EXPECT_EQ(f.doc->layout().getFileProperties().waveFormat, step.formatAfter);
        EXPECT_EQ(f.audio(id).format, step.audioAfter);
        EXPECT_EQ(f.doc->commandState(cmd::kConvertAudioToAdpcm).checked, step.formatAfter == 1);
    }
    // The toggle encoded the wave twice without marking the document, just as a direct call to
    // setAudioFormat does not.
    EXPECT_FALSE(f.doc->isModified());
    properties = f.doc->layout().getFileProperties();
    properties.waveFormat = 2;
    f.doc->layout().setFileProperties(properties);
    // With the file at format 2 the command still counts as handled, but the format stays at 2 and
    // does not toggle.
    ASSERT_TRUE(f.doc->routeCommand(cmd::kConvertAudioToAdpcm));
    EXPECT_EQ(f.doc->layout().getFileProperties().waveFormat, 2);
}

TEST(FormatConversionTest, WorkspaceSettingsEndsWithTheTimelineTold) {
    ConversionFixture f("0530");
    // Starting at -1 shows that both values are really written: with no picture placed they come
    // back as 0.
    int width = -1, height = -1;
    f.doc->largestPlacedImage(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    f.doc->settings().displayGridlines = true;
    f.doc->settings().framesPerSecond = 12;
    f.markSaved();
    f.doc->workspaceSettingsDone(false);
    EXPECT_FALSE(f.doc->isModified());
    // The views are told about the timeline even when the argument is false; the argument only
    // decides whether the document is marked as modified.
    ASSERT_EQ(f.view.received.size(), 2u);
    EXPECT_EQ(f.view.received[0].code, HintCode::HINT_TIMELINE_INFO);
    f.doc->workspaceSettingsDone(true);
    EXPECT_TRUE(f.doc->isModified());
}

// A 16 x 16 picture in a codec, inserted into the pool; 0 when no maker took it.
std::uint32_t insertPicture(ConversionFixture& f, kel::imagecodec::KelImageCodec codec, const char* name) {
    // The arguments are the bits per pixel, the width and the height.
    kel::imagecodec::KelImage image(24, 16, 16);
    const auto pixels = image.mutablePixels();
    // Gives neighbouring pixels different values, so the picture is not one flat colour.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 0x010203);
    KelPlacementRecord record;
    record.flags = KelPlacementRecord::kNameSet | KelPlacementRecord::kDataSet;
    record.name = name;
    image.save(codec, record.data);
    std::vector<std::uint32_t> ids;
    f.doc->addResources(record, ids);
    return ids.size() == 1 ? ids.front() : 0;
}

// Where the version needs bitmaps, JPEG pictures become bitmaps (8-bit palette ones when the
// settings encode bitmaps so) and stay where they are; where the decode times change (convert
// below 5, adapt above 4), the placed pictures are placed again at their start with their lead
// at the new version.
TEST(FormatConversionTest, PicturesArePlacedAgainAndJpegPicturesBecomeBitmapsWhereBitmapsAreNeeded) {
    using kel::imagecodec::KelImageCodec;
    struct Case {
        const char* name;
        std::function<void(KelMixerDoc&)> convert;
        bool replaced;
        bool jpegConverted;
    };
    // The two outcomes are independent. Converting to 5.10 turns the JPEG into a bitmap without
    // placing the pictures again, and converting to 4.1 places them again without touching the
    // JPEG. Only 4.0 and 5.10 need bitmaps among these targets.
    const std::vector<Case> cases = {
        {"convert to 4.1", [](KelMixerDoc& d) { d.setFormatVersion(4, 1); }, true, false},
        {"convert to 4.0", [](KelMixerDoc& d) { d.setFormatVersion(4, 0); }, true, true},
        {"convert to 5.10", [](KelMixerDoc& d) { d.setFormatVersion(5, 10); }, false, true},
        {"convert to 5.20", [](KelMixerDoc& d) { d.setFormatVersion(5, 20); }, false, false},
        {"adapt to 5.10", [](KelMixerDoc& d) { d.adaptToFormatVersion(5, 10); }, true, true},
        {"adapt to 5.20", [](KelMixerDoc& d) { d.adaptToFormatVersion(5, 20); }, true, false},
        {"adapt to 4.1", [](KelMixerDoc& d) { d.adaptToFormatVersion(4, 1); }, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionFixture f("0530");
        // Starts at 2 so that the last check can tell converting, which moves the setting to 4,
        // from adapting, which leaves it at 2.
        f.doc->settings().bitmapEncoding = 2;
        const std::uint32_t png = insertPicture(f, KelImageCodec::Png, "still.png");
        const std::uint32_t jpeg = insertPicture(f, KelImageCodec::Jpeg, "photo.jpg");
        ASSERT_NE(png, 0u);
        ASSERT_NE(jpeg, 0u);
        ASSERT_TRUE(f.place(png, 3000));
        ASSERT_TRUE(f.place(jpeg, 9000));
        f.markSaved();
        c.convert(*f.doc);
        const KelResourceInfo& still = f.doc->layout().findPoolEntry(png);
        EXPECT_TRUE(still.placed);
        // Placed again, the start keeps to the version's tick grid.
        EXPECT_NEAR(static_cast<double>(still.start), 3000.0, 10.0);
        if (c.replaced) {
            EXPECT_EQ(still.lead, static_cast<std::uint32_t>(std::max(0, still.data->getDecodeTimeMs())));
        }
        // Placing again shows up as a removal followed by an addition. The ids are gathered from
        // the hints because one hint can carry several of them.
        std::vector<std::uint32_t> removed;
        std::vector<std::uint32_t> added;
        for (const auto& r : f.view.received) {
            if (r.code == HintCode::HINT_PLACEMENTS_REMOVED)
                removed.insert(removed.end(), r.ids.begin(), r.ids.end());
            if (r.code == HintCode::HINT_PLACEMENTS_ADDED)
                added.insert(added.end(), r.ids.begin(), r.ids.end());
        }
        // Exactly one of each is required, so a picture that was placed again twice fails as well.
        const bool pngAgain = std::count(removed.begin(), removed.end(), png) == 1 &&
                              std::count(added.begin(), added.end(), png) == 1;
        EXPECT_EQ(pngAgain, c.replaced);
        const KelResourceInfo& photo = f.doc->layout().findPoolEntry(jpeg);
        EXPECT_TRUE(photo.placed);
        // A picture that cannot stay on the layout is named in the log, so an empty log confirms
        // that none was dropped.
        EXPECT_TRUE(f.ui.logLines.empty());
        const auto& picture = dynamic_cast<const KelDataPicture&>(*photo.data);
        EXPECT_EQ(picture.format(),
                  c.jpegConverted ? KelDataPicture::kFormatPng : KelDataPicture::kFormatJpeg);
        if (!c.jpegConverted) continue;
        // The lead has to be that of the new bitmap, whose decode time need not equal the JPEG's.
        EXPECT_EQ(photo.lead, static_cast<std::uint32_t>(std::max(0, picture.getDecodeTimeMs())));
        // The size of 1 by 1 is only a start; load replaces it, and the two checks below expect
        // the 16 by 16 of the inserted picture.
        kel::imagecodec::KelImage decoded(24, 1, 1);
        decoded.load(KelImageCodec::Png, picture.encoded().span());
        EXPECT_EQ(decoded.width(), 16u);
        EXPECT_EQ(decoded.height(), 16u);
        // Converting reduces to a palette: the setting went from 2 to 4 first. Adapting keeps it.
        const bool converting = std::string(c.name).starts_with("convert");
        EXPECT_EQ(decoded.bitsPerPixel() == 8, converting);
        EXPECT_EQ(f.doc->settings().bitmapEncoding, converting ? 4 : 2);
    }
}

// A JPEG picture whose bitmap would pass 65,530 bytes leaves the layout instead, named in the
// log, and the history is cleared.
TEST(FormatConversionTest, AJpegPictureTooLargeAsABitmapLeavesTheLayout) {
    using kel::imagecodec::KelImageCodec;
    ConversionFixture f("0530");
    // A small picture goes through the normal insert first, and its bytes are then replaced by the
    // noise, so the entry keeps the name that the log line must mention.
    const std::uint32_t jpeg = insertPicture(f, KelImageCodec::Jpeg, "noise.jpg");
    ASSERT_NE(jpeg, 0u);
    // Noise: no bitmap of it, palette or not, compresses below 76,800 bytes.
    kel::imagecodec::KelImage noise(24, 320, 240);
    // A fixed seed gives the same noise in each run, so the compressed size does not vary from one
    // run to the next.
    std::uint32_t state = 12345;
    for (auto& pixel : noise.mutablePixels()) {
        state = state * 1103515245u + 12345u;
        // Dropping the low 8 bits leaves 24, which fits a 24-bit pixel.
        pixel = state >> 8;
    }
    Bytes encoded;
    noise.save(KelImageCodec::Jpeg, encoded);
    auto& picture = dynamic_cast<KelDataPicture&>(*f.doc->layout().findPoolEntry(jpeg).data);
    picture.setEncoded(std::move(encoded), KelDataPicture::kFormatJpeg);
    ASSERT_TRUE(f.place(jpeg, 2000));
    f.markSaved();
    // The conversion succeeds although one picture could not be kept; only its placement is lost.
    // The pool entry still holds the untouched JPEG.
    ASSERT_TRUE(f.doc->setFormatVersion(4, 0));
    EXPECT_FALSE(f.doc->layout().findPoolEntry(jpeg).placed);
    EXPECT_EQ(picture.format(), KelDataPicture::kFormatJpeg);
    ASSERT_EQ(f.ui.logLines.size(), 1u);
    EXPECT_NE(f.ui.logLines.front().find("noise.jpg"), std::string::npos);
    EXPECT_TRUE(f.doc->layout().undoHistory().empty());
}

// Adapting checks the drum channel's bank changes: on Yes they are deleted and one to the
// drum bank is put at 0.
TEST(FormatConversionTest, AdaptingAsksAboutBankChangesOnTheDrumChannel) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        ConversionFixture f("0500");
        const std::uint32_t id = f.insertSong();
        KelDataVorsyn& song = f.song(id);
        // The bank change goes on track index 2, so the song needs at least three tracks.
        if (song.tracks.size() < 3) song.tracks.resize(3);
        // Taken before the new event is added, so that the answer No can be checked against the
        // song's own bank changes plus the added 2.
        std::vector<int> kept = changeValues(song, kBankChangeType, 2);
        song.tracks[2].push_back(channelChange(kBankChangeType, 1, 2));
        kept.push_back(2);
        f.markSaved();
        f.ui.answer = yes;
        // Adapting to the version the document already has maps no banks, so any change to the
        // song comes from the answer to the question.
        f.doc->adaptToFormatVersion(5, 0);
        std::vector<std::uint32_t> asked;
        for (const auto& box : f.ui.boxes) asked.push_back(box.id);
        EXPECT_EQ(asked, std::vector<std::uint32_t>{61000});
        // After Yes the track holds a single bank change, to 63, however many there were before.
        // After No the list is the same as before, and no hint is sent because nothing changed.
        EXPECT_EQ(changeValues(song, kBankChangeType, 2), yes ? std::vector<int>{63} : kept);
        EXPECT_EQ(sawHint(f.view, HintCode::HINT_RESOURCES_CHANGED), yes);
    }
}

}  // namespace
}  // namespace kel::forge::doc::test
