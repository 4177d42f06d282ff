// The file source's reader, typing by check bytes, and the sample grabber's modes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "Support.h"
#include "base/TextConversion.h"
#include "com/TaskMemory.h"
#include "graph/FormatBlocks.h"
#include "graph/filters/FileSource.h"
#include "graph/filters/Ids.h"
#include "graph/filters/NullRenderer.h"
#include "graph/filters/SampleGrabber.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PatternSource.h"
#include "graph/testkit/PullReader.h"

namespace kel::graph::filters::test {
namespace {

using namespace kel::base;
using kel::com::ComPtr;
using testkit::CaptureSink;

// Each pull mode gets a fresh chain and source, so the second pass cannot lean on state left by
// the first. Only the file is shared.
TEST(FileSource, ReadsTheFileThroughEitherPullMode) {
    TempDir dir;
    // The length is deliberately no multiple of the 4096-byte chunk: 24 full chunks cover 98,304
    // bytes and leave 1,699, so the end of the file has to be delivered as a short read.
    std::vector<std::uint8_t> bytes(100'003);
    // The i / 251 term keeps chunks apart. With i * 7 alone the bytes repeat every 256, so each
    // full chunk would look the same and a swapped or repeated one would pass. With it, offset 0
    // holds 0 and offset 4096 holds 16.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    writeBytes(dir / "data.bin", bytes);
    for (const auto mode : {PullPin::Mode::Sync, PullPin::Mode::Async}) {
        SCOPED_TRACE(mode == PullPin::Mode::Sync ? "sync" : "async");
        Chain chain;
        auto source = ComPtr<FileSource>::adopt(FileSource::create());
        testkit::PullConfig config;
        config.chunk = 4096;
        config.mode = mode;
        auto reader = ComPtr<testkit::PullReader>::adopt(testkit::PullReader::create(config));
        auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
        const std::u16string name = utf8ToUtf16((dir / "data.bin").string());
        ASSERT_EQ(source->Load(name.c_str(), nullptr), S_OK);
        ASSERT_EQ(source->output()->Connect(reader->input(), nullptr), S_OK);
        ASSERT_EQ(reader->output()->Connect(sink->input(), nullptr), S_OK);
        chain.add(source.get());
        chain.add(reader.get());
        chain.add(sink.get());
        ASSERT_TRUE(chain.runToCompletion());
        std::vector<std::uint8_t> got;
        // Samples are joined in arrival order, so the comparison catches lost, doubled and
        // reordered data alike.
        for (const auto& s : sink->samples()) got.insert(got.end(), s.bytes.begin(), s.bytes.end());
        EXPECT_EQ(got, bytes);
        char16_t* current = nullptr;
        MediaType type;
        ASSERT_EQ(source->GetCurFile(&current, &type), S_OK);
        EXPECT_EQ(std::u16string(current), name);
        // The name comes back in task memory that the caller owns, so it is freed here once
        // compared.
        kel::com::CoTaskMemFree(current);
        EXPECT_EQ(type.majortype, MEDIATYPE_Stream);
    }
}

TEST(FileSource, RefusesWhatIsNotARegularFile) {
    TempDir dir;
    auto source = ComPtr<FileSource>::adopt(FileSource::create());
    // A directory and a character device both exist and can be opened, so a successful open is not
    // enough for Load to accept a path.
    EXPECT_EQ(source->Load(utf8ToUtf16(dir.path().string()).c_str(), nullptr), E_INVALIDARG);
    EXPECT_EQ(source->Load(u"/dev/zero", nullptr), E_INVALIDARG);
    // A FIFO is refused without waiting for a writer; should the load wait, a writer comes and
    // goes so that the test ends.
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The load runs on its own thread because opening a FIFO for reading can block until a writer
    // appears, which would hang the test instead of failing it.
    auto loading =
        std::async(std::launch::async, [&] { return source->Load(utf8ToUtf16(fifo).c_str(), nullptr); });
    if (loading.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        // This failure is non-fatal on purpose: execution must go on to open the write end, or the
        // get() below would never return.
        ADD_FAILURE() << "the load waited for a writer";
        ::close(::open(fifo.c_str(), O_WRONLY));
    }
    EXPECT_EQ(loading.get(), E_INVALIDARG);
    // For a missing file only failure is required, not a particular code.
    EXPECT_TRUE(FAILED(source->Load(utf8ToUtf16((dir / "missing").string()).c_str(), nullptr)));
    EXPECT_EQ(source->Load(nullptr, nullptr), E_POINTER);
}

TEST(FileSource, UntypedLoadAsksTheTypeFinder) {
    TempDir dir;
    writeBytes(dir / "x.bin", {0xFF, 0xF1, 0x50, 0x80});
    // The finder reads through the callback it is handed, not from a path. It checks the size
    // before reading and accepts on the first byte alone, which is enough to show that its answer
    // reaches the source's type.
    FileSource::setTypeFinder([](const FileSource::ReadAt& read, LONGLONG size, GUID* subtype) {
        BYTE head[2] = {};
        if (size < 2 || read(0, 2, head) != 2 || head[0] != 0xFF) return false;
        *subtype = MEDIASUBTYPE_ADTS;
        return true;
    });
    auto source = ComPtr<FileSource>::adopt(FileSource::create());
    ASSERT_EQ(source->Load(utf8ToUtf16((dir / "x.bin").string()).c_str(), nullptr), S_OK);
    // The finder is set on the class, not on one source, so it is reset before other tests load
    // files. Reading the type afterwards also shows that it was settled during Load.
    FileSource::setTypeFinder(nullptr);
    EXPECT_EQ(source->type().subtype, MEDIASUBTYPE_ADTS);
}

MediaType pcm8k() {
    return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                     writeWaveFormatEx(pcmFormat(8000, 1, 16)));
}

// The source offers 20 samples of 64 bytes, but one must reach the sink. The run must still finish
// with a completion event and no abort, so the one-shot has to end the stream in an orderly way.
TEST(SampleGrabber, OneShotEndsTheStreamAfterTheFirstSampleAndKeepsItsBytes) {
    testkit::PatternConfig config;
    config.type = pcm8k();
    config.count = 20;
    config.size = 64;
    Chain chain;
    auto source = ComPtr<testkit::PatternSource>::adopt(testkit::PatternSource::create(config));
    auto grabber = ComPtr<SampleGrabber>::adopt(SampleGrabber::create());
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
    // Partial: audio of any kind; the connection takes the pattern's complete type.
    const MediaType audio(MEDIATYPE_Audio, GUID_NULL);
    ASSERT_EQ(grabber->SetMediaType(&audio), S_OK);
    ASSERT_EQ(grabber->SetOneShot(1), S_OK);
    ASSERT_EQ(grabber->SetBufferSamples(1), S_OK);
    LONG size = 0;
    // Buffering is on but no sample has arrived yet, so even a size query is refused.
    EXPECT_EQ(grabber->GetCurrentBuffer(&size, nullptr), E_INVALIDARG);
    ASSERT_EQ(source->output()->Connect(grabber->input(), nullptr), S_OK);
    ASSERT_EQ(grabber->output()->Connect(sink->input(), nullptr), S_OK);
    // The accepted type is fixed once the input is connected, so SetMediaType has to come before
    // Connect.
    EXPECT_EQ(grabber->SetMediaType(&audio), VFW_E_ALREADY_CONNECTED);
    MediaType connected;
    ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
    EXPECT_EQ(connected, pcm8k());
    chain.add(source.get());
    chain.add(grabber.get());
    chain.add(sink.get());
    ASSERT_TRUE(chain.runToCompletion());
    EXPECT_EQ(sink->samples().size(), 1u);
    // A null buffer turns the call into a size query, and the held sample's length comes back in
    // size.
    ASSERT_EQ(grabber->GetCurrentBuffer(&size, nullptr), S_OK);
    ASSERT_EQ(size, 64);
    std::vector<BYTE> buffer(64);
    // On input, size states the buffer's capacity. One byte short, 63 for 64, must be refused
    // rather than filled with a truncated copy.
    size = 63;
    EXPECT_EQ(grabber->GetCurrentBuffer(&size, buffer.data()), E_OUTOFMEMORY);
    // The capacity is set again because size is passed by pointer and the refused call may have
    // changed it.
    size = 64;
    ASSERT_EQ(grabber->GetCurrentBuffer(&size, buffer.data()), S_OK);
    // Byte j of the pattern's first sample is j, so this also proves that the buffer holds the
    // first sample unaltered.
    for (int j = 0; j < 64; ++j) EXPECT_EQ(buffer[static_cast<std::size_t>(j)], j);
}

TEST(SampleGrabber, RefusesTypesOutsideItsPartialType) {
    testkit::PatternConfig config;
    config.type = pcm8k();
    auto source = ComPtr<testkit::PatternSource>::adopt(testkit::PatternSource::create(config));
    auto grabber = ComPtr<SampleGrabber>::adopt(SampleGrabber::create());
    const MediaType video(MEDIATYPE_Video, GUID_NULL);
    ASSERT_EQ(grabber->SetMediaType(&video), S_OK);
    // The major types differ, audio against video, so the null subtype, which leaves the subtype
    // open, cannot rescue the connection.
    EXPECT_TRUE(FAILED(source->output()->Connect(grabber->input(), nullptr)));
    // The method index is checked even when the callback is null; 2 is out of range, as the
    // interface defines only 0 and 1.
    EXPECT_EQ(grabber->SetCallback(nullptr, 2), E_INVALIDARG);
}

}  // namespace
}  // namespace kel::graph::filters::test
