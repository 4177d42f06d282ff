// G.711, Dwa files in the public RIFF speech layout and WAV files against sox, ffmpeg and ffprobe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "RunTool.h"
#include "SpeechFile.h"
#include "dwaformat/CodecObject.h"
#include "dwaformat/DwaFile.h"
#include "dwaformat/FileRiffStream.h"
#include "dwaformat/MemoryRiffStream.h"
#include "dwaformat/RiffStream.h"

namespace fs = std::filesystem;
using namespace kel::dwaformat;

namespace {

// Skips the test when one of the four programs is missing and gives each test a directory of its
// own, named after the test, so that names used in more than one test, such as sox.raw, do not
// collide.
class OutsideTools : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, and gtest then does not run the test body, so m_dir
        // stays unset only where nobody uses it.
        for (const char* tool : {"sox", "soxi", "ffmpeg", "ffprobe"}) {
            if (!haveTool(tool)) GTEST_SKIP() << tool << " missing; run scripts/setup";
        }
        m_dir = fs::path(KEL_BINARY_DIR) / "test-output" / "dwaformat" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir);
    }

    // A failing tool is reported with its error text but does not end the test. Each call
    // overwrites out.txt and err.txt, so the output is handed back as a string.
    std::string run(const std::vector<std::string>& argv) {
        const int status = runTool(argv, m_dir / "out.txt", m_dir / "err.txt");
        EXPECT_EQ(status, 0) << argv[0] << ": " << readText(m_dir / "err.txt");
        return readText(m_dir / "out.txt");
    }

    template <class T>
    std::vector<T> readRaw(const fs::path& path) {
        // Only whole elements are returned: 5 bytes read as int16_t give 2 values and the last
        // byte is dropped. Samples are taken in the byte order of the host.
        const std::string bytes = readText(path);
        std::vector<T> values(bytes.size() / sizeof(T));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
        return values;
    }

    // Writes the elements' memory as it stands, with no header. The stream closes on return, so
    // the file is complete before a tool opens it.
    template <class T>
    void writeRaw(const fs::path& path, const std::vector<T>& values) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * sizeof(T)));
    }

    fs::path m_dir;
};

// Releases the codec when the scope ends, also when an ASSERT leaves the test early. The pointer
// must not be null, since the destructor does not check it.
struct Released {
    IFrameCodec* codec;
    ~Released() { codec->release(); }
};

TEST_F(OutsideTools, MuLawDecodesAsSoxAndFfmpegDo) {
    IFrameCodec* mu = createCodec<IFrameCodec>(kCodecMuLaw);
    Released hold{mu};
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
    writeRaw(m_dir / "codes.ul", codes);
    // The -D switch turns sox's dither off; added noise would spoil an exact comparison of
    // samples.
    run({"sox",
         "-D",
         "-t",
         "raw",
         "-r",
         "8000",
         "-e",
         "mu-law",
         "-b",
         "8",
         "-c",
         "1",
         (m_dir / "codes.ul").string(),
         "-t",
         "raw",
         "-e",
         "signed-integer",
         "-b",
         "16",
         (m_dir / "sox.raw").string()});
    // With -nostdin ffmpeg does not wait for the terminal, and -y lets it overwrite the output
    // that an earlier run left in the same directory.
    run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "mulaw", "-ar", "8000", "-ac", "1", "-i",
         (m_dir / "codes.ul").string(), "-f", "s16le", (m_dir / "ffmpeg.raw").string()});
    std::vector<int16_t> ours(256);
    size_t processed = 0;
    // The flag false selects decoding: 256 one-byte codes become 256 samples of two bytes, hence
    // room for 512 bytes. The call returns the number of samples.
    ASSERT_EQ(mu->convert(ours.data(), 512, codes.data(), 256, 256, false, &processed), 256);
    EXPECT_EQ(readRaw<int16_t>(m_dir / "sox.raw"), ours);
    EXPECT_EQ(readRaw<int16_t>(m_dir / "ffmpeg.raw"), ours);
}

