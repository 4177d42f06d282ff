// The parser in a graph: its output, the packets it delivers and their times, seeking, the
// failures that refuse a file, the optional chunks and a read failure while delivering.

#include <gtest/gtest.h>

#include <string>

#include "DwaFixtures.h"
#include "DwaParser.h"
#include "DwaParserPins.h"
#include "com/Bstr.h"
#include "graph/MediaSample.h"
#include "graph/MemoryPropertyBag.h"
#include "graph/Properties.h"
#include "graph/Seeking.h"

namespace dwatest {
namespace {

using namespace kel::base;
using namespace kel::graph;
using kel::dwafilters::DwaParser;
using kel::graph::testkit::ByteStreamSource;

// Plays files built in memory through a byte source, DwaParser and a capture sink, and compares
// the packets, times, read ranges and errors. Constructing ParserChain connects the source to the
// parser; that is when the parser reads the file's layout and gets its output pin, so connectSink
// and run come after it. Delivery happens on the parser's thread, so the tests wait for the end of
// the stream or for an event before they read the sink. Broken files are made by patching bytes at
// fixed offsets, which depend on the header layout of the fixtures.
struct ParserChain : Chain {
    ComPtr<ByteStreamSource> source;
    ComPtr<DwaParser> parser;
    // The result of connecting source and parser. It is kept and not asserted, because the tests
    // of unplayable files expect a failure here.
    HRESULT connected = E_FAIL;

