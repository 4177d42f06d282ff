/*
 * Checks how stream times and file bytes travel through connected filters. The seeking tests put a
 * time-scaling pass-through behind a pattern source, set positions at the downstream end and read
 * them back at both ends. A third test writes a known byte pattern to a temporary file, reads it
 * through the asynchronous reader interface and then through a running chain of source, pull
 * reader and capture sink. Filters are held through adopted references, and the tests that connect
 * pins disconnect them before those references go.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "GraphTestHelpers.h"
#include "base/TextConversion.h"
#include "com/ComPtr.h"
#include "com/TaskMemory.h"
#include "graph/Seeking.h"
#include "graph/testkit/ByteStreamSource.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PassThrough.h"
#include "graph/testkit/PatternSource.h"
#include "graph/testkit/PullReader.h"
#include "graph/testkit/RecordingEventSink.h"
#include "graph/testkit/Teardown.h"

namespace kel::graph::testkit {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

// Plays twice as fast: upstream times are twice the times reported here.
class DoubleSpeed : public PosPassThru {
public:
    using PosPassThru::PosPassThru;

protected:
    // A position of 20 ticks set here asks for 40 ticks upstream. fromUpstream is the exact
    // inverse for even upstream times; an odd one loses half a unit in the integer division.
    LONGLONG toUpstream(LONGLONG time) override { return time * 2; }
    LONGLONG fromUpstream(LONGLONG time) override { return time / 2; }
};

// Replaces the position translator by overriding the factory method, so the rest of the
// pass-through is tested as it stands.
class FastPassThrough : public PassThrough {
public:
    std::unique_ptr<PosPassThru> createPosPassThru(IUnknown* owner, IPin* input) override {
        return std::make_unique<DoubleSpeed>(owner, input);
    }
};

TEST(PosPassThru, ConvertsTimesBothWaysThroughItsHook) {
    PatternConfig config;
    config.count = 100;
    config.sampleDuration = kTick;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto* raw = new FastPassThrough();
    // The object is created without an owner for its first reference. This call takes that
    // reference and adopt hands it to the smart pointer.
    raw->NonDelegatingAddRef();
    auto pass = ComPtr<FastPassThrough>::adopt(raw);
    ComPtr<IMediaSeeking> seeking;
    // Unconnected: no upstream to ask.
    ASSERT_EQ(ComPtr<IPin>(pass->output()).queryInterface(seeking), S_OK);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), VFW_E_NOT_CONNECTED);
    ASSERT_EQ(source->output()->Connect(pass->input(), nullptr), S_OK);
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    // 100 samples of one tick last 100 ticks at the source, and fromUpstream halves that to 50.
    EXPECT_EQ(duration, 50 * kTick);
    LONGLONG current = 20 * kTick, stop = 40 * kTick;
    // With the ReturnTime flags both variables are written back, so the values go through both
    // hooks: 20 ticks become 40 upstream and must return as 20.
    ASSERT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                    AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime),
              S_OK);
    EXPECT_EQ(current, 20 * kTick);
    EXPECT_EQ(stop, 40 * kTick);
    ComPtr<IMediaSeeking> upstream;
    ASSERT_EQ(ComPtr<IBaseFilter>(source.get()).queryInterface(upstream), S_OK);
    LONGLONG upCurrent = 0, upStop = 0;
    // Asking the source directly shows the unscaled positions. This proves that the stop was
    // converted as well as the start, which the round trip alone could not show.
    ASSERT_EQ(upstream->GetPositions(&upCurrent, &upStop), S_OK);
    EXPECT_EQ(upCurrent, 40 * kTick);
    EXPECT_EQ(upStop, 80 * kTick);
    GUID format;
    ASSERT_EQ(seeking->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    disconnectAll({source.get(), pass.get()});
}

TEST(SourceSeeking, ChecksFlagsAndTimeFormats) {
    PatternConfig config;
    config.count = 10;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(ComPtr<IBaseFilter>(source.get()).queryInterface(seeking), S_OK);
    LONGLONG value = 5;
    // A null pointer is refused when its flags ask for a position. A start cannot be incremental,
    // and a stop with the flag 0x40 is refused even though its pointer is valid.
    EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
    EXPECT_EQ(seeking->SetPositions(&value, AM_SEEKING_IncrementalPositioning, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(seeking->SetPositions(nullptr, 0, &value, 0x40), E_INVALIDARG);
    // An incremental stop counts from the start just set.
    LONGLONG start = 3 * kTick, length = 2 * kTick;
    ASSERT_EQ(seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &length,
                                    AM_SEEKING_IncrementalPositioning),
              S_OK);
    LONGLONG current = 0, stop = 0;
    seeking->GetPositions(&current, &stop);
    EXPECT_EQ(stop, 5 * kTick);
    const GUID other = MEDIATYPE_Audio;
    EXPECT_EQ(seeking->IsFormatSupported(&other), S_FALSE);
    EXPECT_EQ(seeking->SetTimeFormat(&other), E_INVALIDARG);
    LONGLONG converted = 0;
    EXPECT_EQ(seeking->ConvertTimeFormat(&converted, &other, 7, nullptr), E_INVALIDARG);
    // A null format stands for the one in use. Media time is converted to itself here, so 7 stays
    // 7.
    ASSERT_EQ(seeking->ConvertTimeFormat(&converted, nullptr, 7, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(converted, 7);
    DWORD asked = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos;
    // S_FALSE means that just a part of the requested capabilities is there. The missing one is
    // the current position, which the next call confirms with E_NOTIMPL.
    EXPECT_EQ(seeking->CheckCapabilities(&asked), S_FALSE);
    EXPECT_EQ(seeking->GetCurrentPosition(&current), E_NOTIMPL);
}

// Owns a file on disk from construction to destruction. The tests reach it by path, so it must
// outlive whatever reads it.
class TempFile {
public:
    explicit TempFile(const std::vector<BYTE>& bytes) {
        // mkstemp replaces the six X characters in place, so the string must be writable and holds
        // the real file name afterwards.
        std::string pattern =
            std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/graphXXXXXX";
        const int fd = ::mkstemp(pattern.data());
        // The ASSERT macros return from the function they are in, which a constructor does not
        // allow, so EXPECT is used.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        m_path = pattern;
    }
    ~TempFile() { ::unlink(m_path.c_str()); }
    std::u16string path() const { return utf8ToUtf16(m_path); }

private:
    std::string m_path;
};

TEST(ByteStreamSource, ReadsAFileWithinItsBounds) {
    std::vector<BYTE> bytes(1000);
    // The cast keeps the low eight bits. As 7 is odd, the pattern repeats after 256 bytes and not
    // sooner, so a read that is off by a few bytes gives different data.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i * 7);
    // Declared before the source, so it is destroyed after it and the file exists as long as the
    // source does.
    TempFile file(bytes);
    auto source = ComPtr<ByteStreamSource>::adopt(ByteStreamSource::create());
    EXPECT_EQ(source->Load(u"/nonexistent/graph-input", nullptr), E_FILE_NOT_FOUND);
    const std::u16string path = file.path();
    ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
    char16_t* name = nullptr;
    MediaType type;
    ASSERT_EQ(source->GetCurFile(&name, &type), S_OK);
    EXPECT_EQ(std::u16string(name), path);
    // GetCurFile returns the name in task memory that belongs to the caller.
    kel::com::CoTaskMemFree(name);
    EXPECT_EQ(type.majortype, MEDIATYPE_Stream);

    ComPtr<IAsyncReader> reader;
    ASSERT_EQ(ComPtr<IPin>(source->output()).queryInterface(reader), S_OK);
    LONGLONG total = 0, available = 0;
    ASSERT_EQ(reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 1000);
    BYTE buffer[20] = {};
    EXPECT_EQ(reader->SyncRead(100, 20, buffer), S_OK);
    EXPECT_EQ(buffer[0], bytes[100]);
    // 20 bytes from 990 pass the end at 1000, so 10 are read: the last lands in buffer[9] and
    // S_FALSE reports the short read. A start beyond the end gives S_FALSE too, while negative
    // arguments are errors.
    EXPECT_EQ(reader->SyncRead(990, 20, buffer), S_FALSE);
    EXPECT_EQ(buffer[9], bytes[999]);
    EXPECT_EQ(reader->SyncRead(5000, 4, buffer), S_FALSE);
    EXPECT_EQ(reader->SyncRead(-1, 4, buffer), E_INVALIDARG);
    EXPECT_EQ(reader->SyncRead(0, -4, buffer), E_INVALIDARG);

    // The whole file through a pull reader arrives unchanged.
    auto events = ComPtr<RecordingEventSink>::adopt(RecordingEventSink::create());
    PullConfig config;
    // 1000 bytes in chunks of 300 make samples of 300, 300, 300 and 100 bytes, hence the four
    // samples expected below.
    config.chunk = 300;
    auto pull = ComPtr<PullReader>::adopt(PullReader::create(config));
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
    ASSERT_EQ(source->output()->Connect(pull->input(), nullptr), S_OK);
    ASSERT_EQ(pull->output()->Connect(sink->input(), nullptr), S_OK);
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(sink.get()), static_cast<IBaseFilter*>(pull.get()),
                           static_cast<IBaseFilter*>(source.get())})
        f->JoinFilterGraph(events.get(), nullptr);
    // Started from the downstream end, so the sink is already running when the first sample
    // reaches it.
    sink->Run(0);
    pull->Run(0);
    source->Run(0);
    // Completion is reported after the end of the stream has reached the sink, so the captured
    // samples are final from here on.
    ASSERT_TRUE(events->waitFor(EC_COMPLETE, 1));
    std::vector<BYTE> got;
    for (const auto& s : sink->samples()) got.insert(got.end(), s.bytes.begin(), s.bytes.end());
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(sink->samples().size(), 4u);
    sink->Stop();
    pull->Stop();
    source->Stop();
    // The event sink is destroyed before the source, which was declared earlier, so the filters
    // leave it first.
    for (IBaseFilter* f : {static_cast<IBaseFilter*>(sink.get()), static_cast<IBaseFilter*>(pull.get()),
                           static_cast<IBaseFilter*>(source.get())})
        f->JoinFilterGraph(nullptr, nullptr);
    disconnectAll({source.get(), pull.get(), sink.get()});
}

}  // namespace
}  // namespace kel::graph::testkit
