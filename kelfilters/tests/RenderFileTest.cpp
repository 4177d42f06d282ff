// RenderFile on Kel files with the Kel filters and the stand-ins of the filters the
// parser's pins lead to, all registered into a store of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "KelFormatBlocks.h"
#include "PacketContents.h"
#include "base/DynamicLibrary.h"
#include "base/TextConversion.h"
#include "com/Bstr.h"
#include "com/ComPtr.h"
#include "com/ServerEntries.h"
#include "graph/FilterGraph.h"
#include "graph/FormatBlocks.h"
#include "graph/Guids.h"
#include "kelfilters/KelFilterIds.h"
#include "kelfilters/KelInterfaces.h"
#include "standins/StandInIds.h"
#include "testsupport/ScopedEnv.h"
#include "testsupport/ScratchDir.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::filters;
using namespace kel::graph;
using kel::com::ComPtr;

// Holds a graph and the servers its filters come from. Members are destroyed in reverse order, so
// m_graph goes before m_servers: filters must be released while the libraries with their code are
// still loaded. The scratch directory goes last.
class PlaybackStore : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* path : {KEL_FILTERS_SERVER, KEL_FILTERS_STANDINS}) {
            auto server = DynamicLibrary::load(path);
            ASSERT_TRUE(server) << path;
            ASSERT_EQ(server->entry<kel::com::DllRegisterServerFunction>("DllRegisterServer")(), S_OK)
                << path;
            m_servers.push_back(std::move(server));
        }
        auto* graph = new FilterGraph();
        // Makes the reference that adopt() takes over on the next line; adopt() adds none of its
        // own.
        graph->AddRef();
        m_graph = ComPtr<FilterGraph>::adopt(graph);
    }
    void TearDown() override {
        // SetUp may have stopped at a failed assertion before the graph was made.
        if (m_graph) {
            m_graph->Stop();
            // Removal works from a collected list, since taking filters out during the enumeration
            // would change what is being enumerated.
            std::vector<ComPtr<IBaseFilter>> all = filters();
            for (auto& filter : all) m_graph->RemoveFilter(filter.get());
        }
    }

    HRESULT renderFile(const KelBytes& bytes) {
        const auto path = m_dir.path() / "file.jiv";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before RenderFile opens it. Binary mode keeps the bytes unchanged on every
        // platform.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return m_graph->RenderFile(utf8ToUtf16(path.string()).c_str(), nullptr);
    }

    // Next() hands out a reference with each filter, and adopt() takes it over without adding
    // another. The first result other than S_OK ends the list.
    std::vector<ComPtr<IBaseFilter>> filters() {
        std::vector<ComPtr<IBaseFilter>> out;
        ComPtr<IEnumFilters> list;
        m_graph->EnumFilters(list.put());
        IBaseFilter* filter = nullptr;
        ULONG fetched = 0;
        while (list->Next(1, &filter, &fetched) == S_OK) out.push_back(ComPtr<IBaseFilter>::adopt(filter));
        return out;
    }
    // Keyed by the printed class id. Reading a class that is absent through operator[] gives 0,
    // which the Backout test relies on.
    std::map<std::string, int> classCounts() {
        std::map<std::string, int> out;
        for (auto& filter : filters()) {
            CLSID clsid{};
            filter->GetClassID(&clsid);
            ++out[formatGuid(clsid)];
        }
        return out;
    }
    // Null when the graph has no parser. parserPins() uses the result directly, so it needs a
    // graph in which a file was rendered.
    ComPtr<IBaseFilter> parser() {
        for (auto& filter : filters()) {
            CLSID clsid{};
            filter->GetClassID(&clsid);
            if (clsid == CLSID_KELFileParser) return filter;
        }
        return nullptr;
    }
    // The parser's output pins by name, with the type of their connection (empty when unconnected).
    std::map<std::u16string, MediaType> parserPins() {
        std::map<std::u16string, MediaType> out;
        ComPtr<IEnumPins> pins;
        parser()->EnumPins(pins.put());
        IPin* pin = nullptr;
        ULONG fetched = 0;
        while (pins->Next(1, &pin, &fetched) == S_OK) {
            // Takes over the reference from Next(), so it is given back on the continue path too.
            ComPtr<IPin> held = ComPtr<IPin>::adopt(pin);
            PIN_INFO info{};
            pin->QueryPinInfo(&info);
            // QueryPinInfo returns the filter with a reference added. Without this release the
            // parser would never be destroyed.
            if (info.pFilter) info.pFilter->Release();
            if (info.dir != PINDIR_OUTPUT) continue;
            MediaType type;
            pin->ConnectionMediaType(&type);
            out[info.achName] = type;
        }
        return out;
    }

    kel::testsupport::ScratchDir m_dir{"kelfilters-render"};
    kel::testsupport::ScopedEnv m_store{"KEL_REGISTRY", (m_dir.path() / "registry").string()};
    std::vector<std::unique_ptr<DynamicLibrary>> m_servers;
    ComPtr<FilterGraph> m_graph;
};

