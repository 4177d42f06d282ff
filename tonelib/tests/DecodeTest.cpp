// PerformDecode against outside decoders and the graph tool: ADTS against ffmpeg, WAVs
// against sox, Dwa and Kel files against what kelgraph's own graph writes; the Kel rate
// completed from the content; the failures that give E_FAIL; no temporary file left.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SpeechFile.h"
#include "ToneTest.h"
#include "base/WaveHeader.h"
#include "com/ComObject.h"
#include "kelmodel/KelEventWaveCtrl.h"
#include "kelmodel/KelEventWavePkt.h"
#include "kelmodel/KelFile.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"
#include "testsupport/WaveFile.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::tone;
using kel::com::ComPtr;
using kel::model::KelEventWaveCtrl;
using kel::model::KelEventWavePkt;
using kel::testsupport::KelFixture;
namespace fs = std::filesystem;

// Checks decoding by making small audio files with sox, ffmpeg and the fixtures, decoding each
// through an audio object from the factory, and comparing the PCM with what an outside tool writes
// for the same file. The fixture holds the factory and pairs two helpers: one fetches kelgraph's
// reference samples, the other runs the decode under test. Later tests put a collecting sink
// behind the streamed decode and hold it to the bytes of the whole-buffer decode. Tests that look
// at the completed format block call decode directly, because decodeFile works on its own copy of
// the block.
class Decode : public ToneFixture {
protected:
    // A skip raised inside a helper returns only from that helper, so IsSkipped has to end SetUp
    // here. The ASSERT makes a missing factory fatal, which keeps the test bodies from running
    // with a null m_factory.
    void SetUp() override {
        skipWithout({"ffmpeg", "sox"});
        if (IsSkipped()) return;
        m_factory = makeFactory();
        ASSERT_TRUE(m_factory);
    }

    // Raw 16-bit samples a tool wrote.
    Bytes raw(const std::string& name) { return readBytes(at(name)); }
    // The samples kelgraph writes for the file: the stream of the named filter, or the mix.
    Bytes kelgraphWav(const fs::path& input, const std::string& stream = {}) {
        // One kelgraph run writes the mix to kelgraph.wav and the single streams into split. The
        // stream name then chooses the file: "Audio Mixer" reads split/Audio Mixer.wav, an empty
        // name reads the mix.
        fs::create_directories(at("split"));
        run({KEL_KELGRAPH, "wav", "--split", at("split").string(), input.string(),
             at("kelgraph.wav").string()});
        const auto wave = kel::testsupport::readWaveFile(stream.empty() ? at("kelgraph.wav")
                                                                        : at("split") / (stream + ".wav"));
        EXPECT_TRUE(wave);
        // An unreadable file has already been recorded as a failure and gives empty bytes here, so
        // callers assert that the reference is not empty before they compare with it.
        return wave ? wave->data : Bytes{};
    }
    // The format block comes by value, so a rate the decode fills in is lost to the caller. If no
    // audio object can be made, the failure is recorded and the result is empty.
    Bytes decodeFile(const fs::path& input, Bytes wanted, HRESULT expected = S_OK) {
        auto audio = audioOf(m_factory.get(), readBytes(input));
        EXPECT_TRUE(audio);
        Bytes pcm;
        if (audio) {
            EXPECT_EQ(decode(audio.get(), m_factory.get(), wanted, pcm), expected);
        }
        return pcm;
    }

    ComPtr<ICALFactory> m_factory;
};

// Compares only the length both have in common, so a cut-off decode can still give 0; callers
// check the sizes separately. The subtraction is done in int, so even 32767 against -32768 gives
// 65535 without overflow.
int maxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// 13K packets of the given rate byte, random bits behind it.
std::vector<Packet> speechPackets(int count, std::uint8_t rateByte, unsigned seed) {
    // A fixed seed gives mt19937 the same sequence on every platform, so a failing packet run can
    // be repeated exactly.
    std::mt19937 random(seed);
    std::vector<Packet> packets;
    for (int i = 0; i < count; ++i) {
        // Each packet has 35 bytes whatever its rate byte says: the rate byte first, then 34
        // random ones.
        Packet packet(35);
        packet[0] = rateByte;
        for (std::size_t b = 1; b < packet.size(); ++b) packet[b] = static_cast<std::uint8_t>(random());
        packets.push_back(packet);
    }
    return packets;
}