// sox rounds each sample to 14 bits, (x + 2) >> 2, before it codes; ours truncates with bias 132. The
// codes agree except where that rounding crosses a decision level, and there they are neighbours.
TEST_F(OutsideTools, MuLawEncodesAsSoxUpToItsRounding) {
    IFrameCodec* mu = createCodec<IFrameCodec>(kCodecMuLaw);
    Released hold{mu};
    std::vector<int16_t> all(65536);
    // Index i stands for sample i - 32768, so the table runs through the whole 16-bit range from
    // -32768 to 32767.
    for (int i = 0; i < 65536; ++i) all[i] = static_cast<int16_t>(i - 32768);
    writeRaw(m_dir / "all.raw", all);
    run({"sox",
         "-D",
         "-t",
         "raw",
         "-r",
         "8000",
         "-e",
         "signed-integer",
         "-b",
         "16",
         "-c",
         "1",
         (m_dir / "all.raw").string(),
         "-t",
         "raw",
         "-e",
         "mu-law",
         "-b",
         "8",
         (m_dir / "sox.ul").string()});
    const std::vector<uint8_t> theirs = readRaw<uint8_t>(m_dir / "sox.ul");
    // Fatal, because the loop below indexes theirs up to 65535.
    ASSERT_EQ(theirs.size(), 65536u);
    std::vector<uint8_t> ours(65536);
    size_t processed = 0;
    // The flag true selects encoding; the input size is in bytes, two for each sample, while the
    // count and the result are in samples.
    ASSERT_EQ(mu->convert(ours.data(), ours.size(), all.data(), all.size() * 2, 65536, true, &processed),
              65536);

    std::vector<int16_t> levels(256);
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
    mu->convert(levels.data(), 512, codes.data(), 256, 256, false, &processed);
    // The distinct output levels in rising order. Both zero codes of mu-law decode to 0, so
    // removing duplicates gives them one shared place.
    std::vector<int16_t> sorted(levels);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Turns a code into the place of its level among the distinct ones. Code values themselves do
    // not rise with the sample, so neighbours can only be told by this rank.
    auto rank = [&](uint8_t code) {
        return std::lower_bound(sorted.begin(), sorted.end(), levels[code]) - sorted.begin();
    };

    int differing = 0;
    for (int i = 0; i < 65536; ++i) {
        if (theirs[i] == ours[i]) continue;
        ++differing;
        const int x = all[i];
        // Where the 14-bit rounding moves the sample across a level, the codes are neighbours; sox
        // codes -1 and -2 as positive zero.
        const int rounded = std::clamp(((x + 2) >> 2) * 4, -32768, 32767);
        int16_t roundedSample = static_cast<int16_t>(rounded);
        uint8_t viaRounding = 0;
        // Coding the rounded sample with our own codec must give sox's code, which shows that the
        // rounding alone explains the difference.
        mu->convert(&viaRounding, 1, &roundedSample, 2, 1, true, &processed);
        const bool zero = (x == -1 || x == -2) && levels[theirs[i]] == 0;
        EXPECT_TRUE(viaRounding == theirs[i] || zero) << x;
        // For the zero case both codes must decode to 0, so their ranks are equal; elsewhere the
        // ranks must be exactly one apart.
        EXPECT_EQ(std::abs(rank(theirs[i]) - rank(ours[i])), zero ? 0 : 1) << x;
    }
    std::printf("sox and ours differ on %d of 65536 inputs\n", differing);
    // Bounds how often the codes may differ, at about 3 percent of the inputs, since the loop
    // alone would accept a neighbour everywhere.
    EXPECT_LT(differing, 2000);
}

// A vowel-like test signal: harmonics of 140 Hz under a slow envelope.
std::vector<int16_t> voiceLike(int frames) {
    // A frame is 160 samples, 20 ms at 8000 Hz.
    std::vector<int16_t> pcm(frames * 160);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const double t = i / 8000.0;
        double v = 0;
        // Harmonics reach 2800 Hz, below the 4000 Hz limit of this rate. Amplitudes fall as 1/h,
        // with those at 700 and 840 Hz tripled.
        for (int h = 1; h <= 20; ++h) v += std::sin(2 * M_PI * 140 * h * t) / h * (h == 5 || h == 6 ? 3 : 1);
        // The amplitudes sum to about 4.33 and the envelope runs from 0.2 to 1, so the peak stays
        // below 13000 and the cast cannot overflow.
        pcm[i] = static_cast<int16_t>(3000 * v * (0.6 + 0.4 * std::sin(2 * M_PI * 1.5 * t)));
    }
    return pcm;
}

