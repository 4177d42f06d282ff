// Interoperability with IMA ADPCM coders nobody here wrote: sox decodes with the same shift-and-add
// step arithmetic as ours and must agree sample for sample; ffmpeg multiplies and drifts from ours
// within a block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CoderFixture.h"
#include "TestSignal.h"
#include "base/Process.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/WaveFile.h"

using namespace kel::wavepack;

namespace {

using namespace kel::testsupport;

const std::string kSox = "/usr/bin/sox";
const std::string kFfmpeg = "/usr/bin/ffmpeg";
// The coder is never told the rate; it only goes into the WAVE headers.
constexpr std::uint32_t kSampleRate = 8000;
// Not a whole number of blocks for any block size used here, so the last block is padded.
constexpr std::size_t kSignalLength = 30011;
// How much further ffmpeg's samples may move away from ours from one sample to the next, and the largest
// difference measured on the test signal (72, at 2048-byte blocks).
constexpr int kFfmpegStepDrift = 2;
constexpr int kFfmpegLargestDifference = 80;

class InteropFixture : public CoderFixture {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so a missing tool fails the test
    // instead of passing it over.
    void SetUp() override {
        CoderFixture::SetUp();
        for (const std::string& tool : {kSox, kFfmpeg}) {
            ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " missing: run scripts/setup";
        }
    }

    std::filesystem::path file(const std::string& name) const { return m_folder.path() / name; }

    // ASSERT macros return without a value, which is why this helper is void; the tool's own
    // output goes into the failure message.
    void run(const std::vector<std::string>& argv) {
        const auto tool = kel::base::Process::start(argv, kel::base::CaptureOutput::Yes);
        ASSERT_EQ(tool->wait(), 0) << argv[0] << ": " << tool->standardOutput() << tool->standardError();
    }

    std::vector<std::int16_t> decodeWithSox(const std::filesystem::path& wave) {
        const auto raw = file("sox.raw");
        // The output is bare 16-bit signed little-endian samples with no header, the same form
        // decodeWithFfmpeg asks for as s16le.
        run({kSox, "-V1", wave, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw});
        return readRawSamples(raw);
    }

    std::vector<std::int16_t> decodeWithFfmpeg(const std::filesystem::path& wave) {
        const auto raw = file("ffmpeg.raw");
        // -nostdin keeps ffmpeg from reading the test's own input, and -y lets it overwrite
        // without asking.
        run({kFfmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", wave, "-f", "s16le",
             raw});
        return readRawSamples(raw);
    }

    // Our blocks for the test signal, wrapped in a WAVE file.
    std::filesystem::path encodeWithOurs(std::size_t blockAlign) {
        const std::vector<std::int16_t> input = makeTestSignal(kSignalLength);
        std::size_t consumed = 0;
        std::vector<std::uint8_t> blocks(
            coder().encode(nullptr, 0, input.data(), input.size(), blockAlign, consumed));
        // The encode call finishes before resize acts, so it writes into the full-sized buffer,
        // which is then cut down to the bytes written.
        blocks.resize(
            coder().encode(blocks.data(), blocks.size(), input.data(), input.size(), blockAlign, consumed));
        EXPECT_EQ(consumed, input.size());
        const auto path = file("ours.wav");
        EXPECT_TRUE(writeWaveFile(path, imaWave(std::move(blocks), static_cast<std::uint16_t>(blockAlign),
                                                kSampleRate, static_cast<std::uint32_t>(input.size()))));
        return path;
    }