TEST_F(Decode, AdtsGivesFfmpegsSamples) {
    const std::vector<AdtsStream> rows = {
        {44100, 2, "aac_low"}, {22050, 1, "aac_low"}, {8000, 1, "aac_low"}, {48000, 2, "aac_ltp"}};
    // One ffmpeg run makes every row's stream and a second decodes them all.
    const auto named = [&](std::size_t k, const char* ending) {
        return at("x" + std::to_string(k) + ending);
    };
    makeAdtsSet(rows, 0.7);
    // This local vector hides the decode helper within the test; the decoding below goes through
    // decodeFile, which is not affected.
    std::vector<std::string> decode{"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    // All inputs come before the first output, because ffmpeg ties options to the file that
    // follows them. Each output then needs its own -map: for row 1 it is "-map 1:a -f s16le
    // x1.raw". Without it ffmpeg would choose one stream from all the inputs for every output.
    for (std::size_t k = 0; k < rows.size(); ++k)
        decode.insert(decode.end(), {"-i", named(k, ".aac").string()});
    for (std::size_t k = 0; k < rows.size(); ++k)
        decode.insert(decode.end(),
                      {"-map", std::to_string(k) + ":a", "-f", "s16le", named(k, ".raw").string()});
    run(decode);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const AdtsStream& row = rows[k];
        SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(row.channels) + " ch, " +
                     row.profile);
        // The wanted format is the stream's own rate and channel count, so no resampling or mixing
        // comes between the decoder and the comparison.
        const Bytes pcm = decodeFile(named(k, ".aac"), pcmFormat(row.rate, row.channels));
        const Bytes reference = readBytes(named(k, ".raw"));
        // The same decoder underneath: the same samples, every one.
        EXPECT_EQ(pcm.size(), reference.size());
        // A bound of 0 proves equality only together with the size check before it, since
        // maxDifference ignores a tail that one side lacks.
        EXPECT_EQ(maxDifference(samples(pcm), samples(reference)), 0);
    }
}

TEST_F(Decode, WavFilesGiveSoxsSamplesAndConvertWithinItsBound) {
    // The -D option turns off sox's dither, which would otherwise add noise to its output and
    // break the exact comparisons. The sweep lasts 0.6 s, which is 4800 samples at 8000 Hz.
    run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", at("pcm.wav").string(), "synth", "0.6",
         "sine", "300-900", "vol", "0.5"});
    // The ADPCM file is made from the PCM one, and its reference is later decoded from ima.wav
    // itself, so the loss in the encoding is the same on both sides.
    run({"sox", "-D", at("pcm.wav").string(), "-e", "ima-adpcm", at("ima.wav").string()});
    struct Row {
        const char* file;
        std::uint32_t rate;
        std::uint16_t channels;
        std::vector<std::string> soxOptions;
        int bound;
    };
    // A bound of 0 marks rows that keep the rate, where even the copy to a second channel has to
    // be exact. The rows that change the rate allow a difference of 6 per sample, because two
    // resamplers need not round alike.
    const Row rows[] = {
        {"pcm.wav", 8000, 1, {}, 0},
        {"ima.wav", 8000, 1, {}, 0},
        {"pcm.wav", 16000, 1, {"-r", "16000"}, 6},
        {"pcm.wav", 8000, 2, {"-c", "2"}, 0},
        {"ima.wav", 22050, 2, {"-r", "22050", "-c", "2"}, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " to " + std::to_string(row.rate) + " Hz");
        std::vector<std::string> argv = {"sox", "-D", at(row.file).string(), "-t", "s16"};
        // Options between the input and the output name describe the output in sox, so the row's
        // rate and channels turn into a conversion and not into a reading of the input.
        argv.insert(argv.end(), row.soxOptions.begin(), row.soxOptions.end());
        argv.push_back(at("ref.raw").string());
        run(argv);
        const auto got = samples(decodeFile(at(row.file), pcmFormat(row.rate, row.channels)));
        const auto want = samples(raw("ref.raw"));
        // Lengths are compared in frames, so that one frame of tolerance means the same for mono
        // and stereo.
        const long frames = static_cast<long>(got.size()) / row.channels;
        const long wantFrames = static_cast<long>(want.size()) / row.channels;
        if (row.bound == 0) {
            EXPECT_EQ(frames, wantFrames);
        } else {
            // A resampler may round the length either way: where sox gives 9600 frames for 0.6 s
            // at 16000 Hz, 9599 to 9601 pass.
            EXPECT_LE(std::abs(frames - wantFrames), 1);
        }
        EXPECT_LE(maxDifference(got, want), row.bound);
    }
}

