// The audio maker: which files it takes, what it makes of them, the wave packets it cuts
// and the resources it rebuilds from them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "AudioTools.h"
#include "kelforge/KelAudioConversion.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelDataVorsyn.h"
#include "kelforge/KelMakerRegistry.h"
#include "kelforge/KelResourceMakerAudio.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelEventWaveCtrl.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderWave.h"
#include "testsupport/AdtsBuilder.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"

namespace kel::forge::audio_maker_test {
namespace {

using namespace audiotest;
using kel::model::KelEventWavePkt;

// Writes the value low byte first over four bytes that must already exist: 1000 becomes E8 03 00
// 00. The vector is not grown and the offset is not checked, so at + 4 must not exceed the size.
void putLe32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int b = 0; b < 4; ++b)
        bytes[at + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
}

// A Dwa file of n full-rate packets, as our exporter writes it.
Bytes dwaFile(std::size_t packets) {
    // 35 bytes make one packet of 20 ms. The filler 0x5A is replaced at the start of each packet
    // by 4, the value the file check wants there: the half-rate case in the chunk test puts a 3 in
    // that place and is refused.
    Bytes data(packets * 35, 0x5A);
    for (std::size_t p = 0; p < packets; ++p) data[p * 35] = 4;
    Bytes file;
    KelDataAudio::makeDwaFile(file, data);
    return file;
}

// Stands in for the person and the log: answers yes to questions, keeps the ids of notices without
// their text, and keeps log lines with both, so a test can compare what was said and in which
// order.
struct Reporter : ModelReporter {
    bool ask(std::uint32_t, const std::string&) override { return true; }
    void notify(std::uint32_t id, const std::string&) override { notices.push_back(id); }
    void log(std::uint32_t id, const std::string& text) override { logs.emplace_back(id, text); }
    std::vector<std::uint32_t> notices;
    std::vector<std::pair<std::uint32_t, std::string>> logs;
};

// Fixture around a registry that holds just the audio maker. Tests reach the maker in two ways:
// through the registry, as a drop or an import does, and directly through m_maker or its static
// functions. Entries made by place() and by insert() share the one pool, and some rules depend on
// what is already in it.
class AudioMaker : public testing::Test {
protected:
    AudioMaker()
        : m_registry([this](KelMakerRegistry& registry) {
              // The registry takes ownership of the maker, so its address is taken before the
              // move. m_maker is a borrowed pointer that is good for as long as m_registry lives.
              auto maker = std::make_unique<KelResourceMakerAudio>(registry, &m_reporter);
              m_maker = maker.get();
              registry.addMaker(std::move(maker),
                                {kel::model::KelEvent::kTypeWavePkt, kel::model::KelEvent::kTypeWaveCtrl1,
                                 kel::model::KelEvent::kTypeWaveCtrl2},
                                {static_cast<int>(KelLayoutType::Wave)}, 0);
          }) {}

    // The wave format selects what sound is turned into: 0 gives speech packets, 1 ADPCM, 2 AAC,
    // and -1 stands for none. The version matters as well, since AAC is taken from 5.11 on and
    // ADPCM packets are refused on import at 3.0.
    KelWorkspaceSettings settings(int major, int minor, int waveFormat) {
        KelWorkspaceSettings s;
        s.majorVersion = major;
        s.minorVersion = minor;
        s.waveFormat = waveFormat;
        return s;
    }

    static KelPlacementRecord fileRecord(Bytes data) {
        KelPlacementRecord record;
        record.flags = KelPlacementRecord::kDataSet;
        record.data = std::move(data);
        return record;
    }

    // Inserts through the registry as a drop does; the new ids.
    std::vector<std::uint32_t> insert(Bytes data, KelWorkspaceSettings s) {
        // Failure shows in two ways that tests must tell apart: an exception, whose id errorIdOf
        // returns, or an empty list together with a notice in m_reporter.
        std::vector<std::uint32_t> ids;
        m_registry.insertThroughMakers(m_pool, fileRecord(std::move(data)), s, ids, kWorkspaceVersion);
        return ids;
    }

    // Throws when the id is not in the pool or its data is not audio. The reference points into
    // the pool entry, so it must not be used after the entry is erased or the pool cleared.
    KelDataAudio& audioOf(std::uint32_t id) { return dynamic_cast<KelDataAudio&>(*m_pool.at(id)->data); }

    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }

    // Wave packets of track 0, in order.
    static std::vector<const KelEventWavePkt*> packetsOf(const kel::model::KelFile& file) {
        // The pointers are borrowed from the file and die with it. Other events of the track, such
        // as volume controls, are passed over, so positions in this list are not positions in the
        // track. A file without tracks makes at(0) throw.
        std::vector<const KelEventWavePkt*> packets;
        for (const auto& event : file.tracks.at(0))
            if (const auto* packet = dynamic_cast<const KelEventWavePkt*>(event.get()))
                packets.push_back(packet);
        return packets;
    }

    // A placed entry of encoded audio on a row.
    KelResourceInfo& place(std::uint32_t id, int channel, std::uint32_t start, const KelDataAudio& audio) {
        // The entry gets its own clone of the audio, so the caller may change or reuse its object
        // afterwards. The end follows from the duration: 1750 bytes of speech are 50 packets of 20
        // ms, so a start of 1000 gives an end of 2000.
        auto entry = std::make_unique<KelResourceInfo>();
        entry->id = id;
        entry->type = static_cast<int>(KelLayoutType::Wave);
        entry->channel = channel;
        entry->placed = true;
        entry->start = start;
        entry->end = start + static_cast<std::uint32_t>(audio.getDurationMs());
        entry->length = entry->end - entry->start;
        entry->data = audio.clone();
        // Taken before the move, which leaves the pointer empty. The entry stays at its address
        // while the pool grows, but placing again under the same id destroys it and leaves earlier
        // references dangling.
        auto& placed = *entry;
        m_pool[id] = std::move(entry);
        return placed;
    }

    // Declaration order matters here: members are initialised from top to bottom, and building
    // m_registry runs the callback that uses m_reporter and sets m_maker. With m_maker declared
    // after the registry, its nullptr initialiser would wipe the pointer out again.
    Reporter m_reporter;
    KelResourceMakerAudio* m_maker = nullptr;
    KelMakerRegistry m_registry;
    KelResourcePool m_pool;
    kel::testsupport::ScratchDir m_dir{"audio-maker"};
    // The common audio library's files and the outside tools' go to a folder of the test's own.
    kel::testsupport::TempFolder m_tmp{"audio-maker-tmp"};
};

