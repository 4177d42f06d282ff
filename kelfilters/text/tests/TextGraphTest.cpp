// The text decoder in a playback graph: RenderFile of Kel files with text, the Kel filters
// registered into a test store with the stand-ins of the other filters and of glyphfilter's
// text render filter, whose samples are read back here.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "PushSource.h"
#include "base/DynamicLibrary.h"
#include "base/Registry.h"
#include "base/RegistryTree.h"
#include "base/TextConversion.h"
#include "com/ComPtr.h"
#include "com/ServerEntries.h"
#include "graph/FilterGraph.h"
#include "graph/Seeking.h"
#include "graph/testkit/CaptureSink.h"
#include "kelfilters/KelFilterIds.h"
#include "kelfilters/KelInterfaces.h"
#include "kelmodel/KelCharConverter.h"
#include "keltext/CKELTextDecoder.h"
#include "keltext/TimedTextWriter.h"
#include "standins/StandInIds.h"
#include "testsupport/KelFixture.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace text_graph_test {

namespace {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::filters;
using kel::com::ComPtr;
using kel::graph::testkit::CaptureSink;
using kel::graph::testkit::Record;
using kel::testsupport::KelFixture;

// Builds a whole playback graph from registered class ids. Each test has its own scratch directory
// and registry store, so registrations made in SetUp do not depend on what an earlier test left
// behind.
class TextGraph : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {KEL_FILTERS_SERVER, KEL_FILTERS_STANDINS}) {
            auto server = DynamicLibrary::load(path);
            ASSERT_TRUE(server) << path;
            ASSERT_EQ(server->entry<kel::com::DllRegisterServerFunction>("DllRegisterServer")(), S_OK)
                << path;
            m_servers.push_back(std::move(server));
        }
        // The stand-ins took the text decoder's class too: it goes back to the Kel filters.
        Registry::openDefault()->edit([](RegistryTree& tree) {
            tree.setValue("CLSID\\" + formatGuid(CLSID_KELTextDecoder) + "\\InprocServer32", "",
                          std::string(KEL_FILTERS_SERVER));
        });
        // The graph is counted once by hand, and adopt then takes over that reference instead of
        // adding its own.
        auto* graph = new FilterGraph();
        graph->AddRef();
        m_graph = ComPtr<FilterGraph>::adopt(graph);
    }
    void TearDown() override {
        // TearDown also runs when a fatal assertion ends SetUp early, and then there may be no
        // graph yet.
        if (!m_graph) return;
        m_graph->Stop();
        // filters() returns a separate list that holds its own references, so removing filters
        // here does not disturb a running enumeration.
        for (auto& filter : filters()) m_graph->RemoveFilter(filter.get());
    }

    std::vector<ComPtr<IBaseFilter>> filters() {
        std::vector<ComPtr<IBaseFilter>> out;
        ComPtr<IEnumFilters> list;
        m_graph->EnumFilters(list.put());
        IBaseFilter* filter = nullptr;
        // Next hands over a counted reference for each filter, which adopt keeps. The loop ends at
        // the first result other than S_OK.
        ULONG fetched = 0;
        while (list->Next(1, &filter, &fetched) == S_OK) out.push_back(ComPtr<IBaseFilter>::adopt(filter));
        return out;
    }
    // Returns the first filter in the graph with this class id, or null when there is none.
    ComPtr<IBaseFilter> filterOf(const CLSID& wanted) {
        for (auto& filter : filters()) {
            CLSID clsid{};
            filter->GetClassID(&clsid);
            if (clsid == wanted) return filter;
        }
        return nullptr;
    }
    // The returned raw pointer stays valid because m_sink holds the reference; a later call looks
    // the filter up again and replaces it. The cast relies on the filter registered under this
    // class id being a CaptureSink.
    CaptureSink* sink() {
        m_sink = filterOf(keltest::CLSID_GlyphTextRender);
        return m_sink ? static_cast<CaptureSink*>(m_sink.get()) : nullptr;
    }
    HRESULT renderFile(const std::filesystem::path& path) {
        return m_graph->RenderFile(utf8ToUtf16(path.string()).c_str(), nullptr);
    }
    HRESULT renderBytes(const kel::model::KelBytes& bytes) {
        const auto path = m_dir.path() / "file.jiv";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before renderFile opens it. Opening truncates, so repeated calls in one test
        // can reuse the name.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return renderFile(path);
    }

