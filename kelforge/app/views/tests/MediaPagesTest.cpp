// The audio and MIDI pages without widgets: the percent texts, format names and rate lists,
// volume and balance marking the workspace modified, the rate change through the document,
// the exports against sox, ffmpeg and ffprobe, the MIDI page's channel list and display
// channel, and the preview file of a song.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "MediaPageTestSupport.h"
#include "SpeechFile.h"
#include "kelforge/DlsNumbering.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforgeviews/AudioPage.h"
#include "kelforgeviews/MidiPage.h"
#include "kelmodel/KelChunkDLS.h"
#include "kelmodel/KelEventChannelChange.h"
#include "kelmodel/KelEventNote.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderPoly.h"
#include "kelmodel/KelHeaderString.h"
#include "testsupport/AacFrameBuilder.h"
#include "testsupport/DlsWriter.h"
#include "testsupport/WaveFile.h"

namespace kel::forge::views::media_pages_test {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Volume runs 0 to 63 and balance is centred on 32, so the two sides of the balance have different
// lengths. 32 of 63 is 50.8, shown as 51%. Balance 16 is 16 of 32 steps to the left, -50%, while
// 48 is 16 of 31 steps to the right, 51.6, shown as 52%.
TEST(AudioPage, PercentTexts) {
    const std::pair<int, const char*> volumes[] = {{0, "0%"}, {32, "51%"}, {63, "100%"}};
    for (const auto& [v, text] : volumes) EXPECT_EQ(AudioPage::volumePercent(v), text) << v;
    const std::pair<int, const char*> balances[] = {{0, "-100%"}, {16, "-50%"}, {32, "0%"}, {33, "3%"},
                                                    {63, "100%"}, {1, "-97%"},  {48, "52%"}};
    for (const auto& [b, text] : balances) EXPECT_EQ(AudioPage::balancePercent(b), text) << b;
}

// An ADTS stream of silent frames; with SBR data in every frame's fill element when sbr.
Bytes adtsStream(bool sbr, int frames) {
    namespace aac = kel::testsupport::aac;
    Bytes stream;
    for (int f = 0; f < frames; ++f) {
        // A fresh writer for each frame, since every ADTS frame carries its own header and starts
        // on a byte boundary. The fill element has to come before the end element, which closes
        // the frame's data.
        kel::testsupport::BitWriter w;
        aac::singleChannelElement(w);
        if (sbr) aac::fillElement(w, 13, 3);
        aac::endElement(w);
        kel::testsupport::AdtsFields fields;
        // In the ADTS table index 7 is 22050 Hz, the core rate written in the header whether or
        // not SBR data follows.
        fields.samplingFrequencyIndex = 7;
        fields.channelConfiguration = 1;
        kel::testsupport::append(stream, aac::adtsFrameAround(w.bytes(), fields));
    }
    return stream;
}

TEST(AudioPage, FormatNamesAndRateLists) {
    const std::pair<int, const char*> names[] = {
        {1, "Waveform audio file (WAV)"}, {2, "MPEG-1 layer 1 (MP1)"}, {3, "MPEG-1 layer 2 (MP2)"},
        {4, "MPEG-1 layer 3 (MP3)"},      {5, "Vexlon (Vocx-13K)"},    {6, "ADPCM (IMA/DVI)"}};
    for (const auto& [code, name] : names) EXPECT_EQ(AudioPage::formatName(code), name) << code;
    // Code 7 alone does not settle the name: the stream's bytes do. The two streams differ only in
    // the fill element, so this pair pins the detection to the SBR data and not to the header.
    EXPECT_EQ(AudioPage::formatName(7, adtsStream(true, 2)), "AAC+ (ADTS)");
    EXPECT_EQ(AudioPage::formatName(7, adtsStream(false, 2)), "AAC (ADTS)");

    kel::testsupport::ScratchDir dir("forgeaudiopage");
    tool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3",
          "-c:a", "aac", "-ar", "22050", "-f", "adts", (dir.path() / "tone.aac").string()});
    KelDataAudio aac;
    aac.format = KelDataAudio::kFormatAac;
    aac.encoded = readAll(dir.path() / "tone.aac");
    aac.rate = 22050;

    RecordingMediaHost host;
    AudioPage page(host);
    // The page fills its texts and lists in setData. An AAC object shows its rate in a visible but
    // disabled list, because only ADPCM may be given another rate here.
    page.setData(&aac, 4);
    EXPECT_EQ(page.formatText, "AAC (ADTS)");
    EXPECT_EQ(page.rates.size(), 9u);
    EXPECT_EQ(page.rateSelected, 4);
    EXPECT_TRUE(page.rateVisible);
    EXPECT_FALSE(page.rateEnabled);
    aac.rate = 7350;
    // The rate was changed on the object behind the page's back, so the page has to be given the
    // object again before its selection can follow.
    page.setData(&aac, 4);
    EXPECT_EQ(page.rateSelected, 0);

    auto adpcm = adpcmTone(1000, 16000);
    // The host's major version decides which rates are offered, and setData reads it anew. 16000
    // stays entry 1 in both lists, as 32000 is added at the end.
    for (const int major : {4, 5}) {
        host.major = major;
        page.setData(adpcm.get(), 5);
        EXPECT_EQ(page.formatText, "ADPCM (IMA/DVI)");
        EXPECT_EQ(page.rates, major == 4 ? std::vector<std::string>({"8000", "16000"})
                                         : std::vector<std::string>({"8000", "16000", "32000"}));
        EXPECT_EQ(page.rateSelected, 1);
        EXPECT_TRUE(page.rateVisible && page.rateEnabled);
    }
    KelDataAudio speech;
    speech.format = KelDataAudio::kFormatSpeech;
    page.setData(&speech, 6);
    EXPECT_FALSE(page.rateVisible);
    EXPECT_TRUE(page.playEnabled);
    EXPECT_FALSE(page.stopEnabled);
}