TEST_F(AudioMaker, DwaFilesAreCheckedChunkByChunk) {
    const Bytes sound = dwaFile(2);
    ASSERT_TRUE(KelResourceMakerAudio::isDwaFile(fileRecord(sound)));

    // One change to a good file and the message it must lead to. Most changes that alter the size
    // also rewrite the RIFF length at offset 4, because a wrong length there would be reported
    // first and hide the check that is meant.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        std::uint32_t id;  // 0: accepted
    };
    // The offsets used below are those of the exporter's layout: RIFF length at 4, form type at 8,
    // fmt length at 16, packet size at 122, data length at 190 and the packets from 194 on. The
    // right RIFF length is the file size less 8, so size - 9 and size - 7 are its two neighbours.
    const Case cases[] = {
        {"RIFF length one short", [](Bytes& f) { putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 9)); },
         msg::kRiffLength},
        {"RIFF length one long", [](Bytes& f) { putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 7)); },
         msg::kRiffLength},
        {"one trailing byte",
         [](Bytes& f) {
             // A single byte left after the last chunk is tolerated, whatever the size of that
             // chunk. From two bytes on, the rest is read as the start of another chunk.
             f.push_back(0);
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         0},
        {"three trailing bytes",
         [](Bytes& f) {
             // Three bytes cannot hold a four-byte chunk id, so the reader stops at the id and not
             // at the length.
             f.insert(f.end(), {1, 2, 3});
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         msg::kDwaChunkType},
        {"a chunk header cut after its id",
         [](Bytes& f) {
             // Here the id is complete but one byte of its length is there, which moves the
             // refusal on to the length.
             f.insert(f.end(), {'j', 'u', 'n', 'k', 1});
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         msg::kDwaChunkLength},
        {"data past the end", [](Bytes& f) { putLe32(f, 190, 1000); }, msg::kDwaChunkLength},
        {"fmt of 148 bytes", [](Bytes& f) { putLe32(f, 16, 148); }, msg::kDwaFmtLength},
        {"another codec", [](Bytes& f) { f[22] ^= 1; }, msg::kDwaCodec},
        {"half-rate packet size", [](Bytes& f) { f[122] = 17; }, msg::kDwaNotFullRate},
        {"a half-rate packet", [](Bytes& f) { f[194 + 35] = 3; }, msg::kDwaNotFullRate},
        {"data of 69 bytes",
         [](Bytes& f) {
             // 69 is one packet of 35 and 34 bytes of a second. The last data byte is taken out
             // and a zero put behind the data, which counts as the one tolerated trailing byte, so
             // the data length is the sole thing left to refuse.
             putLe32(f, 190, 69);
             f.erase(f.begin() + 194 + 69);
             f.push_back(0);
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         msg::kDwaDataLength},
        {"an unknown chunk is skipped",
         [](Bytes& f) {
             // The chunk announces two bytes and has two, so the walk ends exactly at the end of
             // the file.
             f.insert(f.end(), {'j', 'u', 'n', 'k', 2, 0, 0, 0, 9, 9});
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         0},
        // No pad byte follows a chunk of odd size: the next chunk starts right behind its data.
        {"a chunk of odd size followed directly by another",
         [](Bytes& f) {
             f.insert(f.end(), {'j', 'u', 'n', 'k', 3, 0, 0, 0, 9, 9, 9, 'j', 'u', 'n', 'k', 0, 0, 0, 0});
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         0},
        {"a chunk of odd size and a pad byte before the next",
         [](Bytes& f) {
             // The pad byte shifts the reading by one: the next id becomes 0, j, u, n, which is
             // skipped like other unknown ids, and the length is then k, 0, 0, 0, or 107, with one
             // byte left in the file. That is why the length is reported and not the id.
             f.insert(f.end(), {'j', 'u', 'n', 'k', 3, 0, 0, 0, 9, 9, 9, 0, 'j', 'u', 'n', 'k', 0, 0, 0, 0});
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         msg::kDwaChunkLength},
        {"a chunk of odd size and one byte after it",
         [](Bytes& f) {
             // The zero looks like a pad byte but passes by the same rule as one stray byte behind
             // an even chunk.
             f.insert(f.end(), {'j', 'u', 'n', 'k', 3, 0, 0, 0, 9, 9, 9, 0});
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         0},
        {"a chunk of odd size and two bytes after it",
         [](Bytes& f) {
             // Two bytes are the smallest rest that is refused; with the case above this pins the
             // limit from both sides.
             f.insert(f.end(), {'j', 'u', 'n', 'k', 3, 0, 0, 0, 9, 9, 9, 0, 0});
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         msg::kDwaChunkType},
        {"a chunk of odd size and three bytes after it",
         [](Bytes& f) {
             f.insert(f.end(), {'j', 'u', 'n', 'k', 3, 0, 0, 0, 9, 9, 9, 0, 0, 0});
             putLe32(f, 4, static_cast<std::uint32_t>(f.size() - 8));
         },
         msg::kDwaChunkType},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so changes do not add up.
        Bytes file = sound;
        c.change(file);
        // Stays false when isDwaFile throws, so the second check below also covers refused files:
        // they must neither return true nor end without a message.
        bool accepted = false;
        const std::uint32_t id =
            errorIdOf([&] { accepted = KelResourceMakerAudio::isDwaFile(fileRecord(file)); });
        EXPECT_EQ(id, c.id) << c.what;
        EXPECT_EQ(accepted, c.id == 0) << c.what;
    }
    // Other RIFF forms and short or foreign data are simply not Dwa files.
    Bytes wave = sound;
    // Offset 8 holds the form type. With another form the answer is a plain false without an
    // exception, which lets the same bytes be offered to the other file checks. isWaveFile says
    // yes although the chunks are still those of a Dwa file, so it does not vouch for the content.
    std::memcpy(wave.data() + 8, "WAVE", 4);
    EXPECT_FALSE(KelResourceMakerAudio::isDwaFile(fileRecord(wave)));
    EXPECT_TRUE(KelResourceMakerAudio::isWaveFile(fileRecord(wave)));
    // 19 bytes end inside the header of the first chunk, which takes bytes 12 to 19. The RIFF
    // length no longer fits either, yet this is a false and not a kRiffLength error.
    EXPECT_FALSE(KelResourceMakerAudio::isDwaFile(fileRecord(Bytes(sound.begin(), sound.begin() + 19))));
    EXPECT_FALSE(KelResourceMakerAudio::isDwaFile(fileRecord(Bytes(300, 0))));
}

TEST_F(AudioMaker, DwaFilesBecomeSpeechOrAdpcmResources) {
    // 50 packets of 20 ms give the length of 1000 ms checked below. The data comes through
    // unchanged in size, since speech needs no recoding in a speech workspace.
    const auto speechIds = insert(dwaFile(50), settings(5, 30, 0));
    ASSERT_EQ(speechIds.size(), 1u);
    const KelResourceInfo& speech = *m_pool.at(speechIds[0]);
    EXPECT_EQ(speech.name, "Wave 1");
    EXPECT_EQ(speech.type, 2);
    EXPECT_EQ(speech.length, 1000u);
    EXPECT_FALSE(speech.placed);
    const KelDataAudio& audio = audioOf(speechIds[0]);
    EXPECT_EQ(audio.format, KelDataAudio::kFormatSpeech);
    EXPECT_EQ(audio.encoded.size(), 50u * 35);
    EXPECT_EQ(audio.volume, 50);
    EXPECT_EQ(audio.balance, 32);

    // Under the ADPCM wave format the speech is decoded and coded again at the workspace's rate.
    KelWorkspaceSettings adpcm = settings(5, 30, 1);
    adpcm.setAudioRate(32000);
    KelDataAudio source;
    // One second at 8000 Hz. A real tone is used because this sound is decoded and coded again,
    // unlike the filler packets of dwaFile, which are just stored.
    source.pcm.resize(8000);
    for (std::size_t i = 0; i < source.pcm.size(); ++i)
        source.pcm[i] = static_cast<std::int16_t>(6000 * std::sin(static_cast<double>(i) * 0.2));
    source.encodeDwa();
    Bytes file;
    KelDataAudio::makeDwaFile(file, source.encoded);
    const auto ids = insert(file, adpcm);
    ASSERT_EQ(ids.size(), 1u);
    const KelDataAudio& converted = audioOf(ids[0]);
    EXPECT_EQ(converted.format, KelDataAudio::kFormatAdpcm);
    EXPECT_EQ(converted.rate, 32000);
    EXPECT_EQ(converted.blockAlign, 512);
    // ADPCM comes in whole blocks, and a block of 512 bytes holds 1017 samples, 31.8 ms at 32000
    // Hz. The tolerance of 32 ms therefore allows for one block of filling.
    EXPECT_NEAR(m_pool.at(ids[0])->length, 1000.0, 32.0);

    // Nothing is made of speech under the AAC wave format; the person is told why.
    EXPECT_TRUE(insert(dwaFile(3), settings(5, 30, 2)).empty());
    // Compares the whole list, so it also shows that the two successful insertions before gave no
    // notice.
    EXPECT_EQ(m_reporter.notices, std::vector<std::uint32_t>{msg::kAacNotSupported});
}

TEST_F(AudioMaker, WavFilesAreConvertedToTheWaveFormat) {
    // The source differs from the target in rate, channel count and sample width at once, so the
    // conversion has to handle the three together.
    run({"sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "24", path("tone.wav").string(), "synth", "0.5",
         "sine", "440"});
    const Bytes wav = readBytes(path("tone.wav"));

    const auto speechIds = insert(wav, settings(5, 30, 0));
    ASSERT_EQ(speechIds.size(), 1u);
    EXPECT_EQ(audioOf(speechIds[0]).format, KelDataAudio::kFormatSpeech);
    // Half a second is 25 packets of 20 ms.
    EXPECT_EQ(audioOf(speechIds[0]).encoded.size(), 25u * 35);
    EXPECT_TRUE(audioOf(speechIds[0]).hasPcm);

    KelWorkspaceSettings adpcm = settings(5, 30, 1);
    adpcm.setAudioRate(16000);
    const auto adpcmIds = insert(wav, adpcm);
    ASSERT_EQ(adpcmIds.size(), 1u);
    const KelDataAudio& audio = audioOf(adpcmIds[0]);
    EXPECT_EQ(audio.format, KelDataAudio::kFormatAdpcm);
    EXPECT_EQ(audio.rate, 16000);
    EXPECT_EQ(audio.blockAlign, 256);
    // Half a second at 16000 Hz is 8000 samples. A block of 256 bytes holds 505 of them, so 15
    // blocks take 7575 and a sixteenth, partly filled one takes the rest.
    EXPECT_EQ(audio.pcm.size(), 8000u);
    EXPECT_EQ(audio.encoded.size(), 16u * 256);
    // The number goes on from the resource already in the pool, although that one has another
    // audio format.
    EXPECT_EQ(m_pool.at(adpcmIds[0])->name, "Wave 2");

    // No wave format: no rate to convert to.
    EXPECT_EQ(errorIdOf([&] { insert(wav, settings(5, 30, -1)); }), msg::kAudioConvert);
    // A WAVE form libsndfile cannot read.
    Bytes broken = wav;
    // The cut and the new RIFF length keep the file recognisable as a WAVE form. Overwriting the
    // format tag at offset 20 then makes the reading fail, so the error is that of the import and
    // not of the RIFF check.
    broken.resize(60);
    putLe32(broken, 4, static_cast<std::uint32_t>(broken.size() - 8));
    std::memcpy(broken.data() + 20, "\x99\x99", 2);
    EXPECT_EQ(errorIdOf([&] { insert(broken, settings(5, 30, 0)); }), msg::kAudioImport);
    // Both failed insertions left nothing behind: the pool still holds the two good resources.
    EXPECT_EQ(m_pool.size(), 2u);
}

TEST_F(AudioMaker, SpeechPacketsCarry500Milliseconds) {
    // 500 ms are 25 packets of 35 bytes, or 875 bytes. 1750 bytes fill two wave packets exactly;
    // one byte more opens a third at 100 + 2 * 500 = 1100 that carries that byte alone, so the cut
    // counts bytes and does not ask for whole speech packets. Empty data makes no packet and still
    // succeeds.
    for (const auto& [bytes, times, lastSize] :
         {std::tuple{1750u, std::vector<std::uint32_t>{100, 600}, 875u},
          std::tuple{1751u, std::vector<std::uint32_t>{100, 600, 1100}, 1u},
          std::tuple{35u, std::vector<std::uint32_t>{100}, 35u},
          std::tuple{0u, std::vector<std::uint32_t>{}, 0u}}) {
        kel::model::KelFile file;
        file.tracks.resize(4);
        EXPECT_TRUE(KelResourceMakerAudio::makeDwaPackets(Bytes(bytes, 4), file, 100, 7));
        const auto packets = packetsOf(file);
        ASSERT_EQ(packets.size(), times.size()) << bytes;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            EXPECT_EQ(packets[k]->getTime(), times[k]);
            // The first packet starts a sound and those after it continue it. A wrong mark would
            // break one sound into several on import.
            EXPECT_EQ(packets[k]->isChained(), k > 0);
            EXPECT_EQ(packets[k]->getWaveId(), 7);
            EXPECT_EQ(packets[k]->getChannel(), 0);
            EXPECT_EQ(packets[k]->getOperation(), 2);
        }
        // back() must not be called on an empty list, which the case of zero bytes gives.
        if (!packets.empty()) {
            kel::model::KelBytes last;
            packets.back()->getAudioData(last);
            EXPECT_EQ(last.size(), lastSize);
        }
    }
}

TEST_F(AudioMaker, AdpcmPacketsHoldWholeBlocksOfAtMost500Milliseconds) {
    // At 8000 Hz eight blocks would last 505 ms, so a packet takes seven, which is 1792 bytes. At
    // 32000 Hz with blocks of 512 bytes it takes 15, or 7680 bytes, since 16 would last 508.5 ms.
    struct Case {
        int rate, block;
        std::size_t bytes;
        // Times follow from the samples sent so far and are rounded down once: 7 * 505 samples are
        // 441.875 ms and 14 * 505 are 883.75, giving 441 and 883. Adding up rounded durations
        // would give 882.
        std::vector<std::uint32_t> times;
        // A rest smaller than a block stays with the packet before it, as in 1792 + 10, while 300
        // bytes hold a whole block and so get a packet of their own. 255 bytes hold no whole block
        // and make no packet.
        std::size_t lastBytes;
    };
    // 505 samples of 63.125 ms a block at 8000 Hz: seven blocks a packet.
    for (const Case& c : {Case{8000, 256, 1792 * 3 + 10, {0, 441, 883}, 1792 + 10},
                          Case{8000, 256, 1792 * 2 + 300, {0, 441, 883}, 300},
                          Case{32000, 512, 7680 + 512, {0, 476}, 512}, Case{8000, 256, 255, {}, 0}}) {
        kel::model::KelFile file;
        file.tracks.resize(4);
        Bytes bytes(c.bytes);
        // A counting pattern, so that a byte lost or doubled at a packet border shifts the rest
        // and shows in the comparison of the joined data.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
        KelResourceMakerAudio::makeAdpcmPackets(bytes, file, 0, 3, c.rate, c.block, false);
        const auto packets = packetsOf(file);
        ASSERT_EQ(packets.size(), c.times.size()) << c.bytes;
        Bytes joined;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            EXPECT_EQ(packets[k]->getTime(), c.times[k]) << k;
            EXPECT_EQ(packets[k]->getSamplingRate(), c.rate);
            EXPECT_EQ(packets[k]->getBlockSize(), c.block);
            kel::model::KelBytes data;
            packets[k]->getAudioData(data);
            joined.insert(joined.end(), data.begin(), data.end());
            if (k + 1 == packets.size()) {
                EXPECT_EQ(data.size(), c.lastBytes);
            }
        }
        // Skipped for the case without packets, where the input is not empty but nothing is sent.
        if (!packets.empty()) {
            EXPECT_EQ(joined, bytes);
        }
    }
    // Byte swapping exchanges the pairs from the packet's third byte on.
    kel::model::KelFile file;
    // Nine bytes show both ends of the swap: bytes 0 and 1 stay, 2 and 3 change places and so on
    // up to 6 and 7, and the last byte has no partner and stays too. The file has no tracks
    // beforehand, so the function makes the one it needs.
    KelResourceMakerAudio::makeAdpcmPackets(Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8}, file, 0, 0, 8000, 4, true);
    kel::model::KelBytes data;
    packetsOf(file).at(0)->getAudioData(data);
    EXPECT_EQ(data, (kel::model::KelBytes{0, 1, 3, 2, 5, 4, 7, 6, 8}));
    // Rates and blocks that would divide by nothing are refused.
    EXPECT_EQ(
        errorIdOf([&] { KelResourceMakerAudio::makeAdpcmPackets(Bytes(600), file, 0, 0, 0, 256, false); }),
        msg::kAdpcmParameters);
    // An IMA ADPCM block of one channel begins with a header of four bytes, so a block size of 3
    // has no room even for that. A size of 4, used above, is the smallest and holds one sample.
    EXPECT_EQ(
        errorIdOf([&] { KelResourceMakerAudio::makeAdpcmPackets(Bytes(600), file, 0, 0, 8000, 3, false); }),
        msg::kAdpcmParameters);
}

TEST_F(AudioMaker, AWaveformPlacedTwiceIsSentOnceAndReplayed) {
    KelDataAudio speech;
    speech.format = KelDataAudio::kFormatSpeech;
    speech.encoded.assign(1750, 4);
    speech.volume = 50;
    speech.balance = 32;
    // Same bytes with another volume: the waveform is recognised by its sound data, and the volume
    // is sent as a control of its own.
    KelDataAudio louder = speech;
    louder.volume = 60;
    const auto& first = place(1, 2, 1000, speech);
    const auto& second = place(2, 2, 5000, louder);
    kel::model::KelFile file;
    file.tracks.resize(4);
    // Both entries are on row 2, the first from 1000 to 2000 ms and the second from 5000 on. The
    // 1750 bytes go out as two packets for the first and as a single replay for the second.
    m_maker->makeEvents({&first, &second}, settings(5, 30, 0), file);

    const auto packets = packetsOf(file);
    ASSERT_EQ(packets.size(), 3u);
    // Operation 3 plays what was sent earlier under the same wave id, where operation 2 marks the
    // packets that bring data. The replay has no data to tell its length, so it has to state the
    // full duration of 1000 ms.
    EXPECT_EQ(packets[2]->getOperation(), 3);
    EXPECT_EQ(packets[2]->getTime(), 5000u);
    EXPECT_EQ(packets[2]->getWaveId(), 0);
    EXPECT_EQ(packets[2]->getChannel(), 2);
    EXPECT_EQ(packets[2]->getPlayDuration(), 1000u);
    EXPECT_FALSE(packets[2]->isChained());
    // The first entry's volume of 50 and balance of 32 bring no control, as they are the values
    // the export starts from. The change to 60 is written once, at the time of the replay it is
    // for.
    int volumeControls = 0;
    for (const auto& event : file.tracks[0])
        if (const auto* control = dynamic_cast<const kel::model::KelEventWaveCtrl*>(event.get())) {
            EXPECT_EQ(control->getValue(), 60);
            EXPECT_EQ(control->getTime(), 5000u);
            ++volumeControls;
        }
    EXPECT_EQ(volumeControls, 1);
}

TEST_F(AudioMaker, UnsupportedFormatsStopTheExport) {
    // The known formats without support have consecutive message ids counted from kControlWav, so
    // format 1 gives the base and format 4 the base + 3. 0 and 8 lie on either side of the known
    // range and share one message.
    for (const auto& [format, id] :
         {std::pair{1, msg::kControlWav}, std::pair{4, msg::kControlWav + 3},
          std::pair{0, msg::kControlBadFormat}, std::pair{8, msg::kControlBadFormat}}) {
        KelDataAudio audio;
        audio.format = format;
        audio.volume = 50;
        audio.balance = 32;
        // Uses id 1 in each round, which replaces the entry of the round before; the reference is
        // therefore taken anew.
        const auto& entry = place(1, 0, 0, audio);
        kel::model::KelFile file;
        EXPECT_EQ(errorIdOf([&] { m_maker->makeEvents({&entry}, settings(5, 30, 0), file); }), id) << format;
    }
}

TEST_F(AudioMaker, PlacedAudioComesBackFromTheKelFile) {
    KelDataAudio speech;
    // 16000 samples are two seconds at 8000 Hz, hence the ends at 2000 and 6000 ms further down.
    speech.pcm.assign(16000, 0);
    for (std::size_t i = 0; i < speech.pcm.size(); ++i)
        speech.pcm[i] = static_cast<std::int16_t>(5000 * std::sin(static_cast<double>(i) * 0.05));
    speech.encodeDwa();
    speech.volume = 40;
    speech.balance = 10;
    KelDataAudio other = speech;
    // Cut to 875 bytes, or 500 ms, this sound is the beginning of the other one. The export must
    // not take it for the same waveform just because the bytes agree as far as they go.
    other.encoded.resize(875);
    place(1, 0, 0, speech);
    place(2, 1, 300, other);
    place(3, 0, 4000, speech);

    KelRows rows;
    // Entries 1 and 3 have the same sound on one row, so the second of them travels as a replay
    // without data. The import has to find its bytes again through the wave id.
    rows[{2, 0, "Wave"}] = {m_pool.at(1).get(), m_pool.at(3).get()};
    rows[{2, 1, "Wave"}] = {m_pool.at(2).get()};
    kel::model::KelFile file;
    file.tracks.resize(4);
    file.context.versionMajor = 5;
    file.context.versionMinor = 30;
    const KelWorkspaceSettings s = settings(5, 30, 0);
    m_registry.makeAllEvents(file, rows, s);

    // An empty pool of its own, so that what comes back can stem from the file alone.
    KelResourcePool imported;
    KelWorkspaceSettings importSettings = s;
    std::map<int, std::uint32_t> unmatched;
    m_registry.importKelEvents(imported, file, importSettings, unmatched, nullptr);
    ASSERT_EQ(imported.size(), 3u);
    // Row, start, end, size and volume of what came back. The ids given on import are not part of
    // the promise, so the tuples are sorted before they are compared.
    std::vector<std::tuple<int, std::uint32_t, std::uint32_t, std::size_t, int>> got;
    for (const auto& [id, entry] : imported) {
        const auto& audio = dynamic_cast<const KelDataAudio&>(*entry->data);
        got.emplace_back(entry->channel, entry->start, entry->end, audio.encoded.size(), audio.volume);
        EXPECT_EQ(audio.balance, 10);
        EXPECT_TRUE(entry->placed);
        // The start of 300 ms is unique to the short sound and tells which bytes to expect.
        EXPECT_EQ(audio.encoded, entry->start == 300 ? other.encoded : speech.encoded);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::tuple<int, std::uint32_t, std::uint32_t, std::size_t, int>>{
                       {0, 0, 2000, speech.encoded.size(), 40},
                       {0, 4000, 6000, speech.encoded.size(), 40},
                       {1, 300, 800, 875, 40}}));
}

TEST_F(AudioMaker, ImportRefusesPacketsTheHeaderDoesNotAnnounce) {
    kel::model::KelFile file;
    KelResourceMakerAudio::makeDwaPackets(Bytes(100, 4), file, 0, 0);
    std::map<int, std::uint32_t> unmatched;
    // Wave format 1 announces ADPCM while the track holds speech packets. The mismatch stops the
    // import before the odd size of 100 bytes matters.
    KelWorkspaceSettings adpcm = settings(5, 30, 1);
    kel::model::KelFile::requantizeDeltaTimes(file.tracks);
    EXPECT_EQ(errorIdOf([&] { m_registry.importKelEvents(m_pool, file, adpcm, unmatched, nullptr); }),
              msg::kWaveFormatMismatch);

    kel::model::KelFile old;
    KelResourceMakerAudio::makeAdpcmPackets(Bytes(600), old, 0, 0, 8000, 256, false);
    kel::model::KelFile::requantizeDeltaTimes(old.tracks);
    // The wave format agrees with the packets this time, which leaves the version as the reason
    // for the refusal.
    KelWorkspaceSettings three = settings(3, 0, 1);
    EXPECT_EQ(errorIdOf([&] { m_registry.importKelEvents(m_pool, old, three, unmatched, nullptr); }),
              msg::kAdpcmBeforeThree);

    // A replay of a wave id nothing was sent under.
    kel::model::KelFile replay;
    // Built by hand, because the export writes a replay just for data it has sent before. The
    // format has to agree with the speech workspace below, or the mismatch would be reported
    // before the wave id is looked up.
    auto packet = std::make_unique<KelEventWavePkt>();
    packet->setFormat(5);
    packet->setOperation(3);
    packet->setWaveId(9);
    replay.tracks.resize(1);
    replay.tracks[0].push_back(std::move(packet));
    kel::model::KelFile::requantizeDeltaTimes(replay.tracks);
    KelWorkspaceSettings speech = settings(5, 30, 0);
    EXPECT_EQ(errorIdOf([&] { m_registry.importKelEvents(m_pool, replay, speech, unmatched, nullptr); }),
              msg::kWaveIdNeverSent);
}

// ADTS made bit by bit: a sound stream, and streams the reader refuses for each reason.
Bytes adtsStream(kel::testsupport::AdtsFields first, kel::testsupport::AdtsFields second) {
    // Two frames are the least that can show a change of header from one frame to the next. The
    // other refusals use the same fields twice.
    Bytes stream = kel::testsupport::adtsFrame(first);
    kel::testsupport::append(stream, kel::testsupport::adtsFrame(second));
    return stream;
}

TEST_F(AudioMaker, AdtsStreamsTheHandsetCannotPlayAreRefusedWithTheirReason) {
    using kel::testsupport::AdtsFields;
    // Low complexity AAC at 44100 Hz in stereo; in ADTS, frequency index 4 stands for 44100, 3 for
    // 48000 and 12 for 7350 Hz. The variants change what their case is about and keep the rest, so
    // the reason given can be told from the others.
    AdtsFields sound;
    sound.profile = 1;
    sound.samplingFrequencyIndex = 4;
    sound.channelConfiguration = 2;
    AdtsFields otherRate = sound;
    otherRate.samplingFrequencyIndex = 3;
    AdtsFields slow = sound;
    slow.samplingFrequencyIndex = 12;
    AdtsFields surround = sound;
    surround.channelConfiguration = 6;
    AdtsFields main = sound;
    // Profile 0 is the Main profile. The id bit is set with it, which marks the stream as MPEG-2
    // AAC.
    main.profile = 0;
    main.id = 1;
    struct Case {
        Bytes stream;
        std::uint32_t id;
    };
    // The four reasons have consecutive ids: a header that changes, then the rate, the channels
    // and the profile.
    for (const Case& c : {Case{adtsStream(sound, otherRate), msg::kAacHeaderChanged},
                          Case{adtsStream(slow, slow), msg::kAacHeaderChanged + 1},
                          Case{adtsStream(surround, surround), msg::kAacHeaderChanged + 2},
                          Case{adtsStream(main, main), msg::kAacHeaderChanged + 3}}) {
        EXPECT_EQ(errorIdOf([&] { insert(c.stream, settings(5, 30, 2)); }), c.id);
    }
    // A refusal in the middle of a stream leaves no half-made resource behind.
    EXPECT_TRUE(m_pool.empty());
    // Before 5.11 AAC is not looked at: the bytes are nothing this maker takes.
    EXPECT_EQ(errorIdOf([&] { insert(adtsStream(sound, otherRate), settings(5, 10, 2)); }), msg::kNoContent);
}

TEST_F(AudioMaker, AacGoesAloneInto511AndLaterWorkspaces) {
    run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=500:duration=1.2", "-c:a",
         "aac", "-ar", "22050", "-f", "adts", path("tone.aac").string()});
    const Bytes aac = readBytes(path("tone.aac"));

    // With 5.10 the maker does not recognise the bytes, so this is an exception for unknown
    // content and not a notice about AAC.
    EXPECT_EQ(errorIdOf([&] { insert(aac, settings(5, 10, 2)); }), msg::kNoContent);

    // An entry of another type is enough to block AAC: the rule looks at the whole pool and not
    // just at its audio.
    auto midi = std::make_unique<KelResourceInfo>();
    midi->id = 99;
    midi->type = static_cast<int>(KelLayoutType::Midi);
    m_pool[99] = std::move(midi);
    EXPECT_TRUE(insert(aac, settings(5, 11, 2)).empty());
    // The list holds this one notice, so the attempt under 5.10 gave none.
    EXPECT_EQ(m_reporter.notices, std::vector<std::uint32_t>{msg::kAacAlone});
    m_pool.clear();

    EXPECT_TRUE(insert(aac, settings(5, 30, 1)).empty());
    EXPECT_EQ(m_reporter.notices.back(), msg::kAacNotSupported);

    const auto ids = insert(aac, settings(5, 11, 2));
    ASSERT_EQ(ids.size(), 1u);
    const KelDataAudio& audio = audioOf(ids[0]);
    EXPECT_EQ(audio.format, KelDataAudio::kFormatAac);
    EXPECT_EQ(audio.rate, 22050);
    // The stream is stored byte for byte; AAC is not recoded on the way in.
    EXPECT_EQ(audio.encoded, aac);
    // The encoder adds a lead-in and fills up the last frame. A frame of 1024 samples lasts 46.4
    // ms at 22050 Hz, so the tolerance has room for two.
    EXPECT_NEAR(m_pool.at(ids[0])->length, 1200.0, 100.0);
}

// Frames of an ADTS stream, counted by their frame_length fields (ISO/IEC 13818-7 6.2).
int adtsFrameCount(std::span<const std::uint8_t> stream) {
    int count = 0;
    // Seven bytes are the shortest ADTS header, and the condition keeps the reads up to at + 5
    // inside the data. A shorter rest is not counted; a last frame whose length runs past the end
    // still is.
    for (std::size_t at = 0; at + 7 <= stream.size(); ++count) {
        // The 13-bit length is spread over three bytes: the low two bits of byte 3, byte 4 and the
        // top three bits of byte 5. With 0, 0x2E and 0x60 in them it is 46 * 8 + 3 = 371, header
        // included.
        const std::size_t length =
            static_cast<std::size_t>((stream[at + 3] & 3) << 11 | stream[at + 4] << 3 | stream[at + 5] >> 5);
        // A length below that of the header would hold the loop in place or make it creep, so it
        // ends the count with -1, which no expected count equals.
        if (length < 7) return -1;
        at += length;
    }
    return count;
}

struct AdtsCase {
    int rate;
    int channels;
};

// Rate and channels together are the key of the made streams and the name of the test, so a pair
// may stand here once. 48000 Hz is there twice, once for each channel count.
constexpr AdtsCase kAdtsCases[] = {{8000, 1},  {11025, 2}, {12000, 1}, {16000, 2}, {22050, 1},
                                   {24000, 2}, {32000, 1}, {44100, 2}, {48000, 1}, {48000, 2}};

// ffmpeg's stream for a case, the frames ffprobe counts in it and ffmpeg's decode of it.
struct FfmpegAdts {
    Bytes stream;
    // Stays -1 when ffprobe prints no number, and the test then stops at its check for more than 0
    // frames.
    int frames = -1;
    Bytes decoded;
};

// Shares the streams between the tests of the suite, since starting the tools for each test would
// be slow. The map is filled before the first fixture object exists and is read from then on; the
// registry and the pool remain new for each test.
class AdtsFromFfmpeg : public AudioMaker, public testing::WithParamInterface<AdtsCase> {
public:
    // Every case's stream from one ffmpeg run (one input, an output per case, as a run per case
    // gives them), its decode from a second, and ffprobe's count of each stream's frames.
    static void SetUpTestSuite() {
        // Both folders belong to this function, as the fixture's own do not exist yet. What the
        // tests need is therefore read into memory before it returns.
        kel::testsupport::ScratchDir dir("audio-maker-adts");
        const kel::testsupport::TempFolder tmp("audio-maker-adts-tmp");
        const auto at = [&](const AdtsCase& c, const char* ending) {
            return (dir.path() / (std::to_string(c.rate) + "-" + std::to_string(c.channels) + ending))
                .string();
        };
        std::vector<std::string> encode{"ffmpeg", "-nostdin", "-v", "error",
                                        "-f",     "lavfi",    "-i", "sine=frequency=440:duration=1.7"};
        std::vector<std::string> decode{"ffmpeg", "-nostdin", "-v", "error"};
        for (const AdtsCase& c : kAdtsCases) {
            // ffmpeg applies options to the next file named, so the rate and channels of a case
            // must stand before its output.
            encode.insert(encode.end(), {"-map", "0:a", "-c:a", "aac", "-ar", std::to_string(c.rate), "-ac",
                                         std::to_string(c.channels), "-f", "adts", at(c, ".aac")});
            decode.insert(decode.end(), {"-i", at(c, ".aac")});
        }
        // A second loop, because ffmpeg wants its inputs named before its outputs. Number k in the
        // map option is the place of the input, so both loops must go through the cases in the
        // same order.
        for (std::size_t k = 0; k < std::size(kAdtsCases); ++k)
            decode.insert(decode.end(),
                          {"-map", std::to_string(k) + ":a", "-f", "s16le", at(kAdtsCases[k], ".raw")});
        run(encode);
        run(decode);
        for (const AdtsCase& c : kAdtsCases) {
            FfmpegAdts& entry = s_made[{c.rate, c.channels}];
            entry.stream = readBytes(at(c, ".aac"));
            entry.decoded = readBytes(at(c, ".raw"));
            const std::string probe =
                run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "a:0", "-show_entries",
                     "stream=nb_read_frames", "-of", "csv=p=0", at(c, ".aac")});
            // stoi throws on text without a leading number, and an exception here would take down
            // the whole suite instead of the one case. It ignores the line end behind the digits.
            if (!probe.empty() && std::isdigit(static_cast<unsigned char>(probe[0])) != 0)
                entry.frames = std::stoi(probe);
        }
    }
    static void TearDownTestSuite() { s_made.clear(); }

    // Looking up a case that was not made adds an empty entry instead of failing, which is why the
    // tests first check that the stream is not empty.
    static const FfmpegAdts& fromFfmpeg(const AdtsCase& c) { return s_made[{c.rate, c.channels}]; }

