// WAV files of every coding sox writes, read as PCM and converted, against sox's own decoding
// and rate conversion.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "AudioTools.h"
#include "kelforge/KelAudioConversion.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"

namespace kel::forge::audio_conversion_test {
namespace {

using namespace audiotest;

struct SoxWave {
    const char* name;
    std::vector<std::string> encoding;  // sox output options
    int rate;
    int channels;
    int bits;  // what the reader reports
};

// The bits column shows the reader's rule: integer PCM keeps its width of 8, 16, 24 or 32, while
// floating point and the compressed codings come out as 16 bits.
const SoxWave kWaves[] = {
    {"u8", {"-e", "unsigned-integer", "-b", "8"}, 11025, 1, 8},
    {"s16", {"-e", "signed-integer", "-b", "16"}, 44100, 1, 16},
    {"s16stereo", {"-e", "signed-integer", "-b", "16"}, 44100, 2, 16},
    {"s24", {"-e", "signed-integer", "-b", "24"}, 48000, 2, 24},
    {"s32", {"-e", "signed-integer", "-b", "32"}, 22050, 1, 32},
    {"float", {"-e", "floating-point", "-b", "32"}, 32000, 2, 16},
    {"double", {"-e", "floating-point", "-b", "64"}, 16000, 1, 16},
    {"mulaw", {"-e", "mu-law"}, 8000, 1, 16},
    {"alaw", {"-e", "a-law"}, 12000, 2, 16},
    {"ima", {"-e", "ima-adpcm"}, 16000, 1, 16},
    {"ms", {"-e", "ms-adpcm"}, 24000, 2, 16},
    {"gsm", {"-e", "gsm-full-rate"}, 8000, 1, 16},
};

class SoxWaveTest : public testing::TestWithParam<SoxWave> {
protected:
    // Has sox write the parameter's wave from no input at all. The options after -n apply to the
    // output file, so the coding has to stand before the file name and the effects after it.
    std::filesystem::path make() {
        const SoxWave& wave = GetParam();
        const auto path = m_dir.path() / "in.wav";
        std::vector<std::string> argv{
            "sox", "-V1", "-n", "-r", std::to_string(wave.rate), "-c", std::to_string(wave.channels)};
        argv.insert(argv.end(), wave.encoding.begin(), wave.encoding.end());
        // A sweep over the band and a steady tone, loud enough to clip a little in float files.
        for (const char* arg : {"", "synth", "1.3", "sine", "100-3500", "sine", "660", "vol", "0.9"})
            argv.push_back(arg);
        // The empty string that opens the list above holds the place of the output path. It is the
        // first of nine arguments, hence size() - 9; adding or removing an effect argument means
        // changing the 9.
        argv[argv.size() - 9] = path.string();
        run(argv);
        return path;
    }

    // Gives sox's own result as headerless 16-bit little-endian samples. -D turns dithering off,
    // since added noise would make a comparison sample by sample impossible. Each call overwrites
    // ref.raw, which is harmless because the samples are read before returning.
    Samples soxDecode(const std::filesystem::path& in, std::vector<std::string> effects) {
        const auto out = m_dir.path() / "ref.raw";
        std::vector<std::string> argv{"sox", "-V1", "-D", in.string(), "-t", "raw", "-e", "signed-integer",
                                      "-b",  "16",  "-L"};
        argv.insert(argv.end(), effects.begin(), effects.end());
        // The output path belongs between the format options and the effects. With 11 arguments
        // and 4 for effects, 15 - 4 puts it at index 11; without effects it lands at the end.
        argv.insert(argv.begin() + static_cast<std::ptrdiff_t>(argv.size() - effects.size()), out.string());
        run(argv);
        return samplesOf(readBytes(out));
    }