TEST(AudioPage, VolumeAndBalanceWriteTheObjectAndMarkModified) {
    RecordingMediaHost host;
    AudioPage page(host);
    auto audio = adpcmTone(100);
    page.setData(audio.get(), 1);
    // Full volume is 63, so a new tone reads 100% before anything is moved.
    EXPECT_EQ(page.volumeText, "100%");
    page.moveVolume(32);
    page.moveBalance(16);
    EXPECT_EQ(audio->volume, 32);
    EXPECT_EQ(audio->balance, 16);
    EXPECT_EQ(page.volumeText, "51%");
    EXPECT_EQ(page.balanceText, "-50%");
    // One mark for each move that changed a value: volume to 32, then balance to 16.
    EXPECT_EQ(host.modified, 2);
    page.moveVolume(32);  // the same position changes nothing
    EXPECT_EQ(host.modified, 2);
    // Detaches the object, so that the next move has nothing to write to. Balance 40 is 8 of 31
    // steps to the right, 25.8, shown as 26%.
    page.setData(nullptr, 0);
    page.moveBalance(40);  // no object: only the text
    EXPECT_EQ(host.modified, 2);
    EXPECT_EQ(page.balanceText, "26%");
}

// The WAV file's duration as ffprobe reads it, in ms.
double probeDurationMs(const fs::path& file) {
    // The nw and nk options drop the section wrapper and the key, leaving a bare number of seconds
    // for stod, which throws if ffprobe printed none.
    const std::string out = tool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                  "default=nw=1:nk=1", file.string()});
    return std::stod(out) * 1000.0;
}