public:
    // Each comparison adds 0 or 1, giving the number of end-of-stream records so far. It is public
    // and static, like texts, because the DecoderRig tests use it too.
    static int endsOf(const CaptureSink& s) {
        int n = 0;
        for (Record r : s.records()) n += r == Record::EndOfStream;
        return n;
    }
    // Runs to the end of the stream without a clock; the sink's samples as UTF-16 texts.
    std::vector<std::u16string> play(int ends = 1) {
        m_graph->SetSyncSource(nullptr);
        EXPECT_EQ(m_graph->Run(), S_OK);
        CaptureSink* s = sink();
        EXPECT_TRUE(s->waitUntil([&](const CaptureSink& c) { return endsOf(c) >= ends; }));
        return texts(*s);
    }

public:
    static std::vector<std::u16string> texts(const CaptureSink& s) {
        std::vector<std::u16string> out;
        for (const auto& sample : s.samples()) {
            std::u16string text;
            // Joins byte pairs with the low byte first: 0x42 0x30 becomes U+3042. The bound i + 1
            // keeps an odd last byte from being read past the end, and the check below reports
            // such a sample.
            for (std::size_t i = 0; i + 1 < sample.bytes.size(); i += 2)
                text.push_back(static_cast<char16_t>(sample.bytes[i] | sample.bytes[i + 1] << 8));
            EXPECT_EQ(sample.bytes.size() % 2, 0u);
            out.push_back(std::move(text));
        }
        return out;
    }

protected:
    // Declaration order counts here: m_store builds its path from m_dir, and the environment must
    // be set before SetUp opens the registry. Destruction runs backwards, so the references to the
    // sink and the graph go before the library objects.
    kel::testsupport::ScratchDir m_dir{"keltext-graph"};
    kel::testsupport::ScopedEnv m_store{"KEL_REGISTRY", (m_dir.path() / "registry").string()};
    std::vector<std::unique_ptr<DynamicLibrary>> m_servers;
    ComPtr<FilterGraph> m_graph;
    ComPtr<IBaseFilter> m_sink;
};

// Widens char by char without decoding, so it is right only for 7-bit text such as numbers and tag
// attributes.
std::u16string ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// Times are in 100-nanosecond units: sampleOpen(0, 8'000'000) gives start="0" end="8000000", a
// span of 0.8 seconds.
std::u16string sampleOpen(REFERENCE_TIME start, REFERENCE_TIME end) {
    return u"<sample start=\"" + ascii(std::to_string(start)) + u"\" end=\"" + ascii(std::to_string(end)) +
           u"\">";
}

// Builds the expected track element from the size in the sink's own connection type, so the test
// needs no fixed dimensions. The format block must hold at least eight bytes.
std::u16string trackOf(const MediaType& type, std::string_view halign, std::string_view valign) {
    const auto f = type.format();
    // Reads a 32-bit little-endian number: width at offset 0, height at offset 4. Bytes F0 00 00
    // 00 give 240.
    const auto le = [&](std::size_t at) {
        return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | f[at + 3] << 24;
    };
    const std::u16string w = ascii(std::to_string(le(0))), h = ascii(std::to_string(le(4)));
    return u"<track left=\"0\" top=\"0\" right=\"" + w + u"\" bottom=\"" + h + u"\" halign=\"" +
           ascii(halign) + u"\" valign=\"" + ascii(valign) +
           u"\" color=\"#00ffffff\"> <box left=\"0\" top=\"0\" right=\"" + w + u"\" bottom=\"" + h +
           u"\" color=\"#00ffffff\"/> <fonttable> <fontrec id=\"0\" name=\"Courier New\"/> </fonttable> "
           u"<font "
           u"id=\"0\" color=\"#ff000000\" size=\"16\"></font> </track>";
}

