// Our ADPCM and 13K speech exports read by tools nobody here wrote: sox and ffprobe take the
// ADPCM WAV files and sox decodes them sample for sample as we do; ffmpeg's IS-733 decoder
// takes our speech packets in the public form of the speech file.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "AudioTools.h"
#include "kelforge/KelAudioConversion.h"
#include "kelforge/KelDataAudio.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/TempEnv.h"

namespace kel::forge::audio_interop_test {
namespace {

using namespace audiotest;

constexpr const char* kSentence =
    "The quick brown fox jumps over the lazy dog, and seven silver spoons sing softly at dawn.";

// Correlation of the RMS of 160-sample frames of two signals.
double envelopeCorrelation(const Samples& a, const Samples& b) {
    std::vector<double> x, y;
    for (std::size_t f = 0; f + 160 <= std::min(a.size(), b.size()); f += 160) {
        double ea = 0, eb = 0;
        for (std::size_t i = f; i < f + 160; ++i) {
            ea += double(a[i]) * a[i];
            eb += double(b[i]) * b[i];
        }
        x.push_back(std::sqrt(ea / 160));
        y.push_back(std::sqrt(eb / 160));
    }
    const double n = static_cast<double>(x.size());
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < x.size(); ++i) mx += x[i] / n, my += y[i] / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

class AudioInterop : public testing::Test {
protected:
    std::filesystem::path path(const std::string& name) const { return m_dir.path() / name; }

    // espeak-ng speech as 16-bit mono PCM at rate, through our reader and converter.
    Samples speech(int rate) {
        run({"espeak-ng", "-w", path("speech.wav").string(), kSentence});
        Bytes pcm, converted;
        std::int32_t sourceRate = 0, channels = 0, bits = 0;
        readRiffAudioAsPcm(pcm, readBytes(path("speech.wav")), sourceRate, channels, bits);
        convertPcmFormat(converted, pcm, rate, 1, 16, sourceRate, channels, bits, true);
        return samplesOf(converted);
    }

    void writePcmWave(const std::filesystem::path& to, const Samples& samples, int rate) {
        Bytes raw(samples.size() * 2);
        std::memcpy(raw.data(), samples.data(), raw.size());
        writeBytes(path("pcm.raw"), raw);
        run({"sox", "-V1", "-t", "raw", "-r", std::to_string(rate), "-e", "signed-integer", "-b", "16", "-c",
             "1", "-L", path("pcm.raw").string(), to.string()});
    }

    Samples soxDecode(const std::filesystem::path& from) {
        run({"sox", "-V1", "-D", from.string(), "-t", "raw", "-e", "signed-integer", "-b", "16", "-L",
             path("decoded.raw").string()});
        return samplesOf(readBytes(path("decoded.raw")));
    }

    kel::testsupport::ScratchDir m_dir{"audio-interop"};
    kel::testsupport::TempFolder m_tmp{"audio-interop-tmp"};
};

TEST_F(AudioInterop, AdpcmWavFilesPassSoxAndFfprobeAndDecodeToOurSamples) {
    for (const int rate : {8000, 16000, 32000}) {
        KelDataAudio audio;
        audio.pcm = speech(rate);
        audio.rate = rate;
        audio.blockAlign = adpcmBlockAlignForRate(rate);
        audio.encodeAdpcm();
        Bytes file;
        KelDataAudio::makeAdpcmWavFile(file, audio.encoded, audio.rate, audio.blockAlign);
        writeBytes(path("ours.wav"), file);

        const std::string soxi = run({"soxi", path("ours.wav").string()});
        EXPECT_NE(soxi.find("IMA ADPCM"), std::string::npos) << soxi;
        EXPECT_NE(soxi.find("Sample Rate    : " + std::to_string(rate)), std::string::npos) << soxi;
        const std::string probe = run({"ffprobe", "-v", "error", "-show_entries",
                                       "stream=codec_name,sample_rate,channels,block_align", "-of", "compact",
                                       path("ours.wav").string()});
        EXPECT_NE(probe.find("codec_name=adpcm_ima_wav|sample_rate=" + std::to_string(rate) + "|channels=1"),
                  std::string::npos)
            << probe;

        audio.decodeToPcm();
        EXPECT_EQ(soxDecode(path("ours.wav")), audio.pcm) << rate;
    }
}

TEST_F(AudioInterop, AdpcmQualityIsWithinOneDecibelOfSox) {
    for (const int rate : {8000, 16000}) {
        const Samples source = speech(rate);
        KelDataAudio audio;
        audio.pcm = source;
        audio.rate = rate;
        audio.blockAlign = 256;
        audio.encodeAdpcm();
        audio.decodeToPcm();
        const double ours = snrDb(source, audio.pcm);

        writePcmWave(path("source.wav"), source, rate);
        run({"sox", "-V1", "-D", path("source.wav").string(), "-e", "ima-adpcm", path("sox.wav").string()});
        const double sox = snrDb(source, soxDecode(path("sox.wav")));
        EXPECT_GT(ours, sox - 1.0) << rate << " Hz: ours " << ours << " dB, sox " << sox << " dB";
        std::printf("ADPCM at %d Hz: %.2f dB SNR, sox %.2f dB\n", rate, ours, sox);
    }
}

TEST_F(AudioInterop, SpeechFilesInThePublicFormDecodeInFfmpeg) {
    KelDataAudio audio;
    const Samples source = speech(8000);
    audio.pcm = source;
    audio.encodeDwa();
    const std::size_t packets = audio.encoded.size() / 35;
    // The public form type differs from ours only in the four bytes at offset 8.
    const char publicForm[4] = {0x51, 0x4C, 0x43, 0x4D};
    Bytes file;
    KelDataAudio::makeDwaFile(file, audio.encoded, publicForm);
    writeBytes(path("speech.bin"), file);

    const std::string probe =
        run({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=codec_name,nb_read_packets",
             "-of", "compact", path("speech.bin").string()});
    EXPECT_NE(probe.find("nb_read_packets=" + std::to_string(packets)), std::string::npos) << probe;

    run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path("speech.bin").string(), "-f", "s16le", "-ac",
         "1", "-ar", "8000", path("ffmpeg.raw").string()});
    const Samples theirs = samplesOf(readBytes(path("ffmpeg.raw")));
    audio.decodeToPcm();
    EXPECT_EQ(theirs.size(), audio.pcm.size());
    const double decoders = segmentalSnrDb(audio.pcm, theirs);
    const double codec = segmentalSnrDb(source, audio.pcm);
    std::printf("13K: ffmpeg against our decoder %.1f dB segmental SNR; speech through our coder %.1f dB\n",
                decoders, codec);
    // ffmpeg conceals and post-filters a little differently: the bound the 13K decoder's own
    // tests measured against it.
    EXPECT_GE(decoders, 7.5);
    // A CELP coder keeps the spectrum, not the waveform: its waveform SNR says little (it is
    // stated above), but the loudness of every 20 ms must follow the speech.
    const double envelope = envelopeCorrelation(source, audio.pcm);
    std::printf("13K: frame loudness of coded speech against the source: correlation %.3f\n", envelope);
    EXPECT_GT(envelope, 0.9);
}

}  // namespace
}  // namespace kel::forge::audio_interop_test