TEST(AudioPage, RateChangeReencodesThroughTheDocument) {
    kel::testsupport::ScratchDir dir("forgeaudiorate");
    // Points the settings folder at the scratch directory. It has to be in force before the
    // document is built and until it is gone, so it is declared ahead of it.
    kel::testsupport::ScopedEnv env("XDG_CONFIG_HOME", dir.path().string());
    KelMakerRegistry registry{registerResourceMakers};
    QuietDocUi ui;
    doc::KelMixerDoc document(ui, doc::SettingsProfile(), registry);
    // The format is set in both the settings and the layout before the wave is added; the checks
    // below count on the resource arriving as ADPCM at 8000 Hz.
    document.settings().waveFormat = 1;
    document.layout().getFileProperties().waveFormat = 1;
    KelPlacementRecord record;
    // Each flag stands for one field filled in below; a field set without its flag would not be
    // announced to the document.
    record.flags = KelPlacementRecord::kNameSet | KelPlacementRecord::kTypeSet | KelPlacementRecord::kDataSet;
    record.name = "tone.wav";
    record.type = static_cast<std::int32_t>(KelLayoutType::Wave);
    const auto samples = toneSamples(12000, 8000);
    kel::testsupport::writeWaveFile(dir.path() / "tone.wav", kel::testsupport::pcmWave(samples, 8000));
    record.data = readAll(dir.path() / "tone.wav");
    std::vector<std::uint32_t> ids;
    document.addResources(record, ids);
    ASSERT_EQ(ids.size(), 1u);
    const std::uint32_t id = ids.front();
    auto& entry = *document.getResourcePool().at(id);
    // This pointer and the entry reference are taken once and used again after the rate change.
    // The test therefore also relies on the document re-encoding inside the same object; a
    // replaced object would leave the pointer dangling.
    auto* audio = dynamic_cast<KelDataAudio*>(entry.data.get());
    ASSERT_NE(audio, nullptr);
    ASSERT_EQ(audio->format, KelDataAudio::kFormatAdpcm);
    ASSERT_EQ(audio->rate, 8000);

    RecordingMediaHost host;
    host.document = &document;
    AudioPage page(host);
    page.setData(audio, id);
    host.exportPath = (dir.path() / "before.wav").string();
    page.exportFile();
    const double before = probeDurationMs(dir.path() / "before.wav");

    // Clears the mark so that the check below sees only what the two chooseRate calls do: the rate
    // already in use and an index outside the list both have to leave the document alone.
    document.setModified(false);
    page.chooseRate(0);  // its own rate
    page.chooseRate(-1);
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(audio->rate, 8000);

    page.chooseRate(2);
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(audio->rate, 32000);
    // A mono IMA block starts with 4 bytes that include one sample, then packs two samples to a
    // byte. 512 bytes hold (512 - 4) * 2 + 1 = 1017 samples; the 505 samples named below for 8000
    // Hz belong to a block of 256 bytes.
    EXPECT_EQ(audio->blockAlign, 512);
    EXPECT_TRUE(ui.messages.empty());
    page.setData(audio, id);
    EXPECT_EQ(page.rateSelected, 2);
    host.exportPath = (dir.path() / "after.wav").string();
    page.exportFile();
    const std::string info = tool({"sox", "--info", (dir.path() / "after.wav").string()});
    EXPECT_NE(info.find("32000"), std::string::npos) << info;
    EXPECT_NE(info.find("IMA ADPCM"), std::string::npos) << info;
    const std::string codec =
        tool({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate", "-of",
              "default=nw=1", (dir.path() / "after.wav").string()});
    EXPECT_NE(codec.find("codec_name=adpcm_ima_wav"), std::string::npos) << codec;
    EXPECT_NE(codec.find("sample_rate=32000"), std::string::npos) << codec;
    // One ADPCM block at 8000 Hz holds 505 samples.
    EXPECT_NEAR(probeDurationMs(dir.path() / "after.wav"), before, 505 * 1000.0 / 8000);
    // The layout entry keeps its own length in whole milliseconds, apart from the audio object, so
    // it must be brought up to date with the new encoding. The cast drops the fraction as the
    // stored value does.
    EXPECT_EQ(entry.length, static_cast<std::uint32_t>(audio->getDurationMs()));
}