TEST_F(TextGraph, ExampleFileDeliversItsSpans) {
    ASSERT_EQ(renderFile(std::filesystem::path(KEL_EXAMPLES_DIR) / "text.jiv"), S_OK);
    ASSERT_NE(sink(), nullptr);
    ASSERT_NE(filterOf(CLSID_KELTextDecoder), nullptr);
    const auto got = play();
    const auto samples = sink()->samples();
    ASSERT_EQ(got.size(), 4u);
    const MediaType type = sink()->types().at(0);
    EXPECT_EQ(type.formattype, FORMAT_KelFrame);
    ASSERT_EQ(type.formatSize(), 16u);
    // The prologue and the first track travel in front of the first sample. A track appears again
    // only at the third one, where the alignment changes from centred to left and top.
    const std::u16string head = std::u16string(kel::text::kPrologue) + trackOf(type, "hcenter", "vcenter");
    EXPECT_EQ(got[0], head + sampleOpen(0, 8'000'000) + u"Hello</sample>");
    EXPECT_EQ(got[1], sampleOpen(8'000'000, 20'000'000) + u"Hello, world</sample>");
    EXPECT_EQ(got[2], trackOf(type, "left", "top") + sampleOpen(20'000'000, 40'000'000) +
                          u"Kel files carry text too.</sample>");
    // The end time is taken from the delivered sample rather than fixed here. The last sample also
    // carries the closing textstream tag.
    EXPECT_TRUE(got[3].starts_with(sampleOpen(40'000'000, samples[3].stop)));
    EXPECT_TRUE(got[3].ends_with(u"Kel files carry text too.</sample></textstream>"));
    // The sample length counts bytes, two for each UTF-16 unit, with no terminator included.
    for (std::size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(samples[i].length, LONG(got[i].size() * 2)) << i;
    EXPECT_EQ(samples[1].start, 8'000'000);
    EXPECT_EQ(samples[1].stop, 20'000'000);
}

// The text holds raw bytes in the encoding that charSet selects, not UTF-8.
struct SetCase {
    int charSet;
    std::string text;
};

TEST_F(TextGraph, EveryCharacterSetThroughTheParser) {
    const SetCase cases[] = {{0, "a&b"},       {1, "caf\xe9"},   {2, "\xa1"},      {3, "\xa1"},
                             {4, "\xa1"},      {5, "\xb0"},      {6, "\xc7"},      {7, "\xe1"},
                             {8, "\xe0"},      {9, "\xd0"},      {10, "\xa1"},     {11, "\x82\xa0\\"},
                             {12, "\xb0\xa1"}, {13, "\xb0\xa1"}, {14, "\xa4\x40"}, {15, "\xa4\xb3"}};
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.charSet);
        KelFixture fixture = KelFixture::placed(5, 0);
        // The number written to the file is one above the index the converter takes: case 0 is
        // stored as 1.
        fixture.charSet(c.charSet + 1)
            .textAt(0, "<FONT COLOR=\"#00FF00\">" + c.text + "</FONT><BR>" + c.text, 1, 3)
            .textControlAt(500, 5)
            .textAt(1000, "<R\"x\">" + c.text + "</R>", 1, 3, true);
        ASSERT_EQ(renderBytes(fixture.bytes()), S_OK);
        const auto got = play();
        ASSERT_EQ(got.size(), 3u);
        std::u16string converted;
        // The expected text comes from the same converter, so this checks the way through parser
        // and decoder, not the conversion tables themselves.
        kel::model::KelCharConverter::forCharSet(c.charSet)->convert(
            {reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()}, converted);
        std::u16string escaped;
        // Escaping follows conversion, on whole UTF-16 units. Only the ampersand needs it, as no
        // case contains angle brackets: "a&b" becomes "a&amp;b".
        for (char16_t u : converted) escaped += u == u'&' ? std::u16string(u"&amp;") : std::u16string(1, u);
        // The decoder rewrites the markup: the colour #00FF00 gains an opaque alpha in front,
        // giving #ff00ff00, and BR becomes a line feed.
        const std::u16string green = u"<FONT color=\"#ff00ff00\">" + escaped + u"</FONT>\n" + escaped;
        EXPECT_TRUE(got[0].ends_with(sampleOpen(0, 5'000'000) + green + u"</sample>"));
        EXPECT_TRUE(got[0].starts_with(kel::text::kPrologue));
        EXPECT_TRUE(got[2].ends_with(u"<R ruby =\"x\">" + escaped + u"</R></sample></textstream>"));
        m_graph->Stop();
        // The graph is emptied before the next round, so that sink() finds the newly rendered
        // filter and not the one holding this round's samples.
        for (auto& filter : filters()) m_graph->RemoveFilter(filter.get());
        m_sink = nullptr;
    }
}