std::vector<std::uint8_t> blockOf(const MediaType& type) {
    return {type.format().begin(), type.format().end()};
}

// Builds an expected format block from 32-bit fields, lowest byte first: 44100 is 0xAC44 and gives
// 44 AC 00 00. The cast to unsigned makes the shifts well defined for negative values.
std::vector<std::uint8_t> littleEndian32(std::initializer_list<std::int32_t> values) {
    std::vector<std::uint8_t> out;
    for (std::int32_t v : values)
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(std::uint32_t(v) >> shift));
    return out;
}

// One file with a note, a text, a picture and an AAC wave must bring up a stream for each of them
// plus both mixers. The checks go from the filters in the graph to the pins of the parser and then
// to the format block on each connection.
TEST_F(PlaybackStore, RenderFileBuildsTheMixersAndEveryStream) {
    KelFixture builder = KelFixture::placed(5, 30);
    builder.poly(5)
        .noteAt(0, 0, 20, 10)
        .textAt(0, "hello")
        .pictureAt(100, 2, pngHead(120, 90))
        .waveAt(0, 7, 44100, adtsFrame(4, 2, 12));
    ASSERT_EQ(renderFile(builder.bytes()), S_OK);
    auto counts = classCounts();
    for (const GUID* clsid : {&CLSID_KELFileParser, &CLSID_KELVideoMixer, &CLSID_KELAudioMixer,
                              &CLSID_KELTextDecoder, &CLSID_KELImageDecoder, &CLSID_KELSynthFilter})
        EXPECT_EQ(counts[formatGuid(*clsid)], 1) << formatGuid(*clsid);
    EXPECT_EQ(counts[formatGuid(CLSID_StandInOutputSink)], 2);

    auto pins = parserPins();
    std::vector<std::u16string> names;
    // The map is ordered by name, so the comparison does not depend on the order in which the
    // parser made its pins. The list is complete: an extra output pin fails it.
    for (const auto& [name, type] : pins) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"AAC", u"Audio Mixer", u"Image", u"Synth", u"Text",
                                                  u"Video Mixer"}));
    // The 120 by 90 of the picture's header turns up here and again in the Image and Text blocks.
    EXPECT_EQ(blockOf(pins[u"Video Mixer"]), littleEndian32({120, 90, 0, 7}));
    EXPECT_EQ(pins[u"Video Mixer"].subtype, MEDIASUBTYPE_KelVideoMix);
    EXPECT_EQ(blockOf(pins[u"Image"]), littleEndian32({120, 90, 0, 0}));
    EXPECT_EQ(blockOf(pins[u"Text"]), littleEndian32({0, 120, 90}));
    EXPECT_EQ(blockOf(pins[u"Audio Mixer"]), littleEndian32({44100}));
    EXPECT_EQ(pins[u"AAC"].subtype, MEDIASUBTYPE_KelAac);
    // The expected block is built from the same frame, rate and channel count that went into the
    // file.
    EXPECT_EQ(blockOf(pins[u"AAC"]), *aacFormat(adtsFrame(4, 2, 12), 44100, 2));
    EXPECT_EQ(pins[u"Synth"].formattype, FORMAT_KelSynthDls);
    EXPECT_EQ(blockOf(pins[u"Synth"]), kelSynthFormat({CLSID_Tonalis44, 5, FORMAT_KelSynthDls}, {}));

    ComPtr<IKELInfo> info;
    ASSERT_EQ(parser()->QueryInterface(IKELInfo::kIid, info.putVoid()), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(info->getSynthName(&name), S_OK);
    EXPECT_EQ(kel::com::bstrView(name), std::u16string_view(u"Stand-in synth 1.0"));
    // The string belongs to the caller once getSynthName() has returned it.
    kel::com::SysFreeString(name);
}