TEST_F(Decode, DwaFilesGiveWhatTheirGraphWrites) {
    // Full-rate packets, and a run with blank, eighth-rate and erasure packets among them.
    std::vector<Packet> mixed = speechPackets(30, 4, 11);
    // Every fourth packet is changed. Indices 0, 12 and 24 are divisible by 3 as well and get rate
    // byte 0; 4, 8, 16, 20 and 28 get 1.
    for (std::size_t i = 0; i < mixed.size(); i += 4)
        mixed[i][0] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 1);
    // Index 9 is not a multiple of 4, so the erasure replaces a full-rate packet and leaves the
    // pattern from the loop whole.
    mixed[9][0] = 14;
    // std::pair deduces const char* for both labels although the literals differ in length, which
    // gives the two elements the one type that a braced list in a range for needs.
    for (const auto& [what, packets] :
         {std::pair{"full rate", speechPackets(40, 4, 7)}, std::pair{"mixed", mixed}}) {
        SCOPED_TRACE(what);
        writeSpeechFile(at("speech.dwa"), packets, "DWAV");
        const Bytes reference = kelgraphWav(at("speech.dwa"));
        ASSERT_FALSE(reference.empty());
        // The wanted format is the one the graph writes, 8000 Hz mono, so the bytes have to match
        // exactly with no conversion between.
        EXPECT_EQ(decodeFile(at("speech.dwa"), pcmFormat(8000, 1)), reference);
        // Other PCM goes through the converter, as the graph's own conversion would.
        EXPECT_EQ(decodeFile(at("speech.dwa"), pcmFormat(8000, 2)).size(), 2 * reference.size());
    }
}

// A preview file as the authoring application makes it: version 5.30, content class 2,
// a wave volume and a wave balance control on channel 0 at 0 ms, then one wave packet.
Bytes previewKel(int format, int rate, const Bytes& data, int blockSize = 256, int volume = 50,
                 int balance = 40) {
    // The fixture lays down the wave packet alone; its bytes are parsed back into the model so
    // that the two controls can be put in front of it.
    const Bytes packet = KelFixture::placed(5, 30).waveAt(0, format, rate, data, false, blockSize).bytes();
    kel::model::KelFile file;
    file.parse(packet);
    // Absolute times are computed before the controls go in, because the controls are given a time
    // and not a delta. The deltas are rebuilt from the times once all events are in place.
    kel::model::KelFile::computeEventTimes(file.tracks);
    auto& track = file.tracks.at(0);
    int at = 0;
    for (const auto& [type, value] : {std::pair{1, volume}, std::pair{2, balance}}) {
        auto control = std::make_unique<KelEventWaveCtrl>();
        control->setCtrlType(type);
        control->setChannel(0);
        control->setValue(value);
        control->setTime(0);
        // The position moves on with each insertion, so volume lands at index 0, balance at 1, and
        // the wave packet stays behind both although all three are at 0 ms.
        track.insert(track.begin() + at++, std::move(control));
    }
    kel::model::KelFile::requantizeDeltaTimes(file.tracks);
    Bytes out;
    file.getData(out, kel::model::KelFile::Prepare::Yes);
    return out;
}

