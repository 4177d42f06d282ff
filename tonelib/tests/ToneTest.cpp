/*
 * Carries test data through the library's COM interfaces and runs the outside tools that produce
 * it. A test typically makes a stream with ffmpeg, reads it into bytes, has the factory turn them
 * into an audio object, and then decodes that object or asks for its format block. The fixture's
 * file makers all end in run, which goes through tool. Its scratch folder doubles as the library's
 * temporary folder, which is what lets TearDown treat any cmp file there as left by this test.
 */
#include "ToneTest.h"

#include <fstream>
#include <iterator>

#include "base/TempFile.h"
#include "com/Activation.h"
#include "testsupport/Tools.h"

namespace keltest {

using namespace kel::base;
using namespace kel::tone;
using kel::com::ComPtr;

// The expectations do not stop the test, so a failed activation returns a null factory and callers
// must check it.
ComPtr<ICALFactory> makeFactory() {
    CLSID clsid{};
    EXPECT_EQ(kel::com::CLSIDFromProgID(kFactoryVersionIndependentProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_CAudioFactory);
    ComPtr<ICALFactory> factory;
    const HRESULT hr = kel::com::CoCreateInstance(clsid, nullptr, kel::com::CLSCTX_INPROC_SERVER,
                                                  ICALFactory::kIid, factory.putVoid());
    EXPECT_EQ(hr, S_OK);
    return factory;
}

// The pointer reaches into the vector's own storage and is good only until the vector is resized
// or destroyed.
I1* i1(Bytes& bytes) {
    return reinterpret_cast<I1*>(bytes.data());
}

// A file that cannot be opened reads as empty, with no failure reported.
Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

ComPtr<IBaseAudio> audioOf(ICALFactory* factory, Bytes bytes) {
    ComPtr<IBaseAudio> audio;
    if (FAILED(factory->CreateAudioFromBuffer(i1(bytes), static_cast<UI4>(bytes.size()), audio.put())))
        return {};
    return audio;
}

// For 8000 Hz, one channel and 16 bits, align is 1 x 16 / 8 = 2 and the byte rate 8000 x 2 =
// 16000. The widths add up to the 18 bytes, each field written low byte first.
Bytes pcmFormat(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits) {
    const std::uint32_t align = channels * bits / 8u;
    const std::uint32_t fields[] = {1, channels, rate, rate * align, align, bits, 0};
    const int widths[] = {2, 2, 4, 4, 2, 2, 2};
    Bytes out;
    for (int f = 0; f < 7; ++f)
        for (int i = 0; i < widths[f]; ++i) out.push_back(static_cast<std::uint8_t>(fields[f] >> (8 * i)));
    return out;
}

// pcm is emptied even when the decode fails, so no bytes of an earlier call remain in it.
HRESULT decode(IBaseAudio* audio, ICALFactory* factory, Bytes& wanted, Bytes& pcm) {
    ComPtr<IAudioBuffer> buffer;
    const HRESULT hr =
        audio->PerformDecode(factory, i1(wanted), static_cast<UI4>(wanted.size()), buffer.put());
    pcm.clear();
    if (FAILED(hr)) return hr;
    UI8 length = 0;
    buffer->GetLength(&length);
    // Sized before i1 takes the address, since a later resize could move the storage that Read is
    // pointed at.
    pcm.resize(length);
    I1* at = i1(pcm);
    UI4 read = 0;
    EXPECT_EQ(buffer->Read(&at, static_cast<UI4>(length), &read), S_OK);
    EXPECT_EQ(read, length);
    return hr;
}

// The high byte carries the sign: bytes 00 80 give -32768. An odd last byte is dropped, so 5 bytes
// make 2 samples.
std::vector<std::int16_t> samples(const Bytes& pcm) {
    std::vector<std::int16_t> out(pcm.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
    return out;
}

std::string toolOrSkip(const std::string& name) {
    return kel::testsupport::findProgram(name);
}

std::vector<std::filesystem::path> leftTemporaryFiles() {
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(TempFile::directory())) {
        // rfind from position 0 can match only at the start, so a name with cmp further in does
        // not count.
        if (entry.path().filename().string().rfind("cmp", 0) == 0) left.push_back(entry.path());
    }
    return left;
}

// An empty result means the object has no IAudioFormat or refused the 20 bytes; callers tell by
// the size.
Bytes formatBlockOf(IBaseAudio* audio) {
    ComPtr<IAudioFormat> format;
    Bytes block(20);
    I1* at = i1(block);
    if (FAILED(ComPtr<IBaseAudio>(audio).queryInterface(format)) || FAILED(format->GetFormat(&at, 20)))
        return {};
    return block;
}

// Runs after the test body's locals are released but before the fixture's members go, so a player
// or audio object held as a member may still own its file here.
void ToneFixture::TearDown() {
    if (!IsSkipped()) {
        EXPECT_TRUE(leftTemporaryFiles().empty()) << "a cmp file was left";
    }
}

// The skip returns from this function only. The caller goes on and must test IsSkipped() itself
// before using the tools.
void ToneFixture::skipWithout(std::initializer_list<const char*> tools) {
    for (const char* name : tools) {
        if (kel::testsupport::findProgram(name).empty()) GTEST_SKIP() << name << " missing";
    }
}

kel::testsupport::ToolResult ToneFixture::tool(std::vector<std::string> argv) {
    // Only a bare name is looked up; anything with a slash is run as given. argv must not be
    // empty.
    if (argv[0].find('/') == std::string::npos) argv[0] = kel::testsupport::findProgram(argv[0]);
    return kel::testsupport::runTool(argv);
}

// A failed assertion leaves only this function, so a caller's next steps still run, perhaps
// without the file they expect.
void ToneFixture::run(const std::vector<std::string>& argv) {
    const auto result = tool(argv);
    ASSERT_EQ(result.exitCode, 0) << argv[0] << ": " << result.errors;
}

namespace {

// ffmpeg applies these options to the output file that follows them, so the file must come last
// and the group can be repeated for several outputs.
std::vector<std::string> adtsOutput(int rate, int channels, const char* profile, const std::string& file) {
    return {"-ar",        std::to_string(rate),
            "-ac",        std::to_string(channels),
            "-c:a",       "aac",
            "-strict",    "-2",
            "-profile:a", profile,
            file};
}

std::vector<std::string> toneInput(double seconds) {
    return {"ffmpeg",    "-nostdin", "-y",
            "-loglevel", "error",    "-f",
            "lavfi",     "-i",       "sine=frequency=440:duration=" + std::to_string(seconds)};
}

}  // namespace

void ToneFixture::makeAdts(const std::string& name, int rate, int channels, const char* profile,
                           double seconds) {
    std::vector<std::string> argv = toneInput(seconds);
    const auto output = adtsOutput(rate, channels, profile, at(name).string());
    argv.insert(argv.end(), output.begin(), output.end());
    run(argv);
}

void ToneFixture::makeAdtsSet(const std::vector<AdtsStream>& streams, double seconds) {
    std::vector<std::string> argv = toneInput(seconds);
    for (std::size_t k = 0; k < streams.size(); ++k) {
        const auto output = adtsOutput(streams[k].rate, streams[k].channels, streams[k].profile,
                                       at("x" + std::to_string(k) + ".aac").string());
        // Each output needs its own map of the one input's audio, ahead of its file name. Stream 0
        // goes to x0.aac, stream 1 to x1.aac.
        argv.insert(argv.end(), {"-map", "0:a"});
        argv.insert(argv.end(), output.begin(), output.end());
    }
    run(argv);
}

}  // namespace keltest