TEST(AudioPage, ExportsAgainstOutsideReaders) {
    kel::testsupport::ScratchDir dir("forgeaudioexport");
    RecordingMediaHost host;
    AudioPage page(host);

    // ADPCM: sox decodes what the resource decodes, sample for sample.
    auto adpcm = adpcmTone(3000);
    page.setData(adpcm.get(), 1);
    host.exportPath = (dir.path() / "x.wav").string();
    page.exportFile();
    // Raw output has no header, so the bytes can be compared directly as 16-bit samples in the
    // machine's own byte order.
    tool({"sox", (dir.path() / "x.wav").string(), "-t", "raw", "-e", "signed", "-b", "16",
          (dir.path() / "sox.raw").string()});
    const Bytes raw = readAll(dir.path() / "sox.raw");
    // Decoding works on a copy, as the page still holds the original and exports it again further
    // down.
    KelDataAudio own(*adpcm);
    own.decodeToPcm();
    // Two bytes to a sample. This has to be an assertion that stops the test, because std::equal
    // reads as many samples from the raw bytes as the decoded side has.
    ASSERT_EQ(raw.size(), own.pcm.size() * 2);
    EXPECT_TRUE(
        std::equal(own.pcm.begin(), own.pcm.end(), reinterpret_cast<const std::int16_t*>(raw.data())));
    EXPECT_EQ(host.asked.back(), "WAV audio files (*.wav)|*.wav|All Files (*.*)|*.*|| .wav");

    // AAC: the stream as it is; ffprobe counts its frames.
    tool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.5",
          "-c:a", "aac", "-ar", "16000", "-f", "adts", (dir.path() / "in.aac").string()});
    KelDataAudio aac;
    aac.format = KelDataAudio::kFormatAac;
    aac.encoded = readAll(dir.path() / "in.aac");
    aac.rate = 16000;
    std::size_t frames = 0;
    // Steps from header to header by the 13-bit frame length: the low 2 bits of byte 3, all of
    // byte 4 and the top 3 bits of byte 5. With 0, 46 and 3 there, the length is 46 * 8 + 3 = 371,
    // header included. The loop stops when fewer than 7 bytes, a whole header, remain.
    for (std::size_t at = 0; at + 6 < aac.encoded.size(); ++frames)
        at += (aac.encoded[at + 3] & 3u) << 11 | aac.encoded[at + 4] << 3 | aac.encoded[at + 5] >> 5;
    page.setData(&aac, 2);
    host.exportPath = (dir.path() / "x.aac").string();
    page.exportFile();
    EXPECT_EQ(readAll(dir.path() / "x.aac"), readAll(dir.path() / "in.aac"));
    const std::string count =
        tool({"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of",
              "default=nw=1:nk=1", (dir.path() / "x.aac").string()});
    EXPECT_EQ(std::stoul(count), frames);

    // 13K speech: the Dwa file, given the public form type, decodes with ffmpeg.
    KelDataAudio speech;
    speech.pcm = toneSamples(1600, 8000);
    speech.hasPcm = true;
    speech.rate = 8000;
    speech.encodeDwa();
    ASSERT_EQ(speech.format, KelDataAudio::kFormatSpeech);
    page.setData(&speech, 3);
    host.exportPath = (dir.path() / "x.dwa").string();
    page.exportFile();
    Bytes dwa = readAll(dir.path() / "x.dwa");
    ASSERT_GT(dwa.size(), 12u);
    EXPECT_EQ(std::string(dwa.begin() + 8, dwa.begin() + 12), "DWAV");
    // Only the four bytes of the form type at offset 8 are replaced, so ffmpeg still reads the
    // header and frames just as they were exported.
    std::copy(kPublicFormType.begin(), kPublicFormType.end(), dwa.begin() + 8);
    writeAll(dir.path() / "public.dwa", dwa);
    tool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", (dir.path() / "public.dwa").string(), "-f",
          "s16le", (dir.path() / "speech.raw").string()});
    // A frame is 35 bytes and decodes to 160 samples of 2 bytes, so 350 encoded bytes would give
    // 10 * 160 * 2 = 3200 bytes.
    EXPECT_EQ(readAll(dir.path() / "speech.raw").size(), speech.encoded.size() / 35 * 160 * 2);

    // WAV and MPEG audio: the warning, no dialog, no file.
    EXPECT_TRUE(host.warnings.empty());
    // The exports above have already asked for paths, so the count is compared with this one and
    // not with zero.
    const std::size_t askedBefore = host.asked.size();
    for (const int format : {1, 2, 3, 4}) {
        KelDataAudio other;
        other.format = format;
        page.setData(&other, 9);
        page.exportFile();
    }
    EXPECT_EQ(host.asked.size(), askedBefore);
    ASSERT_EQ(host.warnings.size(), 4u);
    EXPECT_EQ(host.warnings[0],
              "File export: export of WAV, MP1, MP2, and MP3 file formats are not yet supported");

    // A target that cannot be written: an error with the reason, and nothing left behind.
    fs::create_directories(dir.path() / "locked");
    // The page still points at the last object of the loop above, which no longer exists, and it
    // has to hold an exportable format again to get as far as writing.
    page.setData(adpcm.get(), 1);
    // Two ways to fail: a parent folder that does not exist and must not be created, and a target
    // that is itself a folder.
    const fs::path targets[] = {dir.path() / "missing" / "x.wav", dir.path() / "locked"};
    for (const fs::path& target : targets) {
        host.errors.clear();
        host.exportPath = target.string();
        page.exportFile();
        ASSERT_EQ(host.errors.size(), 1u) << target;
        EXPECT_NE(host.errors[0].find(target.string()), std::string::npos) << host.errors[0];
    }
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "locked"));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

