// The parser's view of a Dwa file behind a file source: packets, output type, the failures'
// texts, and the optional chunks.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DwaFixtures.h"
#include "DwaStreamLayout.h"
#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "dwaformat/CodecObject.h"
#include "dwaformat/DwaFile.h"
#include "dwaformat/MemoryRiffStream.h"
#include "graph/Guids.h"
#include "graph/testkit/ByteStreamSource.h"

namespace dwatest {
namespace {

using namespace kel::base;
using namespace kel::dwaformat;
using kel::com::ComPtr;
using kel::dwafilters::DwaStreamLayout;
using namespace kel::graph;
using Bytes = std::vector<uint8_t>;

// Puts a file's bytes behind the output pin of a byte stream source and reads them back through
// that pin's IAsyncReader, so the parser code meets them as it would in a graph. The destructor
// body gives up m_source's reference first; m_reader lets go of its own afterwards, as members are
// destroyed after the body.
class OverSource {
public:
    explicit OverSource(Bytes bytes) : m_source(kel::graph::testkit::ByteStreamSource::create()) {
        m_source->setBuffer(std::move(bytes), MEDIASUBTYPE_DwaFileForTest());
        ComPtr<kel::graph::IPin>(m_source->output()).queryInterface(m_reader);
    }
    ~OverSource() { m_source->Release(); }
    kel::graph::IAsyncReader& reader() { return *m_reader.get(); }
    DwaStreamLayout layout() { return kel::dwafilters::readDwaStreamLayout(reader()); }

private:
    static GUID MEDIASUBTYPE_DwaFileForTest() { return kFileFormatDwa; }
    kel::graph::testkit::ByteStreamSource* m_source;
    ComPtr<kel::graph::IAsyncReader> m_reader;
};

TEST(DwaStreamLayout, HundredFullRatePacketsMakeTwoSecondsOfVocx) {
    Bytes data;
    for (int i = 0; i < 100; ++i) {
        const Bytes p = packet(4, static_cast<uint8_t>(i));
        data.insert(data.end(), p.begin(), p.end());
    }
    OverSource source(vocxFile(data));
    const DwaStreamLayout layout = source.layout();
    ASSERT_EQ(layout.result, S_OK) << layout.error;
    EXPECT_EQ(layout.pinName, u"VOCX Out");
    EXPECT_EQ(layout.outputType.majortype, kel::graph::MEDIATYPE_Audio);
    EXPECT_EQ(layout.outputType.subtype, kCodecVocxVexlon);
    EXPECT_EQ(layout.outputType.formattype, kModeVariable);
    EXPECT_EQ(Bytes(layout.outputType.format().begin(), layout.outputType.format().end()),
              (Bytes{0, 0, 0, 0, 2, 0, 0, 0}));
    // Times are in units of 100 ns: 200'000 is 20 ms, and 100 packets of 20 ms come to 20'000'000,
    // or 2 seconds.
    EXPECT_EQ(layout.frameDuration(), 200'000);
    EXPECT_EQ(layout.duration(), 20'000'000);
    ASSERT_EQ(layout.packets.size(), 100u);
    // Positions count from the start of the file, header included, so the second packet begins one
    // packet length after kDwaHeaderBytes.
    EXPECT_EQ(layout.packets[1].position, kDwaHeaderBytes + packet(4).size());
    EXPECT_EQ(layout.packets[99].length, packet(4).size());
}

// Packet walks over odd data: a cut last packet and an undefined byte between two packets.
TEST(DwaStreamLayout, PacketTableOfOddData) {
    const Bytes full = packet(4), eighth = packet(1);
    Bytes cut = full;
    // The second copy lacks its last three bytes, so its rate byte promises more than the data
    // holds and only the first packet is expected in the table.
    cut.insert(cut.end(), full.begin(), full.end() - 3);
    Bytes stray = eighth;
    stray.push_back(0x7F);  // no rate byte
    stray.insert(stray.end(), eighth.begin(), eighth.end());
    // The stray case rests on this: a negative payload size marks 0x7F as a byte that starts no
    // packet. Were it a valid rate, the walk would take what follows as its payload instead of
    // stepping over one byte.
    ASSERT_LT(payloadOf(0x7F), 0);
    struct Case {
        const char* name;
        Bytes data;
        std::vector<uint32_t> positions;
    };
    const uint32_t d = kDwaHeaderBytes;
    const Case cases[] = {
        {"a packet cut by the chunk's end", cut, {d}},
        {"an undefined byte between two", stray, {d, d + static_cast<uint32_t>(eighth.size()) + 1}},
        {"no packets", Bytes{}, {}},
    };
    for (const Case& c : cases) {
        OverSource source(vocxFile(c.data));
        const DwaStreamLayout layout = source.layout();
        // Odd data is no failure: the result is S_OK even for empty data, which gives an empty
        // table.
        ASSERT_EQ(layout.result, S_OK) << c.name << ": " << layout.error;
        std::vector<uint32_t> positions;
        for (const DwaPacket& p : layout.packets) positions.push_back(p.position);
        EXPECT_EQ(positions, c.positions) << c.name;
    }
}

// Files the parser cannot lay out: each fails with its text; other RIFF forms without one.
TEST(DwaStreamLayout, BadFilesFailWithTheirTexts) {
    const Bytes packets = packet(4);
    const Bytes good = vocxFile(packets);
    struct Case {
        const char* name;
        Bytes file;
        HRESULT result;
        std::string error;
    };
    // Each edit changes the finished file in place. In a RIFF file the form type is at byte 8, the
    // first chunk's id at 12 and its data at 20. The 'data' chunk starts at 186, so a cut there
    // removes its header, and its little-endian length is at 190: 0x10 in byte 191 adds 4096 to
    // the 35 bytes of the packet, which makes the 4131 of the message.
    const Case cases[] = {
        {"version 3", vocxFile(packets, [](Bytes& b) { b[20] = 3; }), VFW_E_INVALID_FILE_FORMAT,
         "DWA version not supported"},
        {"a WAVE file", vocxFile(packets, [](Bytes& b) { std::memcpy(&b[8], "WAVE", 4); }),
         VFW_E_TYPE_NOT_ACCEPTED, ""},
        {"no RIFF at all", Bytes(64, 'x'), VFW_E_TYPE_NOT_ACCEPTED, ""},
        {"truncated before 'data'", Bytes(good.begin(), good.begin() + 186), VFW_E_INVALID_FILE_FORMAT,
         "unable to find 'data' chunk"},
        {"'data' claims bytes that are not there", vocxFile(packets, [](Bytes& b) { b[191] = 0x10; }),
         VFW_E_INVALID_FILE_FORMAT, "Bad length for 'data' chunk (4131) at pos = 186 in RIFF file"},
        {"no 'fmt '", vocxFile(packets, [](Bytes& b) { std::memcpy(&b[12], "fmx ", 4); }),
         VFW_E_INVALID_FILE_FORMAT, "unable to find 'fmt' chunk"},
    };
    for (const Case& c : cases) {
        OverSource source(c.file);
        const DwaStreamLayout layout = source.layout();
        EXPECT_EQ(layout.result, c.result) << c.name;
        EXPECT_EQ(layout.error, c.error) << c.name;
        EXPECT_TRUE(layout.packets.empty()) << c.name;
    }
}

// A reader of a file of 4 GiB or more whose length is all it answers; and one that cannot tell.
class LengthOnlyReader : public kel::com::ComObject<kel::graph::IAsyncReader> {
public:
    explicit LengthOnlyReader(LONGLONG length) : m_length(length) {}
    HRESULT RequestAllocator(kel::graph::IMemAllocator*, kel::graph::ALLOCATOR_PROPERTIES*,
                             kel::graph::IMemAllocator**) override {
        return E_NOTIMPL;
    }
    HRESULT Request(kel::graph::IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT WaitForNext(DWORD, kel::graph::IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT SyncReadAligned(kel::graph::IMediaSample*) override { return E_NOTIMPL; }
    // A failure is added as well as returned: with E_FAIL alone the layout code could still refuse
    // the file, and the test would not notice the read.
    HRESULT SyncRead(LONGLONG, LONG, BYTE*) override {
        ADD_FAILURE() << "nothing is read from this file";
        return E_FAIL;
    }
    HRESULT Length(LONGLONG* total, LONGLONG* available) override {
        // A negative m_length stands for a reader that cannot tell: the call fails and both
        // outputs stay unwritten.
        if (m_length < 0) return E_FAIL;
        *total = *available = m_length;
        return S_OK;
    }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }

private:
    LONGLONG m_length;
};

TEST(DwaStreamLayout, FilesOfFourGigabytesOrUnknownLengthAreRefusedUnread) {
    struct Case {
        LONGLONG length;
        std::string error;
    };
    // 0x100000000 is the smallest length over the limit. Cut to 32 bits it would be 0, and
    // 0x7FFFFFFFFFFF would be 0xFFFFFFFF, both within the limit, so the comparison has to be made
    // on the full 64-bit length.
    for (const Case& c : {Case{0x100000000LL, "file exceeds maximum size limit (0xFFFFFFFF)"},
                          Case{0x7FFFFFFFFFFFLL, "file exceeds maximum size limit (0xFFFFFFFF)"},
                          Case{-1, "unable to determine file size"}}) {
        ComPtr<kel::graph::IAsyncReader> reader(new LengthOnlyReader(c.length));
        const DwaStreamLayout layout = kel::dwafilters::readDwaStreamLayout(*reader.get());
        EXPECT_EQ(layout.result, VFW_E_INVALID_FILE_FORMAT) << c.length;
        EXPECT_EQ(layout.error, c.error) << c.length;
    }
}

TEST(DwaStreamLayout, OptionalChunksReadEachTimeOnTheirOwn) {
    const Bytes plain = vocxFile(packet(4));
    OverSource without(plain);
    EXPECT_EQ(kel::dwafilters::readStreamLabel(without.reader()), std::nullopt);
    EXPECT_EQ(kel::dwafilters::readStreamText(without.reader()), std::nullopt);
    EXPECT_EQ(kel::dwafilters::readStreamConfig(without.reader()), std::nullopt);

    MemoryRiffStream s(plain);
    // The label fills a chunk of 48 bytes; the zeros after "hi" are not part of the text read
    // back.
    Bytes label(48, 0);
    label[0] = 'h';
    label[1] = 'i';
    setRiffChunk(s, "labl", "data", label.data(), 48, 0, 0);
    // Two bytes in little-endian order, read back as 0x1234. The length 2 leaves out the zero that
    // ends the string literal.
    setRiffChunk(s, "cnfg", "labl", "\x34\x12", 2, 0, 0);
    OverSource with(s.bytes());
    EXPECT_EQ(kel::dwafilters::readStreamLabel(with.reader()), "hi");
    EXPECT_EQ(kel::dwafilters::readStreamConfig(with.reader()), 0x1234);
    // The added chunks leave the packet table as it was: one packet in 'data'.
    EXPECT_EQ(with.layout().packets.size(), 1u);
}

}  // namespace
}  // namespace dwatest