    kel::testsupport::ScratchDir m_dir{"audio-sox"};
    kel::testsupport::TempFolder m_tmp{"audio-sox-tmp"};
};

TEST_P(SoxWaveTest, ReadsTheSamplesSoxDecodes) {
    const SoxWave& wave = GetParam();
    const auto path = make();
    Bytes pcm;
    std::int32_t rate = 0, channels = 0, bits = 0;
    readRiffAudioAsPcm(pcm, readBytes(path), rate, channels, bits);
    EXPECT_EQ(rate, wave.rate);
    EXPECT_EQ(channels, wave.channels);
    EXPECT_EQ(bits, wave.bits);
    Bytes sixteen;
    // Rate and channels stay as they are and just the sample size changes, so what is compared is
    // the reader's decoding plus the rounding to 16 bits. The new format comes before the source
    // format in the arguments.
    convertPcmFormat(sixteen, pcm, rate, channels, 16, rate, channels, bits, true);
    const Samples ours = samplesOf(sixteen);
    const Samples reference = soxDecode(path, {});
    // The loop indexes both vectors by one counter, so unequal sizes have to stop the test here.
    ASSERT_EQ(ours.size(), reference.size());
    std::size_t differing = 0;
    // Counting the differences gives one failure with a number instead of one for each sample.
    for (std::size_t i = 0; i < ours.size(); ++i) differing += ours[i] != reference[i];
    // The message is evaluated only when the check fails. Some sample differed then, so element 0
    // exists in both.
    EXPECT_EQ(differing, 0u) << "first samples: " << ours[0] << " " << reference[0];
}

TEST_P(SoxWaveTest, ConvertsToMonoSixteenBitsLikeSoxRate) {
    const auto path = make();
    Bytes pcm;
    std::int32_t rate = 0, channels = 0, bits = 0;
    readRiffAudioAsPcm(pcm, readBytes(path), rate, channels, bits);
    // Some waves already have one of these rates, mulaw with 8000 for example, so keeping the rate
    // is covered along with raising and lowering it.
    for (const int target : {8000, 16000, 32000}) {
        Bytes converted;
        convertPcmFormat(converted, pcm, target, 1, 16, rate, channels, bits, true);
        const Samples ours = samplesOf(converted);
        // sox mixes down to mono before it changes the rate; the effects run in the order given.
        const Samples reference = soxDecode(path, {"channels", "1", "rate", std::to_string(target)});
        EXPECT_EQ(ours.size(), reference.size()) << target;
        // Two rate filters need not agree to the last bit, so the length must match exactly but
        // the samples just to 70 dB.
        EXPECT_GE(snrDb(reference, ours), 70.0) << target;
    }
}

// The one-pass read and convert against reading the whole file and converting it after.
TEST_P(SoxWaveTest, OnePassGivesTheBytesOfReadingThenConverting) {
    const SoxWave& wave = GetParam();
    const Bytes file = readBytes(make());
    Bytes pcm;
    std::int32_t rate = 0, channels = 0, bits = 0;
    readRiffAudioAsPcm(pcm, file, rate, channels, bits);
    struct Target {
        int rate, channels, bits;
    };
    // The targets cover a change of rate with mixing, mixing alone, the wave's own format with
    // nothing to convert, and 8-bit stereo, which turns mono waves into two channels.
    for (const Target t :
         {Target{8000, 1, 16}, Target{16000, 1, 16}, Target{32000, 1, 16}, Target{wave.rate, 1, 16},
          Target{wave.rate, wave.channels, wave.bits}, Target{22050, 2, 8}}) {
        Bytes expected = pcm;
        // When the target equals what the reader reported, the plain PCM is the expected result
        // and no conversion is made.
        if (t.rate != rate || t.channels != channels || t.bits != bits)
            convertPcmFormat(expected, pcm, t.rate, t.channels, t.bits, rate, channels, bits, true);
        // Starts with three bytes in it to show that the output is replaced and not appended to.
        Bytes streamed{1, 2, 3};
        readRiffAudioConverted(streamed, file, t.rate, t.channels, t.bits);
        EXPECT_EQ(streamed.size(), expected.size()) << t.rate << " " << t.channels << " " << t.bits;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers in full.
        EXPECT_TRUE(streamed == expected) << t.rate << " " << t.channels << " " << t.bits;
    }
}

// The name becomes part of the test's name, so names in kWaves must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codings, SoxWaveTest, testing::ValuesIn(kWaves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioConversion, RefusesWhatIsNoWaveFileWithTheReadersText) {
    // The inputs are no bytes at all, a hundred zeros, and a RIFF header with the WAVE tag but no
    // chunk after it.
    for (const Bytes& bytes :
         {Bytes{}, Bytes(100, 0), Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}}) {
        Bytes out;
        std::int32_t rate = 0, channels = 0, bits = 0;
        try {
            readRiffAudioAsPcm(out, bytes, rate, channels, bits);
            ADD_FAILURE() << "read " << bytes.size() << " bytes";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("failed"), std::string::npos) << error.what();
        }
    }
}