    explicit ParserChain(const Bytes& file) {
        source = ComPtr<ByteStreamSource>::adopt(ByteStreamSource::create());
        // The bytes have to be in place before ConnectDirect, since the parser examines the file
        // while it connects.
        source->setBuffer(file, kel::dwafilters::MEDIASUBTYPE_DwaFile);
        auto* p = new DwaParser();
        // adopt takes over the reference added here, so the ComPtr releases it and no Release is
        // written out.
        p->AddRef();
        parser = ComPtr<DwaParser>::adopt(p);
        add(source.get());
        add(parser.get());
        connected = graph->ConnectDirect(source->output(), parser->GetPin(0), nullptr);
    }
    // Needs a successful connection first: after a failed one the parser has a single pin and
    // there is no pin 1 to pass on.
    HRESULT connectSink() { return graph->ConnectDirect(parser->GetPin(1), sink->GetPin(0), nullptr); }
    // The result code is dropped; with no error recorded, get_Error returns S_FALSE and the text
    // is empty.
    std::string error() {
        kel::com::Bstr text;
        parser->get_Error(text.put());
        return text.toUtf8();
    }
    // Seeking is asked of the output pin, so this too needs a connected input. It works before the
    // sink is connected.
    ComPtr<IMediaSeeking> seeking() {
        ComPtr<IMediaSeeking> s;
        ComPtr<IPin>(parser->GetPin(1)).queryInterface(s);
        return s;
    }
};

const kel::dwaformat::GUID kOtherCodec = makeGuid("{0F0E0D0C-0B0A-0908-0706-050403020100}");

// Overwrites in place and never grows the buffer. There is no range check: pos plus the number of
// bytes must stay within b.
void setBytes(Bytes& b, size_t pos, std::initializer_list<uint8_t> v) {
    std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(pos));
}

// A file of a codec without a codec object: its packets are found by the format record's rate
// map (the 13K map here) and its figures come from the record. Offsets into the file: the 'fmt '
// record starts at 20, the 'vrat' flag at 178.
Bytes otherCodecFile(const Bytes& data, const std::function<void(Bytes&)>& edit = {}) {
    return vocxFile(
        data,
        [&](Bytes& b) {
            // Numbers in the record are stored low byte first, so {35, 0} is a packet size of 35.
            setBytes(b, 20 + 102, {35, 0});
            // The rate map, at offset 110 of the record. Zeroing its first two bytes is enough to
            // make it count as empty, as a case further down does.
            setBytes(b, 20 + 110, {4, 0, 0, 0, 3, 1, 7, 2, 16, 3, 34, 4});
            // The caller's edit runs last, so it can overwrite the packet size and the map set
            // just before.
            if (edit) edit(b);
        },
        kOtherCodec);
}

// Works only on data whose packets all have the full-rate size of 35 bytes: 50 packets from number
// 25 are bytes 875 up to 2,625.
Bytes packetsOf(const Bytes& data, size_t first, size_t count) {
    const size_t size = packet(4).size();
    return Bytes(data.begin() + static_cast<long>(first * size),
                 data.begin() + static_cast<long>((first + count) * size));
}

TEST(DwaParser, HundredFullRatePacketsPlayAsTwoSamplesThenEnd) {
    const Bytes data = fullRatePackets(100);
    ParserChain chain(vocxFile(data));
    ASSERT_EQ(chain.connected, S_OK) << chain.error();
    ASSERT_EQ(chain.parser->GetPinCount(), 2);
    // The AMR stream that the file source types by its check bytes is not read here.
    EXPECT_EQ(chain.parser->GetPin(0)->CheckMediaType(
                  MediaType(MEDIATYPE_Stream, kel::dwafilters::MEDIASUBTYPE_AmrStream)),
              VFW_E_TYPE_NOT_ACCEPTED);
    auto* out = chain.parser->GetPin(1);
    EXPECT_EQ(out->name(), u"VOCX Out");
    LONGLONG duration = 0;
    ASSERT_EQ(chain.seeking()->GetDuration(&duration), S_OK);
    // 100 packets of 200,000 units each, which is two seconds. The duration is known before
    // anything is connected to the output.
    EXPECT_EQ(duration, 20'000'000);

    ASSERT_EQ(chain.connectSink(), S_OK);
    const MediaType& type = out->connectionType();
    EXPECT_EQ(type.subtype, kel::dwaformat::kCodecVocxVexlon);
    EXPECT_EQ(type.formattype, kel::dwaformat::kModeVariable);
    ASSERT_EQ(chain.run(), S_OK);
    ASSERT_TRUE(chain.ended());
    const auto samples = chain.sink->samples();
    // A sample takes up to 50 packets, so 100 packets make two samples of 10,000,000 units each.
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].start, 0);
    EXPECT_EQ(samples[0].stop, 10'000'000);
    EXPECT_EQ(samples[1].start, 10'000'000);
    EXPECT_EQ(samples[1].stop, 20'000'000);
    // Only the first sample after a start is marked as a discontinuity; the second continues it.
    EXPECT_TRUE(samples[0].flags & AM_SAMPLE_DATADISCONTINUITY);
    EXPECT_FALSE(samples[1].flags & AM_SAMPLE_DATADISCONTINUITY);
    EXPECT_EQ(chain.bytes(), data);
    LONG code = 0;
    EXPECT_EQ(chain.graph->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
}