TEST_F(Decode, KelPreviewsGiveWhatTheirGraphWritesForTheMixer) {
    run({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", at("pcm.wav").string(), "synth", "0.5",
         "sine", "500", "vol", "0.4"});
    run({"sox", "-D", at("pcm.wav").string(), "-e", "ima-adpcm", at("ima.wav").string()});
    // The packet carries bare ADPCM blocks, so the WAV is read for its data and its block size,
    // and the header is left behind.
    const auto ima = kel::testsupport::readWaveFile(at("ima.wav"));
    ASSERT_TRUE(ima);
    makeAdts("x.aac", 24000, 1, "aac_low", 0.5);
    Bytes speechBytes;
    // The 25 packets are joined without anything between them: 25 times 35 bytes, 875 in all.
    for (const Packet& packet : speechPackets(25, 4, 3))
        speechBytes.insert(speechBytes.end(), packet.begin(), packet.end());
    struct Row {
        const char* what;
        Bytes file;
        std::uint32_t rate;
    };
    const Row rows[] = {
        {"IMA ADPCM", previewKel(KelEventWavePkt::kFormatAdpcm, 16000, ima->data, ima->blockAlign), 16000},
        {"AAC", previewKel(KelEventWavePkt::kFormatAac, 24000, readBytes(at("x.aac"))), 24000},
        {"13K", previewKel(KelEventWavePkt::kFormatSpeech, 8000, speechBytes), 8000},
        {"13K, full volume, left", previewKel(KelEventWavePkt::kFormatSpeech, 8000, speechBytes, 256, 63, 0),
         8000},
        // Music too: its renderer comes first in the graph, and it is neither decoded nor waited for.
        {"music and ADPCM", readBytes(fs::path(KEL_SOURCE_DIR) / "examples" / "tune-with-waves.jiv"), 8000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before kelgraph opens it.
        std::ofstream(at("preview.jiv"), std::ios::binary)
            .write(reinterpret_cast<const char*>(row.file.data()),
                   static_cast<std::streamsize>(row.file.size()));
        // The mixer's own stream is the reference, not the whole mix, because the mix would also
        // hold the music of the last row.
        const Bytes reference = kelgraphWav(at("preview.jiv"), "Audio Mixer");
        ASSERT_FALSE(reference.empty());
        // Rate 0: completed from the content in the caller's block. The mixer gives stereo.
        Bytes wanted = pcmFormat(0, 2);
        auto audio = audioOf(m_factory.get(), row.file);
        ASSERT_TRUE(audio);
        Bytes pcm;
        ASSERT_EQ(decode(audio.get(), m_factory.get(), wanted, pcm), S_OK);
        // The whole block is compared, so every byte has to be what a block made for this rate
        // from the start would hold, not just the rate field.
        EXPECT_EQ(pcmFormat(row.rate, 2), wanted);
        // The mixer's samples, then silence up to the content's end.
        ASSERT_GE(pcm.size(), reference.size());
        // The size assertion before this keeps std::equal from running past the end of pcm.
        EXPECT_TRUE(std::equal(reference.begin(), reference.end(), pcm.begin()));
        EXPECT_TRUE(std::all_of(pcm.begin() + static_cast<std::ptrdiff_t>(reference.size()), pcm.end(),
                                [](std::uint8_t b) { return b == 0; }))
            << pcm.size() << " bytes against " << reference.size();
    }
}

TEST_F(Decode, KelRateIsTheHighestOfItsPacketsFromTheirAdtsHeaders) {
    makeAdts("16000.aac", 16000, 1);
    makeAdts("24000.aac", 24000, 1);
    // The packets' own rate fields say 8000: an AAC packet's rate is its header's.
    const Bytes file = KelFixture::placed(5, 30)
                           .waveAt(0, KelEventWavePkt::kFormatAac, 8000, readBytes(at("16000.aac")))
                           .waveAt(400, KelEventWavePkt::kFormatAac, 8000, readBytes(at("24000.aac")))
                           .bytes();
    auto audio = audioOf(m_factory.get(), file);
    ASSERT_TRUE(audio);
    Bytes wanted = pcmFormat(0, 1);
    Bytes pcm;
    ASSERT_EQ(decode(audio.get(), m_factory.get(), wanted, pcm), S_OK);
    // 24000 is the higher header rate; 8000 here would mean the packet fields were used, 16000
    // that the first packet decided.
    EXPECT_EQ(wanted, pcmFormat(24000, 1));
    // Both packets, the second from 400 ms on: at least 0.7 s at 24000 Hz.
    EXPECT_GE(pcm.size(), 2u * 24000 * 7 / 10);
}

// Collects the pieces of a streamed decode; fails from the piece numbered failAt on.
class CollectingSink final : public kel::com::ComObject<IPcmSink> {
public:
    // With the default of -1 the sink takes every piece.
    explicit CollectingSink(int failAt = -1) : m_failAt(failAt) {}
    HRESULT OnPcm(const I1* data, UI4 size) override {
        // A refused piece does not raise the count, so once the limit is reached each further call
        // fails too. With failAt 2, the first two calls are stored and the third is the first to
        // be refused.
        if (m_failAt >= 0 && pieces >= m_failAt) {
            ++calledAfterFailure;
            return E_OUTOFMEMORY;
        }
        ++pieces;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        // The bytes are copied during the call, so the sink does not depend on the decoder keeping
        // its buffer afterwards.
        pcm.insert(pcm.end(), bytes, bytes + size);
        return S_OK;
    }
    Bytes pcm;
    int pieces = 0;
    // Counts every refused call, the first one included, so a decode that stops at once leaves 1
    // here and not 0.
    int calledAfterFailure = 0;

private:
    int m_failAt;
};

ComPtr<CollectingSink> collectingSink(int failAt = -1) {
    return ComPtr<CollectingSink>(new CollectingSink(failAt));
}

// The block is taken by reference so that the caller can see a rate the streamed decode filled in,
// and its real size is passed on.
HRESULT streamDecode(IBaseAudio* audio, Bytes& wanted, IPcmSink* sink) {
    ComPtr<IStreamingDecode> streaming;
    EXPECT_EQ(ComPtr<IBaseAudio>(audio).queryInterface(streaming), S_OK);
    // Returning an error code here lets the caller's own check fail, where going on would call
    // through a null pointer.
    if (!streaming) return E_NOINTERFACE;
    return streaming->PerformDecodeToSink(i1(wanted), static_cast<UI4>(wanted.size()), sink);
}

// The streamed decode against the whole-buffer one (the plain path), and tonelib-cli's file,
// written as the pieces come, against that decode behind its header.
TEST_F(Decode, StreamedDecodeAndTheCliGiveTheWholeDecodesBytes) {
    makeAdts("long.aac", 44100, 2, "aac_low", 3.0);
    run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", at("pcm.wav").string(), "synth", "1.1",
         "sine", "300-3000", "vol", "0.5"});
    writeSpeechFile(at("speech.dwa"), speechPackets(60, 4, 5), "DWAV");
    makeAdts("x.aac", 24000, 1, "aac_low", 1.0);
    // The bytes go through a std::string because it carries its length; zero bytes in the binary
    // content are written like the others.
    std::ofstream(at("preview.jiv"), std::ios::binary) << [&] {
        const Bytes kel = previewKel(KelEventWavePkt::kFormatAac, 24000, readBytes(at("x.aac")));
        return std::string(kel.begin(), kel.end());
    }();
    struct Row {
        const char* file;
        std::vector<std::string> options;
        Bytes wanted;
    };
    // Each row states one format twice, as command line options and as a block, and the two have
    // to agree. What the options leave out is taken as mono and 16 bits, with the content's own
    // rate.
    const Row rows[] = {
        {"long.aac", {"--rate", "44100", "--channels", "2"}, pcmFormat(44100, 2)},
        {"long.aac", {"--rate", "16000", "--bits", "8"}, pcmFormat(16000, 1, 8)},
        {"pcm.wav", {}, pcmFormat(8000, 1)},
        {"speech.dwa", {"--channels", "2"}, pcmFormat(8000, 2)},
        {"preview.jiv", {"--channels", "2"}, pcmFormat(0, 2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file +
                     (row.options.empty() ? std::string() : " " + row.options[0] + " " + row.options[1]));
        auto audio = audioOf(m_factory.get(), readBytes(at(row.file)));
        ASSERT_TRUE(audio);
        Bytes whole;
        Bytes wanted = row.wanted;
        ASSERT_EQ(decode(audio.get(), m_factory.get(), wanted, whole), S_OK);
        // A fresh copy of the row's block is needed because the first decode may have completed
        // the rate in its own. Both decodes use the same audio object, so the second must not
        // depend on where the first left off.
        Bytes streamedWanted = row.wanted;
        auto sink = collectingSink();
        ASSERT_EQ(streamDecode(audio.get(), streamedWanted, sink.get()), S_OK);
        EXPECT_EQ(streamedWanted, wanted);
        // Comparing inside EXPECT_TRUE makes a failure print the two sizes rather than the full
        // contents of both buffers.
        EXPECT_TRUE(sink->pcm == whole) << sink->pcm.size() << " bytes against " << whole.size();
        // A single piece would match the whole decode as well, so this makes sure that the output
        // really came in parts.
        EXPECT_GT(sink->pieces, 1);

        std::vector<std::string> argv{KEL_TONELIB_CLI, "decode", at(row.file).string(),
                                      at("out.wav").string()};
        argv.insert(argv.end(), row.options.begin(), row.options.end());
        run(argv);
        WaveHeaderFormat format;
        // The fields are little-endian in the block: 44100 is 0xAC44 and stands as 44 AC 00 from
        // byte 4 on. They are read from the completed block, so the preview row has its real rate
        // here and not 0.
        format.channels = static_cast<std::uint16_t>(wanted[2] | wanted[3] << 8);
        format.sampleRate = static_cast<std::uint32_t>(wanted[4] | wanted[5] << 8 | wanted[6] << 16);
        format.bitsPerSample = static_cast<std::uint16_t>(wanted[14]);
        // The 8-bit mono row gets 1 byte per frame. 44100 Hz stereo with 16 bits gets 4, and so
        // 176400 bytes per second.
        format.blockAlign = static_cast<std::uint16_t>(format.channels * format.bitsPerSample / 8);
        format.bytesPerSecond = format.sampleRate * format.blockAlign;
        Bytes expected = waveHeader(format, whole.size());
        expected.insert(expected.end(), whole.begin(), whole.end());
        // RIFF chunks are padded to an even length while the header keeps the unpadded size. Only
        // the 8-bit mono row can have an odd length, as 16-bit samples always add up to an even
        // one.
        if (whole.size() % 2 != 0) expected.push_back(0);
        const Bytes written = readBytes(at("out.wav"));
        EXPECT_TRUE(written == expected) << written.size() << " bytes against " << expected.size();
    }
}