TEST(AudioConversion, OnePassReportsReadingBeforeConverting) {
    // The file is read into memory inside the lambda, while its two directory objects still exist.
    const Bytes tone = [] {
        kel::testsupport::ScratchDir dir("audio-onepass");
        const kel::testsupport::TempFolder tmp("audio-onepass-tmp");
        run({"sox", "-V1", "-n", "-r", "8000", "-c", "1", (dir.path() / "t.wav").string(), "synth", "0.2",
             "sine", "440"});
        return readBytes(dir.path() / "t.wav");
    }();
    Bytes cut = tone;
    // Even the shortest usual header of a PCM wave file takes 44 bytes, so 40 end before the first
    // sample.
    cut.resize(40);
    struct Case {
        const Bytes* file;
        int rate;
        std::uint32_t id;
    };
    // The third case is the one that fixes the order: both the file and the rate of 0 are bad, and
    // the error has to be the one for reading. With the whole file the same rate gives the error
    // for converting.
    for (const Case c : {Case{&tone, 0, msg::kAudioConvert}, Case{&tone, 1000000, msg::kAudioConvert},
                         Case{&cut, 0, msg::kAudioImport}, Case{&cut, 16000, msg::kAudioImport}}) {
        Bytes out{7};
        EXPECT_EQ(errorIdOf([&] { readRiffAudioConverted(out, *c.file, c.rate, 1, 16); }), c.id)
            << c.file->size() << " " << c.rate;
        // The byte put in beforehand must still be there: a failure leaves the caller's output
        // alone.
        EXPECT_EQ(out, Bytes{7});
    }
}

TEST(AudioConversion, RefusesFormatsItCannotDescribe) {
    const Bytes in(400, 0);
    struct Case {
        int newRate, newChannels, newBits, rate, channels, bits;
    };
    // Each case spoils one value of an otherwise good call: a rate of 0 on either side, a channel
    // count of 0 or -2, or a sample size of 12 or 4 bits.
    for (const Case c :
         {Case{0, 1, 16, 8000, 1, 16}, Case{8000, 1, 16, 0, 1, 16}, Case{8000, 0, 16, 8000, 1, 16},
          Case{8000, 1, 12, 8000, 1, 16}, Case{8000, 1, 16, 8000, 1, 4}, Case{8000, 1, 16, 8000, -2, 16}}) {
        Bytes out;
        EXPECT_THROW(
            convertPcmFormat(out, in, c.newRate, c.newChannels, c.newBits, c.rate, c.channels, c.bits, true),
            std::runtime_error);
    }
}