private:
    static inline std::map<std::pair<int, int>, FfmpegAdts> s_made;
};

TEST_P(AdtsFromFfmpeg, EveryFrameIsTakenAndCutIntoHalfSecondPackets) {
    const auto [rate, channels] = GetParam();
    const FfmpegAdts& made = fromFfmpeg(GetParam());
    ASSERT_FALSE(made.stream.empty());
    const int frames = made.frames;
    ASSERT_GT(frames, 0);

    const auto ids = insert(made.stream, settings(5, 30, 2));
    ASSERT_EQ(ids.size(), 1u);
    const KelDataAudio& audio = audioOf(ids[0]);
    EXPECT_EQ(audio.rate, rate);

    kel::model::KelFile kel;
    // The start of 250 ms is not zero, so a time that forgets to add it is found out.
    KelResourceMakerAudio::makeAacPackets(audio.encoded, kel, 250, 1);
    const auto packets = packetsOf(kel);
    ASSERT_FALSE(packets.empty());
    // Every packet but the last is as full as half a second allows.
    const double frameMs = 1024.0 * 1000.0 / rate;
    // Rounded down to whole frames: at 8000 Hz a frame lasts 128 ms and three fit, at 44100 Hz it
    // lasts 23.2 ms and 21 fit.
    const int perPacket = static_cast<int>(500.0 / frameMs);
    int seen = 0;
    Bytes joined;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        kel::model::KelBytes data;
        packets[k]->getAudioData(data);
        joined.insert(joined.end(), data.begin(), data.end());
        const int inPacket = adtsFrameCount(data);
        if (k + 1 < packets.size()) {
            EXPECT_EQ(inPacket, perPacket) << k;
        }
        // Whole milliseconds from whole samples, without rounding errors of our own.
        const std::int64_t frameSamplesMs = 1024 * 1000;
        // Counted from the frames of the packets before and rounded down once: at 44100 Hz the
        // second packet follows 21 frames, or 487.6 ms, and so starts at 737. Multiplying before
        // dividing keeps the fraction until the end.
        EXPECT_EQ(packets[k]->getTime(), static_cast<std::uint32_t>(250 + seen * frameSamplesMs / rate)) << k;
        // The duration is rounded up where the start is rounded down, so those 21 frames are given
        // as 488 ms and the sound is not cut short. The limit of 500 still holds, as rounding up a
        // value of at most 500 cannot pass it.
        EXPECT_EQ(packets[k]->getPlayDuration(),
                  static_cast<std::uint32_t>((inPacket * frameSamplesMs + rate - 1) / rate))
            << k;
        EXPECT_LE(packets[k]->getPlayDuration(), 500u);
        EXPECT_EQ(packets[k]->getSamplingRate(), rate);
        EXPECT_EQ(packets[k]->getWaveId(), 1);
        EXPECT_EQ(packets[k]->isChained(), k > 0);
        // Added after the checks, because the time of a packet depends on the frames before it.
        seen += inPacket;
    }
    EXPECT_EQ(seen, frames);
    // The packets are cut between frames, and nothing is added or dropped: put together they are
    // the stored stream again.
    EXPECT_EQ(joined, audio.encoded);
    // The stream reader sums fractional frame durations: it may land one below the whole value.
    EXPECT_NEAR(audio.getDurationMs(), static_cast<double>(std::int64_t{frames} * 1024 * 1000 / rate), 1.0);
}

