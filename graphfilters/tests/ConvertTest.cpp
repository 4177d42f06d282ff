// The decoding graph of the audio library: file source, parser, decoder, converter and a
// sample grabber asking for a format, ending in a null renderer, run without a clock.

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

#include "Support.h"
#include "base/TextConversion.h"
#include "com/ComObject.h"
#include "graph/FormatBlocks.h"
#include "graph/TransformFilter.h"
#include "graph/filters/AacDecoder.h"
#include "graph/filters/FileSource.h"
#include "graph/filters/Ids.h"
#include "graph/filters/NullRenderer.h"
#include "graph/filters/PcmConverter.h"
#include "graph/filters/SampleGrabber.h"
#include "graph/filters/WaveParser.h"
#include "graph/testkit/CaptureSink.h"
#include "graphfilters/AdtsParser.h"

namespace kel::graphfilters::test {
namespace {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::filters;
using namespace kel::graph::filters::test;
using kel::com::ComPtr;

// Receives the grabber's data and joins it into one byte vector, so that a test can compare a
// whole run at once.
class Collector : public kel::com::ComObject<ISampleGrabberCB> {
public:
    // Not used in these tests, because grab() registers the callback with method 1, which selects
    // BufferCB.
    HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
    HRESULT BufferCB(double, BYTE* buffer, LONG length) override {
        std::lock_guard lock(m_mutex);
        // The bytes are copied during the call, as the buffer belongs to the caller and may be
        // reused afterwards.
        bytes.insert(bytes.end(), buffer, buffer + length);
        return S_OK;
    }
    // Written under the lock but read by grab() without it, which is why grab() reads it after the
    // chain has stopped.
    std::vector<std::uint8_t> bytes;

private:
    std::mutex m_mutex;
};

// Builds the complete type, format block included, so the same value can serve as the grabber's
// demand and as the expected connection type.
MediaType wantedPcm(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                     writeWaveFormatEx(pcmFormat(rate, channels, bits)));
}

// source -> parser [-> decoder] -> converter -> grabber (wanted) -> null renderer.
std::vector<std::uint8_t> grab(const std::filesystem::path& file, bool adts, const MediaType& wanted,
                               MediaType* connected = nullptr) {
    Chain chain;
    auto source = ComPtr<FileSource>::adopt(FileSource::create());
    // Held by the common base class, so that the connecting code below is the same for both
    // parsers.
    ComPtr<ParserFilter> parser;
    if (adts)
        parser = ComPtr<ParserFilter>::adopt(AdtsParser::create());
    else
        parser = ComPtr<ParserFilter>::adopt(WaveParser::create());
    // Created in both cases, but connected and added to the chain just for ADTS input.
    auto decoder = ComPtr<AacDecoder>::adopt(AacDecoder::create());
    auto converter = ComPtr<PcmConverter>::adopt(PcmConverter::create());
    auto grabber = ComPtr<SampleGrabber>::adopt(SampleGrabber::create());
    auto null = ComPtr<NullRenderer>::adopt(NullRenderer::create());
    auto collector = ComPtr<Collector>::adopt(new Collector());
    // An object made directly with new gets an explicit AddRef here, unlike the filters, which
    // come from create().
    collector->AddRef();
    // The type is set before any pin is connected, since it decides what the grabber's input
    // accepts and so what the converter has to produce. The checks in this function are EXPECT
    // ones because ASSERT returns without a value, which does not compile in a function that
    // returns a vector.
    EXPECT_EQ(grabber->SetMediaType(&wanted), S_OK);
    EXPECT_EQ(grabber->SetBufferSamples(1), S_OK);
    // The 1 asks for BufferCB rather than SampleCB.
    EXPECT_EQ(grabber->SetCallback(collector.get(), 1), S_OK);
    EXPECT_EQ(source->Load(utf8ToUtf16(file.string()).c_str(), nullptr), S_OK);
    // Connections run from the source downwards, because a filter needs a connected input before
    // it can tell what its output carries.
    EXPECT_EQ(source->output()->Connect(parser->input(), nullptr), S_OK);
    // Tracks the output pin that feeds the converter: the parser's for WAV, the decoder's for
    // ADTS. It holds no reference and relies on the filters above staying alive.
    IPin* last = parser->output();
    chain.add(source.get());
    chain.add(parser.get());
    if (adts) {
        EXPECT_EQ(last->Connect(decoder->input(), nullptr), S_OK);
        last = decoder->output();
        chain.add(decoder.get());
    }
    EXPECT_EQ(last->Connect(converter->input(), nullptr), S_OK);
    EXPECT_EQ(converter->output()->Connect(grabber->input(), nullptr), S_OK);
    EXPECT_EQ(grabber->output()->Connect(null->input(), nullptr), S_OK);
    chain.add(converter.get());
    chain.add(grabber.get());
    chain.add(null.get());
    // Asked while the pins are connected; the caller uses it to check that the wanted type was
    // really agreed on.
    if (connected != nullptr) grabber->GetConnectedMediaType(connected);
    EXPECT_TRUE(chain.runToCompletion());
    // Stopping comes before the callback is cleared and the bytes are read, so no delivery is
    // still adding to them.
    chain.stop();
    grabber->SetCallback(nullptr, 1);
    return collector->bytes;
}

// Samples of 8-bit unsigned data as 16-bit values, for one comparison.
std::vector<std::int16_t> widen(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> out(bytes.size());
    // Silence in 8-bit WAV data is 128, so 128 becomes 0, 0 becomes -128 and 255 becomes 127. The
    // values are shifted, not scaled, so a difference of 1 is still one 8-bit step.
    for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<std::int16_t>(bytes[i]) - 128;
    return out;
}

// One conversion: the format asked of the grabber and the sox options that yield the same format.
// The bound counts steps of the output's own sample size.
struct WavCase {
    const char* name;
    std::uint32_t rate;
    std::uint16_t channels, bits;
    std::vector<std::string> soxEffects;  // sox output options
    int bound;                            // largest sample difference allowed
};

TEST(DecodeGraph, WavConversionsMatchSox) {
    if (!haveTool("sox")) GTEST_SKIP() << "sox missing";
    TempDir dir;
    writeTestWav(dir / "in.wav", 44100, 2, 1.5);
    // The input is 44100 Hz stereo, so "unchanged" must come through bit for bit. Changed rates
    // get some room, as two resamplers need not round alike. The bound of 1 in "all three" is one
    // 8-bit step, as coarse as 256 steps of a 16-bit sample.
    const std::vector<WavCase> cases = {
        {"unchanged", 44100, 2, 16, {}, 0},
        {"rate", 22050, 2, 16, {"-r", "22050"}, 3},
        {"rate up", 48000, 2, 16, {"-r", "48000"}, 6},
        {"mono", 44100, 1, 16, {"-c", "1"}, 1},
        {"8 bits", 44100, 2, 8, {"-b", "8"}, 0},
        {"all three", 8000, 1, 8, {"-r", "8000", "-c", "1", "-b", "8"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The -D option turns off dither, whose noise would otherwise keep an exact comparison
        // from working when bits are dropped.
        std::vector<std::string> argv = {"sox", "-D", (dir / "in.wav").string()};
        // The options go between the two file names because sox applies format options to the file
        // that follows them.
        argv.insert(argv.end(), c.soxEffects.begin(), c.soxEffects.end());
        argv.push_back((dir / "ref.wav").string());
        ASSERT_TRUE(run(argv));
        const WavData ref = readWav(dir / "ref.wav");
        MediaType connected;
        const auto got = grab(dir / "in.wav", false, wantedPcm(c.rate, c.channels, c.bits), &connected);
        EXPECT_EQ(connected, wantedPcm(c.rate, c.channels, c.bits));
        // Bytes for one sample of each channel: 4 for 16-bit stereo, 1 for 8-bit mono.
        const std::size_t frame = c.channels * c.bits / 8;
        // Signed counts let the difference below go negative instead of wrapping round.
        const auto gotFrames = static_cast<long>(got.size() / frame),
                   refFrames = static_cast<long>(ref.data.size() / frame);
        // One frame of slack covers rounding of the resampled length. For 1.5 s the input has
        // 66150 frames, and 8000 Hz output should have about 12000.
        EXPECT_LE(std::abs(gotFrames - refFrames), 1) << gotFrames << " vs " << refFrames;
        const int worst = c.bits == 16 ? maxDifference(toSamples(got), toSamples(ref.data))
                                       : maxDifference(widen(got), widen(ref.data));
        EXPECT_LE(worst, c.bound);
    }
}

// The rate stays at 11025 Hz, so no resampling is involved. Widening and doubling the channel are
// exact, and the whole output can be compared byte for byte.
TEST(DecodeGraph, EightBitMonoWidensToSixteenBitStereoAsSoxDoes) {
    if (!haveTool("sox")) GTEST_SKIP() << "sox missing";
    TempDir dir;
    writeTestWav(dir / "in8.wav", 11025, 1, 0.9, 8);
    ASSERT_TRUE(
        run({"sox", "-D", (dir / "in8.wav").string(), "-b", "16", "-c", "2", (dir / "ref.wav").string()}));
    const auto got = grab(dir / "in8.wav", false, wantedPcm(11025, 2, 16));
    EXPECT_EQ(got, readWav(dir / "ref.wav").data);
}

TEST(DecodeGraph, AdtsToWantedPcm) {
    if (!haveTool("sox") || !haveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg missing";
    TempDir dir;
    writeTestWav(dir / "in.wav", 44100, 2, 1.2);
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "in.wav").string(),
                     "-c:a", "aac", (dir / "x.aac").string()}));
    // The reference starts from ffmpeg's decoding of the same AAC file, not from the original WAV.
    // The loss from encoding is then on both sides, and what remains is the difference in decoding
    // and conversion.
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "x.aac").string(),
                     (dir / "dec.wav").string()}));
    ASSERT_TRUE(
        run({"sox", "-D", (dir / "dec.wav").string(), "-r", "16000", "-c", "1", (dir / "ref.wav").string()}));
    const WavData ref = readWav(dir / "ref.wav");
    const auto got = toSamples(grab(dir / "x.aac", true, wantedPcm(16000, 1, 16)));
    const auto expected = toSamples(ref.data);
    // The sizes are cast first, since subtracting unsigned values would wrap when the graph gives
    // fewer samples.
    EXPECT_LE(std::abs(static_cast<long>(got.size()) - static_cast<long>(expected.size())), 1);
    EXPECT_LE(maxDifference(got, expected), 3);
}