    // Takes the block size from the file, after checking that the format is one the coder handles:
    // one channel, and as many samples per block as it derives from the block size. The checks are
    // EXPECTs because ASSERT cannot be used in a function that returns a value.
    std::vector<std::int16_t> decodeWithOurs(const WaveFile& wave) {
        EXPECT_EQ(wave.formatTag, kWaveFormatImaAdpcm);
        EXPECT_EQ(wave.channels, 1);
        EXPECT_EQ(wave.samplesPerBlock, 2 * wave.blockAlign - 7);
        std::size_t consumed = 0;
        std::vector<std::int16_t> samples(
            coder().decode(nullptr, 0, wave.data.data(), wave.data.size(), wave.blockAlign, consumed));
        samples.resize(coder().decode(samples.data(), samples.size(), wave.data.data(), wave.data.size(),
                                      wave.blockAlign, consumed));
        // Holds only when the data is a whole number of blocks, as a trailing partial block would
        // be left unconsumed.
        EXPECT_EQ(consumed, wave.data.size());
        return samples;
    }

private:
    ScratchDir m_folder{"wavepack"};
};

class OurBlocksTest : public InteropFixture, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(OurBlocksTest, DecodeInSoxToOurSamplesExactly) {
    const auto wave = encodeWithOurs(GetParam());
    // Our samples are decoded from the file read back, not from the blocks in memory, so both
    // decoders start from the same bytes.
    const std::optional<WaveFile> written = readWaveFile(wave);
    ASSERT_TRUE(written.has_value());
    const auto ours = decodeWithOurs(*written);
    // The samples compared are whole blocks, so sox has to agree on the padding of the last block
    // too.
    ASSERT_EQ(ours.size() % (2 * GetParam() - 7), 0u);
    EXPECT_EQ(decodeWithSox(wave), ours);
}

// ffmpeg rounds each step's difference once where the shift-and-add form rounds every term, so its
// samples drift from ours by up to 2 more per sample within a block (less where clamping pulls both
// to a limit) and restart equal at every block.
TEST_P(OurBlocksTest, DecodeInFfmpegCloseToOurSamples) {
    const std::size_t perBlock = 2 * GetParam() - 7;
    const auto wave = encodeWithOurs(GetParam());
    const std::optional<WaveFile> written = readWaveFile(wave);
    ASSERT_TRUE(written.has_value());
    const auto ours = decodeWithOurs(*written);
    const auto theirs = decodeWithFfmpeg(wave);
    ASSERT_EQ(theirs.size(), ours.size());

    int largest = 0;
    int failures = 0;
    // Stops after ten failures, since one wrong sample tends to throw off the rest of its block.
    for (std::size_t i = 0; i < ours.size() && failures < 10; ++i) {
        const int difference = theirs[i] - ours[i];
        largest = std::max(largest, std::abs(difference));
        const bool blockStart = i % perBlock == 0;
        // Sample 0 is a block start, so i - 1 is never read before the beginning.
        const int previous = blockStart ? 0 : theirs[i - 1] - ours[i - 1];
        // A block's first sample comes straight from its header and must be equal. After that the
        // bound follows the previous distance: if that was 6, up to 8 is accepted, in either
        // direction.
        if ((blockStart && difference != 0) || std::abs(difference) > std::abs(previous) + kFfmpegStepDrift) {
            ADD_FAILURE() << "sample " << i << ": ffmpeg " << theirs[i] << ", ours " << ours[i];
            ++failures;
        }
    }
    // The check per sample would let a steady drift of 2 grow to 1008 over a block of 505, so the
    // total is bounded as well.
    EXPECT_LE(largest, kFfmpegLargestDifference);
}

// These sizes give from 65 to 4089 samples per block, and the longer the block, the more room
// ffmpeg's samples have to drift.
INSTANTIATE_TEST_SUITE_P(BlockAligns, OurBlocksTest, ::testing::Values(36, 256, 512, 1024, 2048));

// command is a plain function pointer, so the lambdas given for it must not capture anything; it
// returns the argument list for run.
struct ForeignEncoder {
    const char* name;
    std::vector<std::string> (*command)(const std::string& in, const std::string& out);
};

class ForeignBlocksTest : public InteropFixture, public ::testing::WithParamInterface<ForeignEncoder> {};

// Another encoder turns our test signal into IMA ADPCM, and both sox and our coder decode the
// result. This reaches code sequences that our own encoder might not produce.
TEST_P(ForeignBlocksTest, DecodeInOursAsInSox) {
    const std::vector<std::int16_t> input = makeTestSignal(kSignalLength);
    const auto pcm = file("pcm.wav");
    const auto ima = file("foreign.wav");
    ASSERT_TRUE(writeWaveFile(pcm, pcmWave(input, kSampleRate)));
    run(GetParam().command(pcm, ima));

    const std::optional<WaveFile> wave = readWaveFile(ima);
    ASSERT_TRUE(wave.has_value());
    const auto ours = decodeWithOurs(*wave);
    // The last block may be padded by the encoder, so there can be more samples than were put in,
    // but not fewer.
    ASSERT_GE(ours.size(), input.size());
    EXPECT_EQ(ours, decodeWithSox(ima));
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, ForeignBlocksTest,
    ::testing::Values(
        ForeignEncoder{"Sox",
                       [](const std::string& in, const std::string& out) {
                           // sox takes the container from the .wav ending of the output name; only
                           // the sample encoding has to be given.
                           return std::vector<std::string>{kSox, "-V1", in, "-e", "ima-adpcm", out};
                       }},
        ForeignEncoder{"Ffmpeg",
                       [](const std::string& in, const std::string& out) {
                           return std::vector<std::string>{
                               kFfmpeg, "-nostdin", "-hide_banner", "-loglevel",     "error", "-y",
                               "-i",    in,         "-c:a",         "adpcm_ima_wav", out};
                       }},
        ForeignEncoder{"FfmpegTrellis",
                       [](const std::string& in, const std::string& out) {
                           // With -trellis ffmpeg searches over sequences of codes instead of
                           // choosing each code by itself, so the same signal gives different
                           // blocks from the plain ffmpeg case.
                           return std::vector<std::string>{
                               kFfmpeg, "-nostdin", "-hide_banner",  "-loglevel", "error", "-y", "-i",
                               in,      "-c:a",     "adpcm_ima_wav", "-trellis",  "8",     out};
                       }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