TEST_F(TextGraph, UnknownCharacterSetDeliversNothing) {
    // Version 2.0 files knew no ISO 8859 sets: the parser reads this one as unknown.
    KelFixture fixture = KelFixture::placed(2, 0);
    fixture.charSet(2).textAt(0, "a").textAt(1000, "b");
    ASSERT_EQ(renderBytes(fixture.bytes()), S_OK);
    ASSERT_NE(sink(), nullptr);
    // The graph still renders and reaches end of stream; play() returns once that arrives, with no
    // samples collected.
    EXPECT_TRUE(play().empty());
}

TEST_F(TextGraph, CharacterSetChangeReconnectsTheOutput) {
    KelFixture fixture = KelFixture::placed(5, 0);
    fixture.charSet(12).textAt(0, "\xb0\xa1").textAt(1000, "b");
    ASSERT_EQ(renderBytes(fixture.bytes()), S_OK);
    ASSERT_NE(sink(), nullptr);
    ComPtr<IKELInfo> info;
    ASSERT_EQ(filterOf(CLSID_KELFileParser).queryInterface(info), S_OK);
    // Called on the parser after rendering but before Run, so the connections already exist when
    // the set is chosen.
    ASSERT_EQ(info->setCharacterSet(kel::model::KEL_CHAR_SET_SHIFTJIS), S_OK);
    const auto got = play();
    ASSERT_FALSE(got.empty());
    // The Hangul syllable's bytes read in Shift_JIS are two half-width katakana.
    EXPECT_TRUE(got[0].ends_with(u"\uFF70\uFF61</sample>"));
}

// The decoder alone between a pushing source and a capture sink.
class DecoderRig : public ::testing::Test {
protected:
    // Packs the three values as 32-bit little-endian numbers, 12 bytes in all. A width of 176
    // becomes B0 00 00 00.
    static MediaType eventsType(int charSet, int width, int height) {
        std::vector<std::uint8_t> block;
        for (int v : {charSet, width, height})
            for (int shift = 0; shift < 32; shift += 8)
                block.push_back(static_cast<std::uint8_t>(v >> shift));
        return MediaType(MEDIATYPE_KelText, MEDIASUBTYPE_KelTextEvents, FORMAT_KelText, block);
    }
    void SetUp() override {
        auto* graph = new FilterGraph();
        graph->AddRef();
        m_graph = ComPtr<FilterGraph>::adopt(graph);
        m_source = ComPtr<kel::filters::test::PushSource>::adopt(
            kel::filters::test::PushSource::create(eventsType(1, 240, 320)));
        auto* decoder = new kel::text::CKELTextDecoder();
        decoder->AddRef();
        m_decoder = ComPtr<kel::text::CKELTextDecoder>::adopt(decoder);
        m_sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(
            CaptureSink::Keep::Bytes, MediaType(MEDIATYPE_KelText, MEDIASUBTYPE_KelTimedText)));
        for (IBaseFilter* f :
             {static_cast<IBaseFilter*>(m_source.get()), static_cast<IBaseFilter*>(m_decoder.get()),
              static_cast<IBaseFilter*>(m_sink.get())})
            ASSERT_EQ(m_graph->AddFilter(f, nullptr), S_OK);
        // Connected in stream order, because the decoder's output type carries the frame size it
        // gets from its input type.
        ASSERT_EQ(m_graph->ConnectDirect(m_source->output(), m_decoder->input(), nullptr), S_OK);
        ASSERT_EQ(m_graph->ConnectDirect(m_decoder->output(), m_sink->GetPin(0), nullptr), S_OK);
        m_graph->SetSyncSource(nullptr);
    }
    void TearDown() override {
        m_graph->Stop();
        for (IBaseFilter* f :
             {static_cast<IBaseFilter*>(m_source.get()), static_cast<IBaseFilter*>(m_decoder.get()),
              static_cast<IBaseFilter*>(m_sink.get())})
            m_graph->RemoveFilter(f);
    }
    // Frames the text with two bytes before and five after, so "a" makes an 8-byte packet. The
    // stop time is only start + 1; a sample normally lasts until the next packet's start instead.
    void packet(std::string_view text, REFERENCE_TIME start) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(text.size() + 7);
        bytes.push_back(1);
        bytes.push_back(0);
        for (char c : text) bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.resize(bytes.size() + 5, 0);
        m_source->push(bytes, start, start + 1, false);
    }

    ComPtr<FilterGraph> m_graph;
    ComPtr<kel::filters::test::PushSource> m_source;
    ComPtr<kel::text::CKELTextDecoder> m_decoder;
    ComPtr<CaptureSink> m_sink;
};