// The resource decodes through the common audio library to ffmpeg's decode of the same stream:
// every sample of a mono stream, and the mean of both channels of a stereo one within one step.
TEST_P(AdtsFromFfmpeg, DecodesBackToTheSamplesFfmpegDecodes) {
    const auto [rate, channels] = GetParam();
    const FfmpegAdts& made = fromFfmpeg(GetParam());
    ASSERT_FALSE(made.stream.empty());
    const Samples interleaved = samplesOf(made.decoded);
    Samples reference(interleaved.size() / static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < reference.size(); ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) sum += interleaved[i * static_cast<std::size_t>(channels) + c];
        // Integer division drops the fraction towards zero: 5 and -8 give -1, where rounding down
        // would give -2. That is the one step allowed below for stereo, while mono is divided by 1
        // and must match exactly.
        reference[i] = static_cast<std::int16_t>(sum / channels);
    }

    const auto ids = insert(made.stream, settings(5, 30, 2));
    ASSERT_EQ(ids.size(), 1u);
    // A copy, so that decoding leaves the resource in the pool as it was inserted.
    KelDataAudio audio = audioOf(ids[0]);
    audio.decodeToPcm();
    EXPECT_TRUE(audio.hasPcm);
    EXPECT_EQ(audio.rate, rate);
    // Must stop the test on a difference, as the loop below indexes both with one counter.
    ASSERT_EQ(audio.pcm.size(), reference.size());
    int worst = 0;
    for (std::size_t i = 0; i < reference.size(); ++i)
        worst = std::max(worst, std::abs(audio.pcm[i] - reference[i]));
    EXPECT_LE(worst, channels == 1 ? 0 : 1);

    // A resource of a workspace that stored no rate takes the stream's.
    KelDataAudio old = audioOf(ids[0]);
    // 0 stands for a rate that was not stored; decoding has to fill it in from the stream's header
    // and give the same samples.
    old.rate = 0;
    old.decodeToPcm();
    EXPECT_EQ(old.rate, rate);
    EXPECT_EQ(old.pcm, audio.pcm);
}