// A channel change event at time 0.
std::unique_ptr<kel::model::KelEventChannelChange> change(int type, int channel, int value) {
    auto event = std::make_unique<kel::model::KelEventChannelChange>();
    event->setChannelChangeType(type);
    event->setChannel(channel);
    event->setValue(value);
    return event;
}

// Channel (0-15) plays bank and program from the start.
void setInstrument(KelDataVorsyn& song, int channel, int bank, int program) {
    // A track holds four channels, so channel 13 is channel 1 of track 3. The track must already
    // exist; nothing is added to the list of tracks here.
    auto& track = song.tracks[static_cast<std::size_t>(channel / 4)];
    track.push_back(change(2, channel % 4, bank));
    track.push_back(change(1, channel % 4, program));
}

std::unique_ptr<KelDlsEntry> dlsEntry(const std::string& name, int program, DlsNumberingList& numbering) {
    using namespace kel::testsupport;
    DlsBankSpec spec = bankOf(sineWave(40, 1, 8), static_cast<std::uint32_t>(program));
    std::vector<std::uint8_t> info = {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'};
    std::string text = name;
    text.push_back('\0');
    // The size is written low byte first and counts the closing zero but not the pad byte. "Reed"
    // gives size 5, then 5 bytes of text and one pad byte to reach an even length.
    for (int b = 0; b < 4; ++b) info.push_back(static_cast<std::uint8_t>(text.size() >> (8 * b)));
    info.insert(info.end(), text.begin(), text.end());
    if (text.size() & 1) info.push_back(0);
    spec.instruments.front().extra = {{"LIST", info}};
    auto entry = std::make_unique<KelDlsEntry>();
    entry->name = name + ".dls";
    const Bytes bank = writeDlsBank(spec);
    // loadedData keeps the bank as written, while data is the copy whose instruments are
    // renumbered below.
    entry->loadedData = bank;
    entry->data = bank;
    renumberDlsInstruments(entry->data, numbering);
    return entry;
}

// A song of notes on channels 1 and 3, with program changes on three channels, one of them a
// DLS instrument of its second bank.
std::unique_ptr<KelDataVorsyn> sampleSong() {
    auto song = std::make_unique<KelDataVorsyn>();
    setInstrument(*song, 0, 2, 40);
    setInstrument(*song, 1, 2, 0);
    setInstrument(*song, 2, 6, 1);
    // One numbering list serves both banks, so the second is numbered with the first taken into
    // account. Glass Harp is written as program 9 but is reached as bank 6, program 1, which
    // channel index 2 plays.
    DlsNumberingList numbering;
    song->dlsEntries.push_back(dlsEntry("Reed", 5, numbering));
    song->dlsEntries.push_back(dlsEntry("Glass Harp", 9, numbering));
    for (const int channel : {0, 2})
        for (std::uint32_t t = 0; t < 4; ++t) {
            auto note = std::make_unique<kel::model::KelEventNote>(kel::model::KelNoteForm::FourBytes);
            note->setChannel(channel % 4);
            note->setKey(20 + static_cast<int>(t));
            note->setGate(40);
            note->setTime(t * 200);
            song->tracks[static_cast<std::size_t>(channel / 4)].push_back(std::move(note));
        }
    // Comes last, once all the program changes and notes are in the tracks.
    song->analyzeChannels();
    return song;
}

TEST(MidiPage, ChannelListAndDisplayChannel) {
    RecordingMediaHost host;
    MidiPage page(host);
    auto song = sampleSong();
    song->displayChannel = 2;
    page.setData(song.get(), 8);
    EXPECT_EQ(page.formatText, "Compact MIDI file (MID)");
    ASSERT_EQ(page.channels.size(), 16u);
    const std::regex entry("([0-9]+) - (.+)");
    for (int i = 0; i < 16; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(page.channels[i], m, entry)) << page.channels[i];
        EXPECT_EQ(m[1], std::to_string(i + 1));
    }
    EXPECT_EQ(page.channels[0], "1 - " + song->getChannelInstrumentName(0));
    EXPECT_NE(page.channels[0], page.channels[1]);
    // The DLS instrument by its label from the song's own banks.
    EXPECT_NE(page.channels[2].find("Glass Harp"), std::string::npos) << page.channels[2];
    EXPECT_EQ(page.channelSelected, 2);

    page.chooseChannel(5);
    EXPECT_EQ(song->displayChannel, 5);
    EXPECT_EQ(host.repaints, 1);
    // Channels are indexed 0 to 15, so 16 is ignored and the 5 chosen before stays. Choosing a
    // channel asks for a repaint but does not mark the workspace modified.
    page.chooseChannel(16);
    EXPECT_EQ(song->displayChannel, 5);
    EXPECT_EQ(host.modified, 0);

    // Edit MIDI: the editor's change shows when the page fills again.
    host.onEdit = [](KelDataVorsyn& s) { setInstrument(s, 3, 2, 33); };
    // Copied, since the page fills its list again after the edit. Channel index 3 has no program
    // change in the sample song, so the one the hook adds must change its label.
    const std::string before = page.channels[3];
    page.editMidi();
    EXPECT_EQ(host.edits, 1);
    EXPECT_NE(page.channels[3], before);
}