TEST_F(Decode, StreamedDecodeStopsAtTheSinksFirstFailure) {
    makeAdts("long.aac", 44100, 2, "aac_low", 2.0);
    auto audio = audioOf(m_factory.get(), readBytes(at("long.aac")));
    ASSERT_TRUE(audio);
    Bytes wanted = pcmFormat(44100, 2);
    auto sink = collectingSink(2);
    // The sink's own error code has to come back unchanged; a general E_FAIL would hide why the
    // decode stopped.
    EXPECT_EQ(streamDecode(audio.get(), wanted, sink.get()), E_OUTOFMEMORY);
    EXPECT_EQ(sink->pieces, 2);
    // Exactly one refused call shows that no further piece was offered after the failure.
    EXPECT_EQ(sink->calledAfterFailure, 1);
    ComPtr<IStreamingDecode> streaming;
    ASSERT_EQ(audio.queryInterface(streaming), S_OK);
    // These calls go to the interface directly, since streamDecode cannot pass a null block or a
    // size that differs from the block's. Null pointers give E_POINTER, a block of 12 bytes gives
    // E_FAIL.
    EXPECT_EQ(streaming->PerformDecodeToSink(i1(wanted), 18, nullptr), E_POINTER);
    EXPECT_EQ(streaming->PerformDecodeToSink(nullptr, 18, sink.get()), E_POINTER);
    EXPECT_EQ(streaming->PerformDecodeToSink(i1(wanted), 12, sink.get()), E_FAIL);
}