// The common audio library's decode: stereo at the stream's own rate, whatever the stream has; a
// failure says nothing and leaves the samples as they were.
TEST_F(AudioMaker, CommonAudioLibraryGivesStereoAtTheStreamsRateAndFailsSilently) {
    const auto file = path("mono.aac");
    run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.9", "-c:a",
         "aac", "-ar", "16000", "-ac", "1", "-f", "adts", file.string()});
    // No rate or channel option is given, so ffmpeg's reference keeps the 16000 Hz and the one
    // channel of the stream.
    run({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "s16le", path("ref.raw").string()});
    const Samples reference = samplesOf(readBytes(path("ref.raw")));
    Samples stereo;
    // The result holds pairs of left and right, which makes it twice as long as the mono
    // reference.
    decodeWithCommonAudioLibrary(stereo, readBytes(file));
    // The one channel in both, at 16000 Hz.
    ASSERT_EQ(stereo.size(), 2 * reference.size());
    int worst = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        ASSERT_EQ(stereo[2 * i], stereo[2 * i + 1]) << i;
        worst = std::max(worst, std::abs(stereo[2 * i] - reference[i]));
    }
    EXPECT_LE(worst, 1);

    // No data, data too short for a header, and 0xFF throughout, which looks like a sync word at
    // each byte but gives a frame length of 8191, more than the 4000 bytes there are.
    for (const Bytes& bad : {Bytes{}, Bytes{1, 2, 3}, Bytes(4000, 0xFF)}) {
        // Not empty at the start, so a decoder that clears or extends the output before it fails
        // is noticed.
        Samples untouched{7, 8, 9};
        decodeWithCommonAudioLibrary(untouched, bad);
        EXPECT_EQ(untouched, (Samples{7, 8, 9})) << bad.size();
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, AdtsFromFfmpeg, testing::ValuesIn(kAdtsCases),
                         [](const auto& info) {
                             // Test names may hold just letters, digits and underscores and must
                             // differ within the suite, so the channel count is spelled out:
                             // 48000mono and 48000stereo.
                             return std::to_string(info.param.rate) +
                                    (info.param.channels == 1 ? "mono" : "stereo");
                         });