template <class Subchunk>
const Subchunk* subchunkOf(const kel::model::KelFile& file, const std::string& id) {
    // The first subchunk with the id decides. Null means either that there is none or that it is
    // of another class, so a caller expecting null cannot tell the two apart.
    for (const auto& subchunk : file.subchunks)
        if (subchunk->getId() == id) return dynamic_cast<const Subchunk*>(subchunk.get());
    return nullptr;
}

TEST(MidiPage, PreviewFileOfTheSong) {
    auto song = sampleSong();
    setInstrument(*song, 13, 2, 3);  // the fourth track
    // Files before 5.30 hold no chunks.
    for (const auto& [major, minor, poly] :
         {std::tuple(5, 30, 1), std::tuple(5, 20, 3), std::tuple(4, 1, 2)}) {
        // The song is written and parsed back by the model; the bytes are a local of the loop
        // body, so they outlive the span and the parsed file.
        const Bytes bytes = song->songBytes(major, minor, poly);
        kel::model::KelFile file;
        file.parse(kel::model::KelByteSpan(bytes.data(), bytes.size()));
        const auto* vers = subchunkOf<kel::model::KelHeaderString>(file, "vers");
        ASSERT_NE(vers, nullptr);
        char expected[8];
        std::snprintf(expected, sizeof expected, "%02d%02d", major, minor);
        EXPECT_EQ(vers->getText(), expected);
        const auto* polyChunk = subchunkOf<kel::model::KelHeaderPoly>(file, "poly");
        // The polyphony is passed in for each version, but a 4.x file has no place for it: the
        // value 2 given with 4.1 must leave no chunk behind.
        if (major > 4) {
            ASSERT_NE(polyChunk, nullptr);
            EXPECT_EQ(polyChunk->getMode(), poly);
        } else {
            EXPECT_EQ(polyChunk, nullptr);
        }
        EXPECT_EQ(file.contentClass, 2);
        EXPECT_EQ(file.tracks.size(), 4u);
        std::vector<Bytes> banks;
        for (const auto& chunk : file.chunks)
            if (const auto* dls = dynamic_cast<const kel::model::KelChunkDLS*>(chunk.get())) {
                Bytes bank;
                dls->getBankData(bank);
                banks.push_back(bank);
            }
        if (major == 5 && minor == 30) {
            ASSERT_EQ(banks.size(), 2u);
            // The banks come in the order of the song's entries and carry the renumbered data, not
            // loadedData, so that they match the bank and program numbers in the tracks.
            EXPECT_EQ(banks[0], song->dlsEntries[0]->data);
            EXPECT_EQ(banks[1], song->dlsEntries[1]->data);
        } else {
            EXPECT_TRUE(banks.empty());
        }
    }
}

}  // namespace
}  // namespace kel::forge::views::media_pages_test