TEST(DwaParser, SeekingRestartsAtThePacketOfTheNewStartAndStopsAtTheStop) {
    const Bytes data = fullRatePackets(100);
    ParserChain chain(vocxFile(data));
    ASSERT_EQ(chain.connected, S_OK);
    ASSERT_EQ(chain.connectSink(), S_OK);
    ASSERT_EQ(chain.run(), S_OK);
    ASSERT_TRUE(chain.ended());
    // Drops what the first pass delivered, so the samples checked next are those sent after the
    // seek.
    chain.sink->clear();

    // Half a second in, while the thread waits after the end.
    LONGLONG start = 5'000'000, stop = 0;
    // The stop is passed with NoPositioning, so its 0 is ignored and delivery goes on to the end
    // of the file.
    ASSERT_EQ(chain.seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                            AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(chain.ended());
    auto samples = chain.sink->samples();
    ASSERT_EQ(samples.size(), 2u);
    // Stamps count from the new start, so they begin at 0 again, while the segment start below
    // carries the 5,000,000.
    EXPECT_EQ(samples[0].start, 0);
    EXPECT_EQ(samples[0].stop, 10'000'000);
    EXPECT_TRUE(samples[0].flags & AM_SAMPLE_DATADISCONTINUITY);
    // 5,000,000 / 200,000 = 25, so delivery resumes at packet 25. The 75 packets left split into a
    // full sample of 50 and a last one of 25.
    EXPECT_EQ(samples[0].bytes, packetsOf(data, 25, 50));
    EXPECT_EQ(samples[1].bytes, packetsOf(data, 75, 25));
    EXPECT_EQ(chain.sink->lastSegmentStart(), 5'000'000);

    // From 0.5 s to 1 s: the stop is a media time, not one relative to the start. Each of the two
    // changes restarts the delivery; what counts is what came after the last flush.
    chain.sink->clear();
    stop = 10'000'000;
    ASSERT_EQ(chain.seeking()->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                            AM_SEEKING_AbsolutePositioning),
              S_OK);
    // An end of stream may be followed by another flush and restart, so the wait is for one that
    // is the latest record.
    ASSERT_TRUE(chain.sink->waitUntil([](const testkit::CaptureSink& s) {
        const auto records = s.records();
        return !records.empty() && records.back() == testkit::Record::EndOfStream;
    }));
    const auto records = chain.sink->records();
    // Searching backwards finds the last flush, and the range from rbegin to it holds exactly the
    // records that came after it.
    const auto lastFlush = std::find(records.rbegin(), records.rend(), testkit::Record::EndFlush);
    ASSERT_NE(lastFlush, records.rend());
    EXPECT_EQ(std::count(records.rbegin(), lastFlush, testkit::Record::Sample), 1);
    // The stop of 10,000,000 falls at packet 50, yet the expected sample holds packets 25 to 74:
    // it is a full sample, not one cut at the stop.
    EXPECT_EQ(chain.sink->samples().back().bytes, packetsOf(data, 25, 50));
}