TEST(AudioConversion, FloatSamplesThatAreNoNumberReadAsSilence) {
    kel::testsupport::ScratchDir dir("audio-nan");
    const kel::testsupport::TempFolder tmp("audio-nan-tmp");
    run({"sox", "-V1", "-n", "-r", "8000", "-e", "floating-point", "-b", "32",
         (dir.path() / "f.wav").string(), "synth", "0.01", "sine", "440"});
    Bytes file = readBytes(dir.path() / "f.wav");
    // The last two samples: a quiet NaN and infinity.
    const std::uint8_t nan[4] = {0x00, 0x00, 0xC0, 0x7F}, inf[4] = {0x00, 0x00, 0x80, 0x7F};
    // A mono 32-bit float sample takes four bytes and the samples are expected to end the file, so
    // its last eight bytes are samples 78 and 79.
    std::memcpy(file.data() + file.size() - 8, nan, 4);
    std::memcpy(file.data() + file.size() - 4, inf, 4);
    Bytes pcm;
    std::int32_t rate = 0, channels = 0, bits = 0;
    readRiffAudioAsPcm(pcm, file, rate, channels, bits);
    const Samples samples = samplesOf(pcm);
    // 0.01 seconds at 8000 Hz are 80 samples. The reader gives 16 bits for float files, so the PCM
    // needs no conversion before it is looked at.
    ASSERT_EQ(samples.size(), 80u);
    EXPECT_EQ(samples[78], 0);
    // Infinity is clipped to the largest sample like any other value that is too loud, whereas NaN
    // becomes 0.
    EXPECT_EQ(samples[79], 32767);
}

TEST(AudioConversion, ConvertsBetweenTheExtremeRates) {
    // One second of sound in each direction: 768000 samples shrink to 1000, and 1000 grow to
    // 768000. Two bytes per sample give the factor 2.
    const Bytes in(2 * 768000, 0x11);
    Bytes out;
    convertPcmFormat(out, in, 1000, 1, 16, 768000, 1, 16, true);
    EXPECT_EQ(out.size(), 2u * 1000);
    convertPcmFormat(out, Bytes(2000, 0x11), 768000, 1, 16, 1000, 1, 16, true);
    EXPECT_EQ(out.size(), 2u * 768000);
}

TEST(AudioConversion, SampleSizesRoundAndClipAsSoxDoes) {
    // 24-bit values around the rounding point and at the top, to 16 and 8 bits.
    const std::vector<std::int32_t> values{0x7FFFFF, 0x7FFF80,  0x7FFF7F,  0x000080,
                                           0x00007F, -0x000080, -0x000081, -0x800000};
    Bytes in;
    for (const std::int32_t v : values)
        for (int b = 0; b < 3; ++b)
            in.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * b)));
    Bytes out;
    convertPcmFormat(out, in, 8000, 1, 16, 8000, 1, 24, true);
    // Rounding adds half a step and shifts down. 0x80 + 0x80 is 0x100 and gives 1, 0x7F stays just
    // below and gives 0, -0x80 gives 0 and -0x81 gives -1. 0x7FFF80 would round up to 32768 and is
    // clipped to 32767.
    EXPECT_EQ(samplesOf(out), (Samples{32767, 32767, 32767, 1, 0, 0, -1, -32768}));
    convertPcmFormat(out, in, 8000, 1, 8, 8000, 1, 24, true);
    // Eight-bit samples are unsigned with silence at 128, so the four small values all meet there
    // and the lowest value becomes 0.
    EXPECT_EQ(out, (Bytes{255, 255, 255, 128, 128, 128, 128, 0}));
    // Mono to stereo copies, stereo to mono takes the mean.
    const Bytes stereo{0x00, 0x10, 0x00, 0x30};
    convertPcmFormat(out, stereo, 8000, 1, 16, 8000, 2, 16, true);
    // The samples are 0x1000 and 0x3000, low byte first, and their mean is 0x2000.
    EXPECT_EQ(samplesOf(out), (Samples{0x2000}));
    convertPcmFormat(out, Bytes{0x34, 0x12}, 8000, 2, 16, 8000, 1, 16, true);
    EXPECT_EQ(samplesOf(out), (Samples{0x1234, 0x1234}));
}

}  // namespace
}  // namespace kel::forge::audio_conversion_test
