// The audio data object: encoders, durations, export images, the preview file and decoding.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AudioTools.h"
#include "kelforge/KelAdpcmDecoder.h"
#include "kelforge/KelDataAudio.h"
#include "kelforge/KelVocx13kDecoder.h"
#include "kelforge/ModelError.h"
#include "kelforge/ModelReporter.h"
#include "kelmodel/KelEventWaveCtrl.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"
#include "kelmodel/KelHeaderWave.h"

namespace kel::forge::audio_data_test {
namespace {

using namespace audiotest;

// Reads size bytes as a little-endian number, starting from the highest so that each step shifts
// the earlier ones up. The bytes DE 00 00 00 give 222. Sizes up to 4 fit the result, and the
// caller must keep at + size within the data, since the index is not checked.
std::uint32_t le(const Bytes& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// Takes exactly four characters, so no zero byte has to follow the tag.
std::string tag(const Bytes& bytes, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(bytes.data() + at), 4);
}

// The wave is computed from i / rate and starts at phase 0, so the same tone made at two rates
// describes the same sound. The resampling test uses this for its reference.
Samples tone(std::size_t count, int rate, double hz = 440.0, double amplitude = 8000.0) {
    Samples samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] =
            static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
    return samples;
}

// Sets no more than the samples and the two parameters that ADPCM encoding needs; encoded stays
// empty until a test fills it or encodes.
KelDataAudio adpcmAudio(Samples pcm, int rate, int blockAlign) {
    KelDataAudio audio;
    audio.pcm = std::move(pcm);
    audio.rate = rate;
    audio.blockAlign = blockAlign;
    return audio;
}

// Keeps the ids of notices so that tests can count them, and answers yes to any question.
struct RecordingReporter : ModelReporter {
    bool ask(std::uint32_t, const std::string&) override { return true; }
    void notify(std::uint32_t id, const std::string&) override { notices.push_back(id); }
    void log(std::uint32_t, const std::string&) override {}
    std::vector<std::uint32_t> notices;
};

TEST(AudioData, SpeechEncodingPadsToWholeFramesOfFullRatePackets) {
    KelDataAudio audio;
    audio.pcm = tone(161, 8000);
    audio.encodeDwa();
    EXPECT_EQ(audio.format, KelDataAudio::kFormatSpeech);
    // 161 samples are one more than a frame of 160, so silence or not, a second frame is filled up
    // to 320. Two frames make two packets of 35 bytes, and the checks at 0 and 35 look at the
    // first byte of each.
    EXPECT_EQ(audio.pcm.size(), 320u);
    ASSERT_EQ(audio.encoded.size(), 70u);
    EXPECT_EQ(audio.encoded[0], 4);
    EXPECT_EQ(audio.encoded[35], 4);
}

TEST(AudioData, AdpcmEncodingPadsTheLastBlockInsteadOfDroppingIt) {
    struct Case {
        std::size_t samples;
        std::size_t pcmAfter;
        std::size_t bytes;
    };
    // A block of 256 bytes has a header of 4 with one sample in it and two samples in each other
    // byte: 1 + 252 * 2 = 505. The samples are first made even in number, so 505 become 506 and
    // need a second block, while 504 fit in one. No samples give no block.
    for (const Case c : {Case{1001, 1002, 512}, Case{1010, 1010, 512}, Case{505, 506, 512},
                         Case{504, 504, 256}, Case{1, 2, 256}, Case{0, 0, 0}}) {
        KelDataAudio audio = adpcmAudio(tone(c.samples, 8000), 8000, 256);
        audio.encodeAdpcm();
        EXPECT_EQ(audio.pcm.size(), c.pcmAfter) << c.samples;
        EXPECT_EQ(audio.encoded.size(), c.bytes) << c.samples;
        EXPECT_EQ(audio.format, KelDataAudio::kFormatAdpcm);
    }
    // The padded block decodes to the input, not to silence.
    KelDataAudio audio = adpcmAudio(tone(1001, 8000), 8000, 256);
    // The copy is taken before encoding, since encoding pads pcm and decoding replaces it.
    const Samples input = audio.pcm;
    audio.encodeAdpcm();
    audio.decodeToPcm();
    ASSERT_EQ(audio.pcm.size(), 1010u);
    // Sample 505 opens the second block, the padded one, and 1001 is where the real input ends.
    // The nine padded samples up to 1010 are left out.
    EXPECT_GT(snrDb(Samples(input.begin() + 505, input.end()),
                    Samples(audio.pcm.begin() + 505, audio.pcm.begin() + 1001)),
              20.0);
}

TEST(AudioData, AdpcmBlocksTooSmallForAHeaderAreRefusedWithoutChangingTheAudio) {
    // An ADPCM block starts with a header of four bytes, so 3 is the largest size that has no room
    // for it.
    for (const int block : {0, 3, -256}) {
        KelDataAudio audio = adpcmAudio(tone(100, 8000), 8000, block);
        // Earlier contents are put in so that the checks can tell an untouched object from one
        // that was cleared before the error.
        audio.encoded = {1, 2, 3};
        audio.format = KelDataAudio::kFormatSpeech;
        EXPECT_EQ(errorIdOf([&] { audio.encodeAdpcm(); }), msg::kAdpcmParameters) << block;
        EXPECT_EQ(audio.encoded, (Bytes{1, 2, 3}));
        EXPECT_EQ(audio.format, KelDataAudio::kFormatSpeech);
    }
}

TEST(AudioData, DurationFollowsTheFormat) {
    struct Case {
        std::int32_t format;
        std::size_t bytes;
        std::int32_t rate;
        std::int32_t blockAlign;
        std::int32_t ms;
    };
    // Format 5 counts 20 ms for 35 bytes and rounds down: 34 * 20 / 35 gives 19. Format 6 counts
    // samples by whole blocks: 2 * 505 at 8000 Hz are 126 ms, and one block of 512 bytes with 1017
    // samples at 32000 Hz is 31. A rate or block size that cannot be divided by gives 0 without an
    // error, as do formats 7 and 3.
    for (const Case c :
         {Case{5, 35, 0, 0, 20}, Case{5, 875, 0, 0, 500}, Case{5, 34, 0, 0, 19}, Case{6, 512, 8000, 256, 126},
          Case{6, 512, 32000, 512, 31}, Case{6, 512, 0, 256, 0}, Case{6, 512, 8000, 0, 0},
          Case{6, 512, 8000, 3, 0}, Case{7, 100, 0, 0, 0}, Case{3, 1000, 8000, 256, 0}}) {
        KelDataAudio audio;
        audio.format = c.format;
        audio.encoded.assign(c.bytes, 0x55);
        audio.rate = c.rate;
        audio.blockAlign = c.blockAlign;
        EXPECT_EQ(audio.getDurationMs(), c.ms)
            << c.format << " " << c.bytes << " " << c.rate << " " << c.blockAlign;
    }
}

TEST(AudioData, DwaFileImageHasTheHeaderAroundWholePackets) {
    Bytes out;
    const Bytes packet(35, 4);
    KelDataAudio::makeDwaFile(out, packet);
    // The parts before the sound take 194 bytes: 12 for the RIFF header, 8 + 150 for fmt, 8 + 8
    // for vrat and 8 for the data header. With 35 bytes of sound and one pad byte that makes 230.
    ASSERT_EQ(out.size(), 230u);
    EXPECT_EQ(tag(out, 0), "RIFF");
    // The RIFF size leaves out its own first eight bytes but counts the pad byte: 230 - 8. The
    // data size further down stays at 35, without the pad.
    EXPECT_EQ(le(out, 4, 4), 222u);
    EXPECT_EQ(tag(out, 8), "DWAV");
    EXPECT_EQ(tag(out, 12), "fmt ");
    EXPECT_EQ(le(out, 16, 4), 150u);
    EXPECT_EQ(out[20], 1);
    EXPECT_EQ(out[21], 0);
    const std::uint8_t guid[16] = {0x41, 0x6D, 0x7F, 0x5E, 0x15, 0xB1, 0xD0, 0x11,
                                   0xBA, 0x91, 0x00, 0x80, 0x5F, 0xB4, 0xB9, 0x7E};
    EXPECT_EQ(std::memcmp(out.data() + 22, guid, 16), 0);
    EXPECT_EQ(le(out, 38, 2), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 40)), "Vocx 13K");
    EXPECT_EQ(le(out, 120, 2), 14400u);
    EXPECT_EQ(le(out, 122, 2), 35u);
    EXPECT_EQ(le(out, 124, 2), 160u);
    EXPECT_EQ(le(out, 126, 2), 8000u);
    EXPECT_EQ(le(out, 128, 2), 16u);
    EXPECT_EQ(le(out, 130, 4), 4u);
    EXPECT_EQ(Bytes(out.begin() + 134, out.begin() + 150),
              (Bytes{3, 1, 7, 2, 16, 3, 34, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tag(out, 170), "vrat");
    EXPECT_EQ(le(out, 174, 4), 8u);
    EXPECT_EQ(le(out, 178, 4), 0u);
    EXPECT_EQ(le(out, 182, 4), 1u);
    EXPECT_EQ(tag(out, 186), "data");
    EXPECT_EQ(le(out, 190, 4), 35u);
    EXPECT_EQ(Bytes(out.begin() + 194, out.begin() + 229), packet);
    EXPECT_EQ(out[229], 0);

    // 71 bytes are two packets and one byte over. All of them are written, 194 + 71 and a pad byte
    // giving 266, but the count in vrat is 71 / 35 = 2.
    KelDataAudio::makeDwaFile(out, Bytes(71, 4));
    EXPECT_EQ(out.size(), 266u);
    EXPECT_EQ(le(out, 4, 4), 258u);
    EXPECT_EQ(le(out, 182, 4), 2u);
}

TEST(AudioData, AdpcmWavImageCountsWholeBlocks) {
    Bytes out;
    KelDataAudio::makeAdpcmWavFile(out, Bytes(512, 0x77), 8000, 256);
    ASSERT_EQ(out.size(), 572u);
    EXPECT_EQ(tag(out, 0), "RIFF");
    EXPECT_EQ(le(out, 4, 4), 564u);
    EXPECT_EQ(tag(out, 8), "WAVE");
    EXPECT_EQ(le(out, 16, 4), 20u);
    EXPECT_EQ(le(out, 20, 2), 0x11u);
    EXPECT_EQ(le(out, 22, 2), 1u);
    EXPECT_EQ(le(out, 24, 4), 8000u);
    // Average bytes per second: 8000 * 256 / 505, rounded down.
    EXPECT_EQ(le(out, 28, 4), 4055u);
    EXPECT_EQ(le(out, 32, 2), 256u);
    EXPECT_EQ(le(out, 34, 2), 4u);
    EXPECT_EQ(le(out, 36, 2), 2u);
    EXPECT_EQ(le(out, 38, 2), 505u);
    EXPECT_EQ(tag(out, 40), "fact");
    // The fact chunk holds the number of samples, two blocks of 505.
    EXPECT_EQ(le(out, 48, 4), 1010u);
    EXPECT_EQ(tag(out, 52), "data");
    EXPECT_EQ(le(out, 56, 4), 512u);
    // A partial block is exported but not counted; odd sizes get no pad byte.
    KelDataAudio::makeAdpcmWavFile(out, Bytes(301, 0x77), 16000, 256);
    // The header takes 60 bytes, so 60 + 301 is the full size. The 45 bytes after the first block
    // are in the file, but the sample count stays at one block's 505.
    EXPECT_EQ(out.size(), 361u);
    EXPECT_EQ(le(out, 48, 4), 505u);
    EXPECT_EQ(errorIdOf([&] { KelDataAudio::makeAdpcmWavFile(out, Bytes(10), 0, 256); }),
              msg::kAdpcmParameters);
}

TEST(AudioData, ResampleChangesRateAndBlockSizeOrNothing) {
    KelDataAudio audio = adpcmAudio(tone(8000, 8000), 8000, 256);
    RecordingReporter reporter;
    audio.resample(32000, false, &reporter);
    // Four times the rate gives about four times the samples; the filter may make the length
    // differ by a sample or two.
    EXPECT_NEAR(static_cast<double>(audio.pcm.size()), 32000.0, 2.0);
    EXPECT_EQ(audio.rate, 32000);
    // The block size follows the new rate: 512 at 32000, and 256 at 16000 and 11025 below.
    EXPECT_EQ(audio.blockAlign, 512);
    EXPECT_EQ(reporter.notices, std::vector<std::uint32_t>{msg::kResampleWarning});
    // The tone survives: compare with the same tone made at the new rate, past the filter's start.
    const Samples reference = tone(32000, 32000);
    EXPECT_GT(snrDb(Samples(reference.begin() + 1000, reference.end() - 1000),
                    Samples(audio.pcm.begin() + 1000, audio.pcm.end() - 1000)),
              40.0);

    audio.resample(16000, true, &reporter);
    // With true as the second argument the notice is left out, so the reporter still holds the
    // single one from before.
    EXPECT_EQ(audio.blockAlign, 256);
    EXPECT_EQ(reporter.notices.size(), 1u);
    const Samples before = audio.pcm;
    // Asking for the rate the audio already has must leave the samples exactly as they are, not
    // send them through the filter again.
    audio.resample(16000, false, &reporter);
    EXPECT_EQ(audio.pcm, before);
    audio.resample(11025, true);
    EXPECT_EQ(audio.blockAlign, 256);

    KelDataAudio aac = adpcmAudio(tone(100, 8000), 8000, 256);
    aac.format = KelDataAudio::kFormatAac;
    // AAC audio is passed over without an error: samples and rate both stay.
    aac.resample(32000, true);
    EXPECT_EQ(aac.pcm.size(), 100u);
    EXPECT_EQ(aac.rate, 8000);

    KelDataAudio unset = adpcmAudio(tone(100, 8000), 0, 0);
    // A source rate of 0 cannot be converted from. The error comes before anything is changed,
    // which the two checks after it confirm.
    EXPECT_EQ(errorIdOf([&] { unset.resample(8000, true); }), msg::kAudioConvert);
    EXPECT_EQ(unset.pcm.size(), 100u);
    EXPECT_EQ(unset.rate, 0);
}

TEST(AudioData, DecodingSetsPcmOnlyWhenSamplesCameOut) {
    struct Case {
        std::int32_t format;
        std::size_t bytes;
        std::int32_t blockAlign;
        std::size_t samples;
    };
    // Incomplete ends are dropped. 36 bytes hold one speech packet of 160 samples, and 1000 bytes
    // hold three blocks of 256, so 3 * 505 = 1515. Less than one packet or block gives no samples.
    for (const Case c : {Case{5, 36, 0, 160}, Case{5, 34, 0, 0}, Case{5, 70, 0, 320},
                         Case{6, 1000, 256, 1515}, Case{6, 255, 256, 0}, Case{6, 512, 512, 1017}}) {
        KelDataAudio audio;
        audio.format = c.format;
        audio.rate = 8000;
        audio.blockAlign = c.blockAlign;
        // The value 4 is also the first byte of the encoder's speech packets, so each 35 bytes of
        // this filling start like one of them.
        audio.encoded.assign(c.bytes, 4);
        audio.pcm = tone(50, 8000);
        // Set beforehand, so the cases without samples show that decoding takes the flag back and
        // empties the old pcm.
        audio.hasPcm = true;
        audio.decodeToPcm();
        EXPECT_EQ(audio.pcm.size(), c.samples) << c.format << " " << c.bytes;
        EXPECT_EQ(audio.hasPcm, c.samples > 0) << c.format << " " << c.bytes;
        EXPECT_EQ(audio.rate, 8000);
    }
    // What cannot be decoded raises and leaves the old samples alone.
    for (const auto& [format, rate, block, id] :
         {std::tuple{7, 8000, 0, msg::kAudioNotDecodable}, std::tuple{3, 8000, 0, msg::kAudioNotDecodable},
          std::tuple{6, 0, 256, msg::kAdpcmParameters}, std::tuple{6, 8000, 2, msg::kAdpcmParameters}}) {
        KelDataAudio audio;
        audio.format = format;
        audio.rate = rate;
        audio.blockAlign = block;
        audio.encoded.assign(600, 4);
        audio.pcm = tone(50, 8000);
        EXPECT_EQ(errorIdOf([&] { audio.decodeToPcm(); }), id) << format;
        EXPECT_EQ(audio.pcm.size(), 50u);
        EXPECT_FALSE(audio.hasPcm);
    }
}

TEST(AudioData, SpeechDecoderTakesWholePacketsAndAlwaysSaysEightKilohertz) {
    for (const auto& [bytes, samples] :
         {std::pair{0u, 0u}, std::pair{34u, 0u}, std::pair{36u, 160u}, std::pair{105u, 480u}}) {
        KelDataAudio source;
        source.pcm = tone(480, 8000);
        source.encodeDwa();
        Samples out{1, 2, 3};
        std::int32_t rate = 0;
        // Three packets are all the source has, so the copy stops at 105 bytes at most and resize
        // then sets the exact length wanted.
        Bytes packets(source.encoded.begin(), source.encoded.begin() + std::min<std::size_t>(bytes, 105));
        packets.resize(bytes, 0);
        KelVocx13kDecoder::decode(out, rate, packets);
        EXPECT_EQ(out.size(), samples);
        // The rate started at 0, so the decoder sets it even when no packet was complete.
        EXPECT_EQ(rate, 8000);
    }
}

TEST(AudioData, AppendEncodedJoinsPacketData) {
    KelDataAudio audio;
    audio.appendEncoded(Bytes{1, 2});
    audio.appendEncoded(Bytes{});
    audio.appendEncoded(Bytes{3});
    EXPECT_EQ(audio.encoded, (Bytes{1, 2, 3}));
}

TEST(AudioData, PreviewFileHoldsTheControlsAndPacketsUnderTheRightWaveHeader) {
    struct Case {
        std::int32_t format;
        std::size_t bytes;
        int waveFormat;
        std::size_t packets;
        int waveId;
    };
    // 1751 bytes are 50 speech packets of 35 and one byte, and the second case ends in a remainder
    // of 300, so both show that a tail that is not a whole packet or block is still carried.
    for (const Case c : {Case{5, 1751, 0, 3, 0}, Case{6, 1792 * 2 + 300, 1, 3, 0}}) {
        Bytes out;
        Bytes encoded(c.bytes, 4);
        KelDataAudio::makePreviewKel(c.format, encoded, out, 40, 20, 8000, 256);
        ASSERT_FALSE(out.empty());
        kel::model::KelFile file;
        file.parse(out);
        EXPECT_EQ(file.contentClass, 2);
        EXPECT_TRUE(file.context.versionIs(5, 30));
        bool sawWave = false;
        for (const auto& subchunk : file.subchunks)
            if (const auto* wave = dynamic_cast<const kel::model::KelHeaderWave*>(subchunk.get())) {
                EXPECT_EQ(wave->getFormat(), c.waveFormat);
                // Without this flag a file with no wave header would pass, since the check inside
                // the loop would never run.
                sawWave = true;
            }
        EXPECT_TRUE(sawWave);
        std::vector<int> controls;
        Bytes joined;
        std::size_t packets = 0;
        for (const auto& event : file.tracks.at(0)) {
            if (const auto* control = dynamic_cast<const kel::model::KelEventWaveCtrl*>(event.get()))
                controls.push_back(control->getCtrlType() * 100 + control->getValue());
            if (const auto* packet = dynamic_cast<const kel::model::KelEventWavePkt*>(event.get())) {
                EXPECT_EQ(packet->getFormat(), c.format);
                EXPECT_EQ(packet->getWaveId(), c.waveId);
                // The first packet stands alone and each later one is marked as its continuation.
                EXPECT_EQ(packet->isChained(), packets > 0);
                kel::model::KelBytes data;
                packet->getAudioData(data);
                joined.insert(joined.end(), data.begin(), data.end());
                ++packets;
            }
        }
        EXPECT_EQ(controls, (std::vector<int>{140, 220}));
        EXPECT_EQ(packets, c.packets);
        // Joining the packets in track order must give back the input, so splitting may neither
        // lose nor repeat a byte.
        EXPECT_EQ(joined, encoded);
    }
    // A format that has no preview raises nothing; the output is emptied, and the byte put in
    // beforehand shows that it was not merely left alone.
    Bytes out{1};
    KelDataAudio::makePreviewKel(3, Bytes(10), out, 50, 32, 8000, 256);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace kel::forge::audio_data_test