// Relabels raw AAC frames as announced at half their real rate, as a stream whose SBR
// was not seen would be.
class HalfRate : public TransformFilter {
public:
    // The filter is made directly by its test, so it needs no class id.
    HalfRate() : TransformFilter(GUID_NULL, u"Half Rate") {}
    HRESULT CheckInputType(const MediaType& type) override {
        return type.subtype == MEDIASUBTYPE_AAC ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckTransform(const MediaType&, const MediaType&) override { return S_OK; }
    // Offers a single type, taken from the input's connection, so the input has to be connected
    // first. The rate field is halved, for example from 32000 to 16000, while Transform leaves the
    // frames alone; that is how announced and real rate come to disagree.
    HRESULT GetMediaType(int position, MediaType* type) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *type = input()->connectionType();
        auto f = readWaveFormatEx(type->format());
        f->nSamplesPerSec /= 2;
        type->setFormat(writeWaveFormatEx(*f));
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
        request->cBuffers = 2;
        // Large enough for any ADTS frame: the frame length is a 13-bit field, so it is at most
        // 8191 bytes.
        request->cbBuffer = 8192;
        ALLOCATOR_PROPERTIES actual;
        return allocator->SetProperties(request, &actual);
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        std::memcpy(dst, src, static_cast<std::size_t>(in->GetActualDataLength()));
        // Without the actual length the decoder could not tell the frame's bytes from the unused
        // rest of the buffer.
        out->SetActualDataLength(in->GetActualDataLength());
        return S_OK;
    }
};