TEST_F(DecoderRig, FlushStartsANewDocument) {
    ASSERT_EQ(m_graph->Run(), S_OK);
    packet("a", 0);
    packet("b", 10);
    m_source->drain();
    // Only "a" is out: "b" waits in the decoder until a later packet or the end of the stream
    // settles its end time.
    ASSERT_EQ(m_sink->samples().size(), 1u);
    // The flush drops the waiting "b", so the three samples in the end are "a", "c" and "d", and
    // "c" opens with a fresh prologue.
    ASSERT_EQ(m_decoder->input()->BeginFlush(), S_OK);
    ASSERT_EQ(m_decoder->input()->EndFlush(), S_OK);
    packet("c", 20);
    packet("d", 30);
    m_source->endOfStream();
    ASSERT_TRUE(m_sink->waitUntil([](const CaptureSink& c) { return TextGraph::endsOf(c) >= 1; }));
    const auto got = TextGraph::texts(*m_sink);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].starts_with(kel::text::kPrologue));
    EXPECT_TRUE(got[1].starts_with(kel::text::kPrologue));
    EXPECT_TRUE(got[1].ends_with(sampleOpen(20, 30) + u"c</sample>"));
    // No packet follows "d", so its own stop time of 31 is used.
    EXPECT_TRUE(got[2].ends_with(sampleOpen(30, 31) + u"d</sample></textstream>"));
}

TEST_F(DecoderRig, InputTypeChangeReconnectsTheOutputWithTheNewSize) {
    const MediaType wider = eventsType(11, 176, 144);
    // The source takes the new type first, so that it agrees with the type the reconnection
    // proposes.
    m_source->setType(wider);
    ASSERT_EQ(m_graph->ReconnectEx(m_source->output(), &wider), S_OK);
    MediaType out;
    ASSERT_EQ(m_sink->GetPin(0)->ConnectionMediaType(&out), S_OK);
    EXPECT_EQ(out, MediaType(MEDIATYPE_KelText, MEDIASUBTYPE_KelTimedText, FORMAT_KelFrame,
                             kel::text::timedTextFrameFormat(176, 144)));
    ASSERT_EQ(m_graph->Run(), S_OK);
    packet("\x82\xa0", 0);
    m_source->endOfStream();
    ASSERT_TRUE(m_sink->waitUntil([](const CaptureSink& c) { return TextGraph::endsOf(c) >= 1; }));
    const auto got = TextGraph::texts(*m_sink);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find(u"right=\"176\" bottom=\"144\""), std::u16string::npos);
    // Two bytes giving one character shows that the new character set reached the decoder along
    // with the size. The only sample is both first and last, so it has the track and the closing
    // tag.
    EXPECT_TRUE(got[0].ends_with(u"\u3042</sample></textstream>"));
}

}  // namespace

}  // namespace text_graph_test