// A file with one text is enough to make the parser's Video Mixer pin build a mixer. The test then
// calls Backout() on that pin's stream builder and follows the mixer's count in the graph from 1
// to 0.
TEST_F(PlaybackStore, BackoutRemovesTheMixerItBuilt) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.textAt(0, "hello");
    ASSERT_EQ(renderFile(builder.bytes()), S_OK);
    ComPtr<IPin> videoMixerPin;
    {
        ComPtr<IEnumPins> pins;
        parser()->EnumPins(pins.put());
        IPin* pin = nullptr;
        ULONG fetched = 0;
        while (pins->Next(1, &pin, &fetched) == S_OK) {
            ComPtr<IPin> held = ComPtr<IPin>::adopt(pin);
            PIN_INFO pinInfo{};
            pin->QueryPinInfo(&pinInfo);
            if (pinInfo.pFilter) pinInfo.pFilter->Release();
            // The copy keeps a reference of its own, so the pin stays valid after held and the
            // enumerator are gone.
            if (std::u16string_view(pinInfo.achName) == u"Video Mixer") videoMixerPin = held;
        }
    }
    ASSERT_TRUE(videoMixerPin);
    ComPtr<IStreamBuilder> streamBuilder;
    ASSERT_EQ(videoMixerPin->QueryInterface(IStreamBuilder::kIid, streamBuilder.putVoid()), S_OK);
    EXPECT_EQ(streamBuilder->Backout(nullptr, m_graph.get()), E_POINTER);
    // The refused call must have left the mixer in place.
    EXPECT_EQ(classCounts()[formatGuid(CLSID_KELVideoMixer)], 1);
    ASSERT_EQ(streamBuilder->Backout(videoMixerPin.get(), m_graph.get()), S_OK);
    EXPECT_EQ(classCounts()[formatGuid(CLSID_KELVideoMixer)], 0);
    ComPtr<IPin> peer;
    // Removing the mixer must also have broken the connection on the parser's side, which makes
    // the second Backout() a call on an unconnected pin.
    EXPECT_NE(videoMixerPin->ConnectedTo(peer.put()), S_OK);
    // Not connected: nothing to do.
    EXPECT_EQ(streamBuilder->Backout(videoMixerPin.get(), m_graph.get()), S_OK);
}

// The second wave has twice the rate of the first. Rendering connects with the first rate, and
// streaming must bring the connection to the second without the graph being stopped.
TEST_F(PlaybackStore, AdpcmRateChangeReconnectsThroughTheMixerInput) {
    KelFixture builder = KelFixture::placed(5, 0);
    builder.waveAt(0, 6, 8000, KelBytes(256, 0x21)).waveAt(100, 6, 16000, KelBytes(256, 0x43));
    ASSERT_EQ(renderFile(builder.bytes()), S_OK);
    auto pins = parserPins();
    ASSERT_TRUE(pins.count(u"ADPCM"));
    const auto before = readWaveFormatEx(pins[u"ADPCM"].format());
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->nSamplesPerSec, 8000u);
    // With no clock nothing waits for the second wave's time of 100 ms.
    m_graph->SetSyncSource(nullptr);
    ASSERT_EQ(m_graph->Run(), S_OK);
    // The stand-in mixer renders nothing, so there is no completion to wait for: the
    // connection's type is watched instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::uint32_t rate = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto format = readWaveFormatEx(parserPins()[u"ADPCM"].format());
        // A format that cannot be read counts as rate 0, so the loop keeps polling until the
        // deadline.
        rate = format ? format->nSamplesPerSec : 0;
        if (rate == 16000) break;
        std::this_thread::yield();
    }
    // After a timeout this reports the last rate seen rather than hanging.
    EXPECT_EQ(rate, 16000u);
    const auto after = readWaveFormatEx(parserPins()[u"ADPCM"].format());
    ASSERT_TRUE(after.has_value());
    // Equals the length of the 256-byte wave data, which is the same in both waves.
    EXPECT_EQ(after->nBlockAlign, 256);
    ASSERT_EQ(m_graph->Stop(), S_OK);
}

}  // namespace
}  // namespace keltest