TEST_F(AudioMaker, Mp4And3gpTracksRemuxToTheFramesFfmpegCopies) {
    for (const auto& [name, format, rate, channels] :
         {std::tuple{"x.m4a", "ipod", 44100, 2}, std::tuple{"x.3gp", "3gp", 16000, 1},
          std::tuple{"y.m4a", "mp4", 8000, 1}}) {
        const auto file = path(name);
        run({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=300:duration=2.3",
             "-c:a", "aac", "-ar", std::to_string(rate), "-ac", std::to_string(channels), "-f", format,
             file.string()});
        // copy.aac is written in each round, so -y is needed; without it ffmpeg, which cannot ask
        // here, would give up on the existing file. The containers have names of their own and do
        // without.
        run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file.string(), "-c", "copy", "-f", "adts",
             path("copy.aac").string()});
        const Bytes container = readBytes(file);
        ASSERT_TRUE(KelResourceMakerAudio::isAacContainer(container)) << name;
        Bytes converted;
        ASSERT_TRUE(KelResourceMakerAudio::convertAacContainer(container, converted)) << name;
        // Equal to the last byte, headers included, so the remuxed headers must carry the same
        // fields as ffmpeg's.
        EXPECT_EQ(converted, readBytes(path("copy.aac"))) << name;

        // The insertion takes the container itself and converts it on the way, so the resource
        // holds ADTS and not the file that was given.
        const auto ids = insert(container, settings(5, 30, 2));
        ASSERT_EQ(ids.size(), 1u) << name;
        EXPECT_EQ(audioOf(ids[0]).encoded, converted) << name;
        // AAC has to be alone in the pool; with the entry left in, the next round would get a
        // notice and no id.
        m_pool.clear();
    }
    // A damaged container is refused, and the converter's reason goes to the log beside 10171.
    Bytes adif{'A', 'D', 'I', 'F', 0, 0, 0, 0};
    EXPECT_TRUE(KelResourceMakerAudio::isAacContainer(adif));
    Bytes out;
    EXPECT_FALSE(KelResourceMakerAudio::convertAacContainer(adif, out));
    // Leaves the log with what the insertion below writes, so that exactly one line can be asked
    // for. The person sees the general kNoContent, and the log has the reason.
    m_reporter.logs.clear();
    EXPECT_EQ(errorIdOf([&] { insert(adif, settings(5, 30, 2)); }), msg::kNoContent);
    ASSERT_EQ(m_reporter.logs.size(), 1u);
    EXPECT_EQ(m_reporter.logs[0].first, msg::kAacConversionFailed);
    EXPECT_NE(m_reporter.logs[0].second.find("The ADIF file cannot be converted: the header is cut short"),
              std::string::npos)
        << m_reporter.logs[0].second;
}