// A byte with no payload size between two packets is skipped, and each run of packets that lie
// back to back is read at once; a packet cut by the chunk's end is not in the table.
TEST(DwaParser, PacketsAroundAStrayByteAreReadInTwoRuns) {
    // Packets of different rates, and so of different sizes, with different contents: finding the
    // next one depends on reading each rate byte correctly.
    const Bytes a = packet(4, 1), b = packet(1, 2), c = packet(2, 3), d = packet(4, 4);
    Bytes data = a;
    data.insert(data.end(), b.begin(), b.end());
    data.push_back(0x7F);  // no rate byte
    data.insert(data.end(), c.begin(), c.end());
    data.insert(data.end(), d.begin(), d.end() - 5);  // cut by the end of 'data'
    Chain chain;
    auto source = ComPtr<CountingSource>::adopt(CountingSource::create(vocxFile(data)));
    auto* parser = new DwaParser();
    parser->AddRef();
    chain.add(source.get());
    chain.add(parser);
    // Gives up the test's own reference. The raw pointer stays usable because the chain holds the
    // filter.
    parser->Release();
    ASSERT_EQ(chain.graph->ConnectDirect(source->output(), parser->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(chain.graph->ConnectDirect(parser->GetPin(1), chain.sink->GetPin(0), nullptr), S_OK);
    // Discards the reads made while connecting, so the list compared at the end holds those of the
    // delivery alone.
    source->takeReads();
    ASSERT_EQ(chain.run(), S_OK);
    ASSERT_TRUE(chain.ended());
    const auto samples = chain.sink->samples();
    ASSERT_EQ(samples.size(), 1u);
    Bytes expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(samples[0].bytes, expected);
    // Three packets of 200,000 units. The stray byte takes no time, and the cut packet adds none.
    EXPECT_EQ(samples[0].stop, 600'000);
    const int64_t at = kel::dwaformat::kDwaHeaderBytes;
    const auto reads = source->takeReads();
    // The second read starts one byte past the end of the first, which skips the stray byte, and
    // it stops before the cut packet. Both runs still end up in one sample.
    EXPECT_EQ(reads,
              (std::vector<std::pair<int64_t, int32_t>>{
                  {at, static_cast<int32_t>(a.size() + b.size())},
                  {at + static_cast<int64_t>(a.size() + b.size()) + 1, static_cast<int32_t>(c.size())}}));
}

// A file of a codec without codec object whose 'fmt ' ends before the rate map.
Bytes shortFormat() {
    const Bytes file = otherCodecFile(fullRatePackets(1));
    kel::dwaformat::MemoryRiffStream s(file);
    kel::dwaformat::readRiffHeader(s);
    // Keeps the first 110 bytes of the record. The rate map starts at offset 110, so it is the
    // first thing missing.
    kel::dwaformat::setRiffChunk(s, "fmt ", nullptr, &file[20], 110, 12, 0);
    return s.bytes();
}

// Files that cannot be played, damaged or not, fail their connection (a parser left connected
// without an output would count as a renderer that never completes); Error keeps the reason, and
// nothing is read past a chunk.
TEST(DwaParser, FilesThatCannotBeLaidOutFailTheConnectionWithTheirText) {
    const Bytes one = packet(4);
    // Its 'fmt ' record covers bytes 20 to 169, so cutting at 100 leaves a chunk that claims more
    // than the file has, and cutting at 10 does not even leave a whole RIFF header.
    const Bytes good = vocxFile(fullRatePackets(4));
    struct Case {
        const char* name;
        Bytes file;
        // A file that is not recognised as this RIFF form is refused as a type, with no text. One
        // that is recognised but cannot be laid out is an invalid file and has a text.
        HRESULT result;
        std::string error;
    };
    const Case cases[] = {
        {"no 'data'", vocxFile(one, [](Bytes& b) { std::memcpy(&b[178 + 8], "datx", 4); }),
         VFW_E_INVALID_FILE_FORMAT, "unable to find 'data' chunk"},
        {"version 3", vocxFile(one, [](Bytes& b) { b[20] = 3; }), VFW_E_INVALID_FILE_FORMAT,
         "DWA version not supported"},
        {"a var-rate flag of 0xFFFF0002",
         otherCodecFile(one,
                        [](Bytes& b) {
                            // Read low byte first, this is 0xFFFF0002. The whole 32-bit value has
                            // to be checked, as its low half alone would be just 2.
                            setBytes(b, 178, {2, 0, 0xFF, 0xFF});
                        }),
         VFW_E_INVALID_FILE_FORMAT, "invalid var-rate-flag in 'fmt' chunk"},
        {"an empty rate map",
         otherCodecFile(one,
                        [](Bytes& b) {
                            setBytes(b, 20 + 110, {0, 0});
                        }),
         VFW_E_INVALID_FILE_FORMAT, "no packet rate map given in 'fmt' chunk"},
        {"fixed packets of size 0",
         otherCodecFile(one,
                        [](Bytes& b) {
                            // A flag of 0 selects packets of fixed size, so the packet size set to
                            // 0 on the next line comes into play and the rate map does not.
                            setBytes(b, 178, {0, 0, 0, 0});
                            setBytes(b, 20 + 102, {0, 0});
                        }),
         VFW_E_INVALID_FILE_FORMAT, "invalid packet-size in 'fmt' chunk"},
        {"cut inside 'fmt '", Bytes(good.begin(), good.begin() + 100), VFW_E_INVALID_FILE_FORMAT,
         "Bad length for 'fmt ' chunk (150) at pos = 12 in RIFF file"},
        {"cut inside the RIFF header", Bytes(good.begin(), good.begin() + 10), VFW_E_TYPE_NOT_ACCEPTED, ""},
        {"'data' longer than the file",
         vocxFile(fullRatePackets(4),
                  [](Bytes& b) {
                      // The size field of 'data' is at 190. {0, 1, 0, 0} is 256, more than the 4 *
                      // 35 = 140 bytes that are there.
                      setBytes(b, 190, {0, 1, 0, 0});
                  }),
         VFW_E_INVALID_FILE_FORMAT, "Bad length for 'data' chunk (256) at pos = 186 in RIFF file"},
        {"RIFF and 'data' claiming 4 GiB",
         vocxFile(fullRatePackets(4),
                  [](Bytes& b) {
                      setBytes(b, 4, {0xFF, 0xFF, 0xFF, 0xFF});
                      // The chunk's contents start at 194, and 194 + 4,294,967,280 would wrap
                      // around to 178 in 32 bits, which looks like a position inside the file. The
                      // sum needs a wider type.
                      setBytes(b, 190, {0xF0, 0xFF, 0xFF, 0xFF});
                  }),
         VFW_E_INVALID_FILE_FORMAT, "Bad length for 'data' chunk (4294967280) at pos = 186 in RIFF file"},
        {"a short 'fmt ' without the rate map", shortFormat(), VFW_E_INVALID_FILE_FORMAT,
         "'fmt' chunk too small"},
        {"another RIFF form", vocxFile(fullRatePackets(1), [](Bytes& b) { std::memcpy(&b[8], "AVI ", 4); }),
         VFW_E_TYPE_NOT_ACCEPTED, ""},
    };
    for (const Case& c : cases) {
        ParserChain chain(c.file);
        EXPECT_EQ(chain.connected, c.result) << c.name;
        // Only the input pin is left: a refused file must not leave an output behind.
        EXPECT_EQ(chain.parser->GetPinCount(), 1) << c.name;
        EXPECT_EQ(chain.error(), c.error) << c.name;
        kel::com::Bstr text;
        EXPECT_EQ(chain.parser->get_Error(text.put()), c.error.empty() ? S_FALSE : S_OK) << c.name;
    }
}

TEST(DwaParser, AFileWithoutCodecObjectTakesItsFiguresFromTheFormatRecord) {
    ParserChain chain(otherCodecFile(fullRatePackets(3)));
    ASSERT_EQ(chain.connected, S_OK) << chain.error();
    EXPECT_EQ(chain.parser->GetPin(1)->name(), u"Out");
    LONGLONG duration = 0;
    chain.seeking()->GetDuration(&duration);
    // 3 packets of 200,000 units. With no codec object the time per packet has to come from the
    // format record.
    EXPECT_EQ(duration, 600'000);
}

TEST(DwaParser, OptionalChunksAsMediaContentAndPropertyBag) {
    const Bytes plain = vocxFile(packet(4));
    kel::dwaformat::MemoryRiffStream s(plain);
    // The text is shorter than the 48-byte chunk and padded with zeros; the title has to stop at
    // the first zero.
    Bytes label(48, 0);
    label[0] = 'h';
    label[1] = 'i';
    kel::dwaformat::setRiffChunk(s, "labl", "data", label.data(), 48, 0, 0);
    // The two bytes are shown as one 16-bit number stored low byte first, so AB 12 reads as 12AB.
    kel::dwaformat::setRiffChunk(s, "cnfg", "labl", "\xAB\x12", 2, 0, 0);

    struct Case {
        const char* name;
        Bytes file;
        // Also the expected result of get_MoreInfoText, which works because each file here has
        // both chunks or neither.
        HRESULT title;
        std::string titleText, moreInfo;
        std::vector<std::u16string> saved;
    };
    const Case cases[] = {
        {"with 'labl' and 'cnfg'", s.bytes(), S_OK, "hi", "CNFG: 12AB", {u"LABL", u"CNFG"}},
        {"without", plain, VFW_E_NOT_FOUND, "", "", {}},
    };
    for (const Case& c : cases) {
        ParserChain chain(c.file);
        ASSERT_EQ(chain.connected, S_OK) << c.name;
        ComPtr<IAMMediaContent> content;
        ASSERT_EQ(ComPtr<IBaseFilter>(chain.parser.get()).queryInterface(content), S_OK);
        kel::com::Bstr title, info, author, description;
        EXPECT_EQ(content->get_Title(title.put()), c.title) << c.name;
        EXPECT_EQ(title.toUtf8(), c.titleText) << c.name;
        EXPECT_EQ(content->get_MoreInfoText(info.put()), c.title) << c.name;
        EXPECT_EQ(info.toUtf8(), c.moreInfo) << c.name;
        EXPECT_EQ(content->get_Description(description.put()), VFW_E_NOT_FOUND) << c.name;
        EXPECT_EQ(content->get_AuthorName(author.put()), VFW_E_NOT_FOUND) << c.name;
        EXPECT_EQ(content->get_Title(nullptr), E_POINTER);

        ComPtr<IPersistMediaPropertyBag> persist;
        ASSERT_EQ(ComPtr<IBaseFilter>(chain.parser.get()).queryInterface(persist), S_OK);
        auto* bag = new MemoryPropertyBag();
        bag->AddRef();
        // Saving succeeds without the optional chunks too and then writes no names to the bag.
        EXPECT_EQ(persist->Save(bag, 1, 1), S_OK);
        EXPECT_EQ(bag->names(), c.saved) << c.name;
        bag->Release();
        EXPECT_EQ(persist->Load(nullptr), E_POINTER);
    }

    // No file: the readers cannot read.
    auto* lone = new DwaParser();
    lone->AddRef();
    ComPtr<IAMMediaContent> content;
    ComPtr<IBaseFilter>(lone).queryInterface(content);
    kel::com::Bstr title;
    // With no file connected the answer differs from the VFW_E_NOT_FOUND of a file that merely
    // lacks the chunk.
    EXPECT_EQ(content->get_Title(title.put()), E_INVALID_DATA);
    // Drops the reference held through the interface first, so the Release after it gives up the
    // last one the test holds.
    content.reset();
    lone->Release();
}

TEST(DwaParser, AReadFailureWhileDeliveringAbortsTheGraph) {
    const Bytes data = fullRatePackets(100);
    const Bytes file = vocxFile(data);
    ParserChain chain(file);
    ASSERT_EQ(chain.connected, S_OK);
    ASSERT_EQ(chain.connectSink(), S_OK);
    // The file shrinks under the parser: the second sample's packets are gone.
    chain.source->setBuffer(Bytes(file.begin(), file.begin() + kel::dwaformat::kDwaHeaderBytes + 60 * 35),
                            kel::dwafilters::MEDIASUBTYPE_DwaFile);
    ASSERT_EQ(chain.run(), S_OK);
    // The stream ends downstream, and the graph hears why.
    bool aborted = false;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Other events may come before the abort, so the loop goes on until it sees one or until 10
    // seconds pass without an event. The parameters of each event are freed, those of the abort
    // included.
    while (!aborted && chain.graph->GetEvent(&code, &p1, &p2, 10000) == S_OK) {
        aborted = code == EC_ERRORABORT;
        chain.graph->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(aborted);
    // Packets 0 to 49 went out whole. Packets 50 to 59 are still in the shortened file, but a
    // sample that cannot be read in full is not delivered in part.
    EXPECT_EQ(chain.sink->samples().size(), 1u);
}

TEST(DwaParser, DisconnectingTheInputTakesTheOutputAway) {
    ParserChain chain(vocxFile(fullRatePackets(3)));
    ASSERT_EQ(chain.connected, S_OK);
    ASSERT_EQ(chain.connectSink(), S_OK);
    IPin* old = chain.parser->GetPin(1);
    // Anyone who lists the pins relies on this number to notice a change, so it has to rise when
    // the output goes.
    const int version = chain.parser->pinVersion();
    ASSERT_EQ(chain.graph->Disconnect(chain.parser->GetPin(0)), S_OK);
    // Disconnect works on one pin at a time, so the source's end is released separately; otherwise
    // it could not be connected again below.
    ASSERT_EQ(chain.graph->Disconnect(chain.source->output()), S_OK);
    EXPECT_EQ(chain.parser->GetPinCount(), 1);
    EXPECT_GT(chain.parser->pinVersion(), version);
    // The test never disconnects the sink itself; the parser has to break that connection when it
    // takes its output away.
    EXPECT_FALSE(chain.sink->GetPin(0)->isConnected());
    // The old pin still answers whoever kept it.
    PIN_DIRECTION direction;
    EXPECT_EQ(old->QueryDirection(&direction), S_OK);
    // The same parser takes the file again and gets a new output, so nothing of the first
    // connection may stand in the way.
    EXPECT_EQ(chain.graph->ConnectDirect(chain.source->output(), chain.parser->GetPin(0), nullptr), S_OK);
    EXPECT_EQ(chain.parser->GetPinCount(), 2);
}

}  // namespace
}  // namespace dwatest