TEST(DecodeGraph, StreamAnnouncedAtHalfRateReachesTheSinkWithItsRealRate) {
    if (!haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    TempDir dir;
    writeTestWav(dir / "in.wav", 32000, 1, 0.5);
    ASSERT_TRUE(run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", (dir / "in.wav").string(),
                     "-c:a", "aac", (dir / "x.aac").string()}));
    Chain chain;
    auto source = ComPtr<FileSource>::adopt(FileSource::create());
    auto parser = ComPtr<AdtsParser>::adopt(AdtsParser::create());
    auto relabel = ComPtr<HalfRate>::adopt(new HalfRate());
    relabel->NonDelegatingAddRef();
    auto decoder = ComPtr<AacDecoder>::adopt(AacDecoder::create());
    auto sink = ComPtr<testkit::CaptureSink>::adopt(testkit::CaptureSink::create());
    ASSERT_EQ(source->Load(utf8ToUtf16((dir / "x.aac").string()).c_str(), nullptr), S_OK);
    ASSERT_EQ(source->output()->Connect(parser->input(), nullptr), S_OK);
    ASSERT_EQ(parser->output()->Connect(relabel->input(), nullptr), S_OK);
    ASSERT_EQ(relabel->output()->Connect(decoder->input(), nullptr), S_OK);
    ASSERT_EQ(decoder->output()->Connect(sink->input(), nullptr), S_OK);
    // The element type is spelled out because the pointers are of different classes and no common
    // type could be deduced.
    for (IBaseFilter* f : std::initializer_list<IBaseFilter*>{source.get(), parser.get(), relabel.get(),
                                                              decoder.get(), sink.get()})
        chain.add(f);
    // Read before the chain runs, so this is the type agreed at connection: half of 32000.
    auto announced = readWaveFormatEx(sink->types().front().format());
    EXPECT_EQ(announced->nSamplesPerSec, 16000u);
    ASSERT_TRUE(chain.runToCompletion());
    const auto types = sink->types();
    // After the run the last recorded type is the one the decoder changed to while streaming.
    const auto real = readWaveFormatEx(types.back().format());
    EXPECT_EQ(real->nSamplesPerSec, 32000u);
    const auto samples = sink->samples();
    ASSERT_FALSE(samples.empty());
    // The very first sample must already carry the corrected type, so no data reaches the sink
    // under the wrong rate.
    EXPECT_EQ(types.at(samples.front().typeIndex), types.back());
    // Times follow the real rate: 1024 samples at 32000 Hz each.
    EXPECT_EQ(samples.front().stop - samples.front().start, 1024 * kUnits / 32000);
}

}  // namespace
}  // namespace kel::graphfilters::test