// The mixer stops at the last wave packet; the decode goes on in silence to the content's end,
// in whole milliseconds, whole and streamed alike.
TEST_F(Decode, KelDecodesAreSilentUpToTheContentsEnd) {
    run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", at("pcm.wav").string(), "synth", "0.3",
         "sine", "500", "vol", "0.4"});
    run({"sox", "-D", at("pcm.wav").string(), "-e", "ima-adpcm", at("ima.wav").string()});
    const auto ima = kel::testsupport::readWaveFile(at("ima.wav"));
    ASSERT_TRUE(ima);
    // The wave lasts only about 0.3 s; the two LED events at 2000 and 2500 ms are what puts the
    // content's end far behind it.
    const Bytes file = KelFixture::placed(5, 30)
                           .waveAt(0, KelEventWavePkt::kFormatAdpcm, 8000, ima->data, false, ima->blockAlign)
                           .ledAt(2000, true, 3)
                           .ledAt(2500, false, 3)
                           .bytes();
    std::ofstream(at("late.jiv"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const Bytes mixer = kelgraphWav(at("late.jiv"), "Audio Mixer");
    ASSERT_FALSE(mixer.empty());
    ASSERT_LT(mixer.size(), 4u * 8000);  // the wave alone, under a second
    auto audio = audioOf(m_factory.get(), file);
    ASSERT_TRUE(audio);
    Bytes wanted = pcmFormat(8000, 2);
    Bytes pcm;
    ASSERT_EQ(decode(audio.get(), m_factory.get(), wanted, pcm), S_OK);
    constexpr std::size_t kMillisecond = 4 * 8;  // stereo 16-bit frames at 8000 Hz
    // At 32 bytes per millisecond the two limits are 80000 and 112000 bytes: the silence has to
    // reach the last LED event but may not run on for a full second past it.
    EXPECT_GE(pcm.size(), 2500 * kMillisecond);
    EXPECT_LT(pcm.size(), 3500 * kMillisecond);
    EXPECT_EQ(pcm.size() % kMillisecond, 0u);
    ASSERT_GT(pcm.size(), mixer.size());
    EXPECT_TRUE(std::equal(mixer.begin(), mixer.end(), pcm.begin()));
    EXPECT_TRUE(std::all_of(pcm.begin() + static_cast<std::ptrdiff_t>(mixer.size()), pcm.end(),
                            [](std::uint8_t b) { return b == 0; }));
    Bytes streamedWanted = pcmFormat(8000, 2);
    auto sink = collectingSink();
    ASSERT_EQ(streamDecode(audio.get(), streamedWanted, sink.get()), S_OK);
    EXPECT_TRUE(sink->pcm == pcm) << sink->pcm.size() << " bytes against " << pcm.size();
}

TEST_F(Decode, FailuresGiveEFailAndNothing) {
    // A Kel file without audio: no mixer in its graph.
    const Bytes silent = KelFixture::placed(5, 30).noteAt(0, 0, 60, 10).bytes();
    // A Kel file the model cannot read.
    Bytes broken = silent;
    // The first 20 bytes keep the start that the factory recognises, so the object is still made
    // and the failure comes only from the decode.
    broken.resize(20);
    // A WAV without samples: no duration.
    run({"sox", "-D", "-n", "-r", "8000", "-c", "1", "-b", "16", at("empty.wav").string(), "trim", "0", "0"});
    struct Row {
        const char* what;
        Bytes bytes;
        Bytes wanted;
    };
    const Row rows[] = {
        {"Kel without audio", silent, pcmFormat(8000, 1)},
        {"Kel without audio, rate 0", silent, pcmFormat(0, 1)},
        {"Kel cut short", broken, pcmFormat(8000, 1)},
        {"WAV without samples", readBytes(at("empty.wav")), pcmFormat(8000, 1)},
        {"ADTS cut to its header", Bytes{0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC}, pcmFormat(8000, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto audio = audioOf(m_factory.get(), row.bytes);
        // Every row has to be accepted by the factory first; otherwise the test would show a
        // refusal there and not a failed decode.
        ASSERT_TRUE(audio);
        Bytes wanted = row.wanted;
        ComPtr<IAudioBuffer> buffer;
        // PerformDecode is called directly so that the output pointer itself can be checked to
        // stay empty after the failure.
        EXPECT_EQ(audio->PerformDecode(m_factory.get(), i1(wanted), 18, buffer.put()), E_FAIL);
        EXPECT_FALSE(buffer);
        // Streamed, the same failures: nothing reaches the sink.
        wanted = row.wanted;
        auto sink = collectingSink();
        EXPECT_EQ(streamDecode(audio.get(), wanted, sink.get()), E_FAIL);
        EXPECT_TRUE(sink->pcm.empty());
    }
    auto audio = audioOf(m_factory.get(), silent);
    Bytes wanted = pcmFormat(8000, 1);
    ComPtr<IAudioBuffer> buffer;
    // This content gives E_FAIL even with valid arguments, so E_POINTER shows that the pointers
    // are checked before any decoding result counts.
    EXPECT_EQ(audio->PerformDecode(m_factory.get(), nullptr, 18, buffer.put()), E_POINTER);
    EXPECT_EQ(audio->PerformDecode(m_factory.get(), i1(wanted), 18, nullptr), E_POINTER);
    EXPECT_EQ(audio->PerformDecode(m_factory.get(), i1(wanted), 12, buffer.put()), E_FAIL);
}

}  // namespace
}  // namespace keltest