// An ADIF stream (ISO/IEC 14496-3 1.A.2) around the raw data blocks of an ADTS stream without CRC:
// its header with one program config element for one front element.
Bytes adifAround(const Bytes& adts) {
    std::vector<bool> bits;
    // Appends the low bits of the value with the highest first, as MPEG bit streams are written:
    // put(1, 4) gives 0001.
    const auto put = [&](std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
    };
    // Profile, frequency index and channels are read from the first frame and taken to hold for
    // the whole stream. The channel field crosses a byte border: bytes 0x50 and 0x80 give profile
    // 1, index 4 and channels 0 << 2 | 2 = 2.
    const int profile = adts[2] >> 6;
    const int frequency = (adts[2] >> 2) & 0x0F;
    const int channels = (adts[2] & 1) << 2 | adts[3] >> 6;
    for (const char c : std::string("ADIF")) put(static_cast<std::uint8_t>(c), 8);
    put(0, 1);   // no copyright id
    put(0, 2);   // original_copy, home
    // With a variable rate the header leaves out the buffer fullness that a constant rate would
    // require in front of the program config element.
    put(1, 1);   // variable rate
    put(0, 23);  // bitrate
    // The field holds the number of elements less one, so 0 means one.
    put(0, 4);   // one program config element
    put(0, 4);   // its tag
    put(profile, 2);
    put(frequency, 4);
    put(1, 4);  // one front element
    // 17 zero bits are the counts of side, back, low-frequency, data and coupling elements, in
    // that order. Their widths have to be right though they are zero, or what follows would be
    // read from the wrong place.
    put(0, 4 + 4 + 2 + 3 + 4);
    put(0, 3);  // no mixdowns
    // 1 makes the front element a channel pair and 0 a single channel; the four bits after it are
    // its tag.
    put(channels == 2 ? 1 : 0, 1);
    put(0, 4);
    while (bits.size() % 8 != 0) bits.push_back(false);
    // The comment length begins on a byte border, which is why the bits are filled up just before
    // it. After it the header is a whole number of bytes, as the packing loop below requires.
    put(0, 8);  // no comment
    Bytes out;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t byte = 0;
        for (std::size_t b = 0; b < 8; ++b) byte = static_cast<std::uint8_t>(byte << 1 | bits[i + b]);
        out.push_back(byte);
    }
    // Drops the seven header bytes of each frame and keeps its payload. A header with CRC has
    // nine, so its two extra bytes would end up in the sound data; the frames must also be
    // complete and at least seven bytes long, as nothing here checks that.
    for (std::size_t at = 0; at + 7 <= adts.size();) {
        const std::size_t length =
            static_cast<std::size_t>((adts[at + 3] & 3) << 11 | adts[at + 4] << 3 | adts[at + 5] >> 5);
        out.insert(out.end(), adts.begin() + static_cast<std::ptrdiff_t>(at + 7),
                   adts.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return out;
}

// The raw data blocks of an ADTS stream without CRC, frame by frame.
std::vector<Bytes> rawBlocksOf(const Bytes& adts) {
    // Lets two streams be compared by payload alone, since their headers may differ in fields that
    // do not concern the sound. It has the same needs as adifAround: whole frames without CRC.
    std::vector<Bytes> blocks;
    for (std::size_t at = 0; at + 7 <= adts.size();) {
        const std::size_t length =
            static_cast<std::size_t>((adts[at + 3] & 3) << 11 | adts[at + 4] << 3 | adts[at + 5] >> 5);
        blocks.emplace_back(adts.begin() + static_cast<std::ptrdiff_t>(at + 7),
                            adts.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return blocks;
}

// ADIF made from ffmpeg's frames converts back into those frames, and is inserted as AAC.
TEST_F(AudioMaker, AdifStreamsConvertIntoTheirFrames) {
    for (const auto& [rate, channels] : {std::pair{44100, 2}, std::pair{16000, 1}, std::pair{8000, 2}}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
        const auto file = path("tone.aac");
        // The file name is the same in each round, hence -y.
        run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=300:duration=1.3", "-c:a", "aac", "-ar", std::to_string(rate), "-ac",
             std::to_string(channels), "-f", "adts", file.string()});
        const Bytes adts = readBytes(file);
        // Comes before the look at byte 1, whose lowest bit is 1 when the frame has no CRC. Both
        // helpers depend on that, so the test stops here if it is not so.
        ASSERT_GE(adts.size(), 7u);
        ASSERT_EQ(adts[1] & 1, 1) << "ffmpeg wrote a CRC";
        const Bytes adif = adifAround(adts);
        ASSERT_TRUE(KelResourceMakerAudio::isAacContainer(adif));
        Bytes converted;
        ASSERT_TRUE(KelResourceMakerAudio::convertAacContainer(adif, converted));
        EXPECT_EQ(rawBlocksOf(converted), rawBlocksOf(adts));
        // Same stream parameters in every header: profile, frequency and channels.
        EXPECT_EQ(converted[2], adts[2]);
        // The top two bits of byte 3 are the rest of the channel field. The other bits belong to
        // flags and the frame length and are left out.
        EXPECT_EQ(converted[3] & 0xC0, adts[3] & 0xC0);

        const auto ids = insert(adif, settings(5, 30, 2));
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(audioOf(ids[0]).encoded, converted);
        EXPECT_EQ(audioOf(ids[0]).rate, rate);
        // Makes room for the next round, as AAC is not inserted beside another resource.
        m_pool.clear();
    }
}

}  // namespace
}  // namespace kel::forge::audio_maker_test

namespace kel::forge::audio_maker_test {
namespace {

// Inputs that once broke the insertion, each refused with its message id.
TEST_F(AudioMaker, MalformedFilesFailWithTheirMessageId) {
    struct Case {
        const char* file;
        int waveFormat;
        std::uint32_t id;
    };
    // The same file is tried with speech and with ADPCM as the target. kAudioConvert and not
    // kAudioImport is expected: the file can be read, and the refusal comes when its sound is to
    // be converted.
    for (const Case& c : {Case{"wav-rate-16785216.wav", 0, msg::kAudioConvert},
                          Case{"wav-rate-16785216.wav", 1, msg::kAudioConvert}}) {
        const Bytes bytes = readBytes(std::filesystem::path(KEL_SOURCE_DIR) /
                                      "kelforge/model/tests/audio/malformed" / c.file);
        // A missing or empty file would otherwise show up as a wrong message id and point to the
        // wrong cause.
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(errorIdOf([&] { insert(bytes, settings(5, 30, c.waveFormat)); }), c.id) << c.file;
    }
}

}  // namespace
}  // namespace kel::forge::audio_maker_test