// Encodes the same speech in four modes, writes each as a file, checks it with ffprobe, reads it
// back packet by packet and finally lets ffmpeg decode all of them.
TEST_F(OutsideTools, DwaFilesInThePublicLayoutReadInFfmpeg) {
    const std::vector<int16_t> pcm = voiceLike(150);
    // ffmpeg decodes every mode's file in one run after the loop, an input and an output each.
    std::vector<std::string> decode{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    std::vector<std::string> outputs;
    // Serves as the number in the file names and as ffmpeg's input index in -map, so it must
    // advance in step with the -i arguments.
    int modes = 0;
    for (const GUID& mode : {kModeVariable, kModeHalfMax, kModeFixedFull, kModeFixedHalf}) {
        const std::string name = std::to_string(modes++);
        IFrameCodec* codec = createCodec<IFrameCodec>(kCodecVocxVexlon);
        Released hold{codec};
        ASSERT_TRUE(codec->setMode(mode, 0));
        // Room for 150 packets of 35 bytes, the largest packet size; bytes then tells how much of
        // it was filled.
        std::vector<uint8_t> packets(150 * 35);
        size_t bytes = 0;
        ASSERT_EQ(codec->convert(packets.data(), packets.size(), pcm.data(), pcm.size() * 2, 150 * 160, true,
                                 &bytes),
                  150);
        const fs::path file = m_dir / ("speech" + name + ".dwa");
        {
            // The inner block ends the stream's life before ffprobe and the second open look at
            // the file.
            auto stream = FileRiffStream::open(file, true);
            // The form type differs from the default one, so readDwaFile below has to be given the
            // same string.
            writeDwaHeader(*stream, kCodecVocxVexlon, 2, mode, kPublicFormType.c_str());
            stream->seek(kDwaHeaderBytes);
            stream->write(packets.data(), static_cast<uint32_t>(bytes));
            // Comes after the packets, because the packet count and the byte count are known only
            // now; the count is read back as vratPackets.
            finishDwaFile(*stream, 150, static_cast<uint32_t>(bytes));
        }
        const std::string probe =
            run({"ffprobe", "-v", "error", "-count_packets", "-show_entries",
                 "stream=codec_name,nb_read_packets", "-of", "default=nw=1", file.string()});
        EXPECT_NE(probe.find("codec_name=" + kOutsideCodecName), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_packets=150"), std::string::npos) << probe;
        // Inputs are collected apart from outputs, as ffmpeg wants every -i before the first
        // output's options.
        decode.insert(decode.end(), {"-i", file.string()});
        outputs.insert(outputs.end(), {"-map", name + ":a", "-f", "s16le", "-ac", "1", "-ar", "8000",
                                       (m_dir / ("decoded" + name + ".raw")).string()});

        auto stream = FileRiffStream::open(file, false);
        const DwaFileInfo info = readDwaFile(*stream, kPublicFormType.c_str());
        ASSERT_EQ(info.packets.size(), 150u);
        // Joining the packets at their reported positions must give the written bytes again, so a
        // gap, an overlap or a wrong length would show.
        std::vector<uint8_t> back;
        for (const DwaPacket& p : info.packets) {
            std::vector<uint8_t> one(p.length);
            stream->seek(p.position);
            stream->read(one.data(), p.length);
            back.insert(back.end(), one.begin(), one.end());
        }
        EXPECT_EQ(back, std::vector<uint8_t>(packets.begin(), packets.begin() + bytes));
        EXPECT_EQ(info.vratPackets, 150u);
    }
    decode.insert(decode.end(), outputs.begin(), outputs.end());
    run(decode);
    // Only the length is compared, 24000 samples for each mode, not the decoded values.
    for (int k = 0; k < modes; ++k)
        EXPECT_EQ(readRaw<int16_t>(m_dir / ("decoded" + std::to_string(k) + ".raw")).size(), 150u * 160) << k;
}

// soxi's and ffprobe's view of a WAV file: rate, channels, bits, samples.
TEST_F(OutsideTools, WaveFilesReadInSoxAndFfprobe) {
    struct Case {
        int bits;
        uint32_t samples;  // 8-bit: an odd byte count
    };
    // ffmpeg reads every file in one run after the loops, an input and an output each.
    std::vector<std::string> decode{"ffmpeg", "-nostdin", "-v", "error", "-y"};
    std::vector<std::string> outputs;
    std::vector<std::vector<uint8_t>> expected;
    for (const Case c : {Case{16, 800}, Case{8, 801}}) {
        const uint16_t blockAlign = static_cast<uint16_t>(c.bits / 8);
        // A plain 16-byte PCM format record: tag 1, one channel, rate, bytes per second, block
        // size and bits, each copied to its own offset.
        std::vector<uint8_t> format(16, 0);
        const uint16_t fields[] = {1, 1};
        std::memcpy(&format[0], &fields[0], 2);
        std::memcpy(&format[2], &fields[1], 2);
        const uint32_t rate = 8000, byteRate = 8000 * blockAlign;
        std::memcpy(&format[4], &rate, 4);
        std::memcpy(&format[8], &byteRate, 4);
        std::memcpy(&format[12], &blockAlign, 2);
        const uint16_t bits = static_cast<uint16_t>(c.bits);
        std::memcpy(&format[14], &bits, 2);
        std::vector<uint8_t> data(c.samples * blockAlign);
        // The factor 37 is odd, so the bytes run through all 256 values before they repeat, and a
        // shifted or lost byte is noticed.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);

        MemoryRiffStream stream;
        // Returns where the sample data starts; the same position is needed again to finish the
        // file.
        const uint32_t at = writeWaveHeader(stream, format);
        stream.seek(at);
        stream.write(data.data(), static_cast<uint32_t>(data.size()));
        finishWaveFile(stream, at, static_cast<uint32_t>(data.size()));

        // As written, after a longer 'fmt ' (with a zero extension size), and with a chunk inserted
        // before 'data'.
        std::vector<std::vector<uint8_t>> files{stream.bytes()};
        // Both edits are made on this one stream, so the third file has the longer 'fmt ' as well
        // as the extra chunk.
        MemoryRiffStream edited(stream.bytes());
        readRiffHeader(edited);
        std::vector<uint8_t> longer(format);
        longer.resize(18, 0);
        setRiffChunk(edited, "fmt ", nullptr, longer.data(), 18, 12, 0);
        files.push_back(edited.bytes());
        const std::vector<uint8_t> note{'n', 'o', 't', 'e', 's'};
        // Five bytes are an odd length, so the new chunk takes 8 + 5 + 1 = 14 bytes with its pad.
        setRiffChunk(edited, "note", "fmt ", note.data(), 5, 12, 0);
        files.push_back(edited.bytes());

        for (size_t f = 0; f < files.size(); ++f) {
            // The count of finished files runs on over both cases, from 0 to 5, and so matches
            // ffmpeg's input index as well as the place in expected.
            const std::string name = std::to_string(expected.size());
            const fs::path wav = m_dir / ("file" + name + ".wav");
            writeRaw(wav, files[f]);
            EXPECT_EQ(run({"soxi", "-s", wav.string()}), std::to_string(c.samples) + "\n") << f;
            EXPECT_EQ(run({"soxi", "-b", wav.string()}), std::to_string(c.bits) + "\n") << f;
            run({"sox", "-D", wav.string(), "-t", "raw", (m_dir / "sox.raw").string()});
            // With 801 bytes of 8-bit data this also shows that the pad byte is not taken for a
            // sample.
            EXPECT_EQ(readRaw<uint8_t>(m_dir / "sox.raw"), data) << f;
            const std::string probe =
                run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                     "-of", "default=nw=1", wav.string()});
            EXPECT_NE(probe.find(c.bits == 16 ? "codec_name=pcm_s16le" : "codec_name=pcm_u8"),
                      std::string::npos)
                << probe;
            EXPECT_NE(probe.find("sample_rate=8000"), std::string::npos);
            decode.insert(decode.end(), {"-i", wav.string()});
            // The raw output format is the file's own sample format, so the bytes can be compared
            // directly with those written.
            outputs.insert(outputs.end(), {"-map", name + ":a", "-f", c.bits == 16 ? "s16le" : "u8",
                                           (m_dir / ("ffmpeg" + name + ".raw")).string()});
            expected.push_back(data);
        }
    }
    decode.insert(decode.end(), outputs.begin(), outputs.end());
    run(decode);
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(readRaw<uint8_t>(m_dir / ("ffmpeg" + std::to_string(k) + ".raw")), expected[k]) << k;
}

}  // namespace
