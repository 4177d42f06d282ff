// Filter registration, intelligent connection and file-type choice, with the test kit's
// server registered into a store of the test's own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GraphTestHelpers.h"
#include "base/DynamicLibrary.h"
#include "base/Registry.h"
#include "base/TextConversion.h"
#include "com/ComPtr.h"
#include "com/ServerEntries.h"
#include "graph/BaseInputPin.h"
#include "graph/BaseOutputPin.h"
#include "graph/BaseRenderer.h"
#include "graph/CheckBytes.h"
#include "graph/FilterGraph.h"
#include "graph/FilterMapper.h"
#include "graph/testkit/ByteStreamSource.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/DynamicSink.h"
#include "graph/testkit/PatternSource.h"
#include "graph/testkit/TestKitClasses.h"

namespace kel::graph::testkit {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

// KEL_REGISTRY points at a fresh store in a scratch folder, with the test kit's server
// registered in it, for the life of the object.
class OwnStore {
public:
    // The order matters. The environment variable must name the new folder before the server
    // registers, or its entries would land in whatever store was configured earlier. Failures are
    // reported with EXPECT because the fatal ASSERT forms cannot be used in a constructor.
    OwnStore() {
        std::string pattern =
            std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/graphstoreXXXXXX";
        // mkdtemp replaces the six X characters in place, which is why it gets the string's
        // writable buffer.
        m_folder = ::mkdtemp(pattern.data());
        if (const char* old = std::getenv("KEL_REGISTRY")) m_previous = old;
        ::setenv("KEL_REGISTRY", (m_folder / "registry").c_str(), 1);
        std::string error;
        m_server = DynamicLibrary::load(KEL_GRAPHTESTKIT_SERVER, &error);
        EXPECT_TRUE(m_server) << error;
        if (m_server) {
            EXPECT_EQ(m_server->entry<kel::com::DllRegisterServerFunction>("DllRegisterServer")(), S_OK);
        }
    }
    // Puts the environment back before deleting the folder. The error_code overload of remove_all
    // reports failures through its argument, so a failed cleanup does not throw out of the
    // destructor.
    ~OwnStore() {
        if (m_previous)
            ::setenv("KEL_REGISTRY", m_previous->c_str(), 1);
        else
            ::unsetenv("KEL_REGISTRY");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
    // Empty when KEL_REGISTRY was not set at all, so the destructor can remove the variable
    // instead of leaving it set to an empty value.
    std::optional<std::string> m_previous;
    // Held so that the library stays loaded for as long as the store exists.
    std::unique_ptr<DynamicLibrary> m_server;
};

// Lists the class identifiers in the order the enumerator gives them. The tests compare whole
// vectors, so they check the order in which filters were added as well as which ones are present.
std::vector<CLSID> classesIn(FilterGraph& graph) {
    std::vector<CLSID> classes;
    ComPtr<IEnumFilters> list;
    graph.EnumFilters(list.put());
    IBaseFilter* filter = nullptr;
    ULONG fetched = 0;
    // Next hands over a counted reference, released once the class is read. Any result other than
    // S_OK ends the loop.
    while (list->Next(1, &filter, &fetched) == S_OK) {
        CLSID clsid{};
        filter->GetClassID(&clsid);
        classes.push_back(clsid);
        filter->Release();
    }
    return classes;
}

TEST(FilterMapper, FindsRegisteredFiltersByTypeAboveAMerit) {
    OwnStore store;
    // A minimum merit of 0 lets in even filters marked "do not use", so the A->C converter appears
    // after the better A->B one.
    const auto forA = FilterMapper::matching(0, &MEDIATYPE_Audio, &SUBTYPE_TestA);
    EXPECT_EQ(forA, (std::vector<CLSID>{CLSID_ConvertAB, CLSID_ConvertAC}));
    EXPECT_EQ(FilterMapper::matching(MERIT_DO_NOT_USE + 1, &MEDIATYPE_Audio, &SUBTYPE_TestA),
              (std::vector<CLSID>{CLSID_ConvertAB}));
    // Preferred before normal.
    EXPECT_EQ(FilterMapper::matching(0, &MEDIATYPE_Audio, &SUBTYPE_TestB),
              (std::vector<CLSID>{CLSID_ConvertBX, CLSID_ConvertBC}));
    // Asking for an output type as well narrows the result: the B->X converter takes the input but
    // cannot produce C.
    EXPECT_EQ(FilterMapper::matching(0, &MEDIATYPE_Audio, &SUBTYPE_TestB, &MEDIATYPE_Audio, &SUBTYPE_TestC),
              (std::vector<CLSID>{CLSID_ConvertBC}));
    FilterMapper mapper;
    CLSID found[4];
    ULONG count = 0;
    ASSERT_EQ(
        mapper.EnumMatchingFilters(0, &MEDIATYPE_Audio, &SUBTYPE_TestC, nullptr, nullptr, 4, found, &count),
        S_OK);
    // The array has room for four, so count tells how many entries were actually filled in.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(found[0], CLSID_TestSinkC);
    EXPECT_EQ(mapper.UnregisterFilter(CLSID_TestSinkC), S_OK);
    // Removing an entry that is already gone is a success with a different code, not an error.
    EXPECT_EQ(mapper.UnregisterFilter(CLSID_TestSinkC), S_FALSE);
    EXPECT_TRUE(FilterMapper::matching(0, &MEDIATYPE_Audio, &SUBTYPE_TestC).empty());
    // The class key stays: the template registration wrote it beside the mapper entry.
    auto registry = Registry::openDefault();
    EXPECT_TRUE(registry->keyExists("CLSID\\" + formatGuid(CLSID_TestSinkC) + "\\InprocServer32"));
}

// A filter that registers itself from its setup data.
class SelfRegistering : public BaseRenderer {
public:
    SelfRegistering() : BaseRenderer(kClsid, u"Self Registering") {}
    HRESULT CheckMediaType(const MediaType&) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
    // Register and Unregister, reached through IAMovieSetup, take what they write and remove from
    // this structure.
    const FilterSetup* GetSetupData() override { return &kSetup; }

    static constexpr CLSID kClsid = kel::base::makeGuid("{40698DF5-7495-4F49-A4D6-D777C60DCD8A}");
    // The setup structures refer to one another by pointer. Static storage keeps those pointers
    // valid, and each one is declared before the one that takes its address.
    static constexpr PinTypes kTypes{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32};
    static constexpr PinSetup kPin{u"In", 1, 0, 0, 0, nullptr, 1, &kTypes};
    static constexpr FilterSetup kSetup{&kClsid, u"Self Registering", MERIT_UNLIKELY, 1, &kPin};
};

TEST(FilterMapper, AFilterRegistersItselfThroughIAMovieSetup) {
    OwnStore store;
    auto* raw = new SelfRegistering();
    raw->AddRef();
    auto filter = ComPtr<SelfRegistering>::adopt(raw);
    ComPtr<IAMovieSetup> setup;
    // The setup interface is obtained by querying the filter itself; no mapper object is created
    // here.
    ASSERT_EQ(ComPtr<IBaseFilter>(filter.get()).queryInterface(setup), S_OK);
    ASSERT_EQ(setup->Register(), S_OK);
    // The merit limit is inclusive: a filter registered with MERIT_UNLIKELY is found at exactly
    // that limit and disappears at MERIT_NORMAL.
    EXPECT_EQ(FilterMapper::matching(MERIT_UNLIKELY, &MEDIATYPE_Video, &MEDIASUBTYPE_RGB32),
              (std::vector<CLSID>{SelfRegistering::kClsid}));
    EXPECT_TRUE(FilterMapper::matching(MERIT_NORMAL, &MEDIATYPE_Video, &MEDIASUBTYPE_RGB32).empty());
    ASSERT_EQ(setup->Unregister(), S_OK);
    EXPECT_TRUE(FilterMapper::matching(0, &MEDIATYPE_Video, &MEDIASUBTYPE_RGB32).empty());
}

TEST(FilterGraph, ConnectInsertsAChainByMeritAndLeavesNothingOfDeadEnds) {
    OwnStore store;
    auto graph = newGraph();
    PatternConfig config;
    // The source gives only A and the sink takes only C, so the two cannot connect directly and
    // the graph has to find converters in the store.
    config.type = MediaType(MEDIATYPE_Audio, SUBTYPE_TestA);
    config.count = 3;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto sink = ComPtr<CaptureSink>::adopt(
        CaptureSink::create(CaptureSink::Keep::Bytes, MediaType(MEDIATYPE_Audio, SUBTYPE_TestC)));
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    ASSERT_EQ(graph->Connect(source->output(), sink->input()), S_OK);
    // A->C is never inserted (do not use); B->X, preferred, was tried and taken out again.
    EXPECT_EQ(classesIn(*graph),
              (std::vector<CLSID>{CLSID_PatternSource, CLSID_CaptureSink, CLSID_ConvertAB, CLSID_ConvertBC}));
    MediaType type;
    ASSERT_EQ(sink->input()->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type.subtype, SUBTYPE_TestC);
    // Without a clock samples are not held back until their presentation time, so the run finishes
    // as fast as data can flow.
    ASSERT_EQ(graph->SetSyncSource(nullptr), S_OK);
    ASSERT_EQ(graph->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(graph->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(sink->rendered(), 3);
    graph->Stop();
}

TEST(FilterGraph, AFailedConnectLeavesTheGraphAsItWas) {
    OwnStore store;
    auto graph = newGraph();
    PatternConfig config;
    config.type = MediaType(MEDIATYPE_Audio, SUBTYPE_TestA);
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    // The null subtype accepts any kind of video. Since the source's sound cannot be turned into
    // video by a registered filter, every attempt has to end without a connection.
    auto videoSink = ComPtr<CaptureSink>::adopt(
        CaptureSink::create(CaptureSink::Keep::Bytes, MediaType(MEDIATYPE_Video, GUID_NULL)));
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(videoSink.get(), nullptr);
    EXPECT_EQ(graph->Connect(source->output(), videoSink->input()), VFW_E_CANNOT_CONNECT);
    // Checks that converters inserted during the search were removed, and the next line that the
    // source's pin is free again.
    EXPECT_EQ(classesIn(*graph), (std::vector<CLSID>{CLSID_PatternSource, CLSID_CaptureSink}));
    EXPECT_FALSE(source->GetPin(0)->isConnected());
}

// A filter taking any input with one output per given type, to render through.
class Fork : public BaseFilter {
public:
    class In : public BaseInputPin {
    public:
        explicit In(Fork& fork) : BaseInputPin(fork, u"In") {}
        HRESULT CheckMediaType(const MediaType&) override { return S_OK; }
    };
    class Out : public BaseOutputPin {
    public:
        Out(Fork& fork, std::u16string name, MediaType type)
            : BaseOutputPin(fork, std::move(name)), m_offered(std::move(type)) {}
        // The offered type serves as the pattern here, so null fields in it would accept any value
        // in the proposed type.
        HRESULT CheckMediaType(const MediaType& type) override {
            return type.matchesPartial(m_offered) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int position, MediaType* type) override {
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *type = m_offered;
            return S_OK;
        }
        // The requested properties are not looked at; one 64-byte buffer is always asked for.
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
            ALLOCATOR_PROPERTIES props{1, 64, 1, 0}, actual;
            return allocator->SetProperties(&props, &actual);
        }

    private:
        MediaType m_offered;
    };

    // The constructor is private, so every Fork starts out owned by a ComPtr holding the reference
    // made here.
    static ComPtr<Fork> create(std::vector<std::pair<std::u16string, MediaType>> outputs) {
        auto* fork = new Fork(std::move(outputs));
        fork->AddRef();
        return ComPtr<Fork>::adopt(fork);
    }
    int GetPinCount() override { return 1 + static_cast<int>(m_outputs.size()); }
    // Index 0 is the input and the outputs follow, shifted by one. With two outputs, GetPin(2)
    // returns m_outputs[1] and GetPin(3) returns null.
    BasePin* GetPin(int index) override {
        if (index == 0) return &m_input;
        return index > 0 && index <= static_cast<int>(m_outputs.size()) ? m_outputs[index - 1].get()
                                                                        : nullptr;
    }
    IPin* input() { return &m_input; }
    // Counts outputs alone, so output(0) is the same pin as GetPin(1). The index must be below the
    // number of outputs.
    BasePin* output(std::size_t index) { return m_outputs[index].get(); }

private:
    explicit Fork(std::vector<std::pair<std::u16string, MediaType>> outputs)
        : BaseFilter(GUID_NULL, u"Fork"), m_input(*this) {
        for (auto& [name, type] : outputs) m_outputs.push_back(std::make_unique<Out>(*this, name, type));
    }
    In m_input;
    // Held through pointers so that a pin keeps its address while the vector grows.
    std::vector<std::unique_ptr<Out>> m_outputs;
};

// A stream no registered filter takes.
constexpr GUID kOwnStream = kel::base::makeGuid("{0B7E5C2A-3F1D-4E8B-9A61-5D2C7B4E9F30}");

// The registered converters can carry this type on to a sink, whereas the pictures type below has
// no filter to take it. Pairing the two makes a fork that renders only in part.
const MediaType kSound(MEDIATYPE_Audio, SUBTYPE_TestA);
const MediaType kPictures(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);

// A graph with a source of kOwnStream and a fork with the given outputs, in that order.
struct ForkGraph {
    explicit ForkGraph(std::vector<std::pair<std::u16string, MediaType>> outputs)
        : fork(Fork::create(std::move(outputs))) {
        PatternConfig config;
        config.type = MediaType(MEDIATYPE_Stream, kOwnStream);
        source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
        graph->AddFilter(source.get(), nullptr);
        graph->AddFilter(fork.get(), nullptr);
    }
    // Looks at the input as well as the outputs, so it also catches a fork that was left attached
    // to the source.
    bool forkConnected() {
        for (int i = 0; i < fork->GetPinCount(); ++i)
            if (fork->GetPin(i)->isConnected()) return true;
        return false;
    }

    // Declared first so that the store is in place before the graph is created and is torn down
    // only after the filters and the graph are gone.
    OwnStore store;
    ComPtr<FilterGraph> graph = newGraph();
    ComPtr<PatternSource> source;
    ComPtr<Fork> fork;
};

TEST(FilterGraph, RenderKeepsAFilterWhoseOutputsRenderInPart) {
    // Sound renders through the registered A->B->C chain; nothing takes the pictures.
    ForkGraph g({{u"Sound", kSound}, {u"Pictures", kPictures}});
    // The fork's input connects and the sound output reaches a sink, but the pictures output does
    // not. Something plays, so the call succeeds with a partial code and keeps what it built.
    EXPECT_EQ(g.graph->Render(g.source->output()), VFW_S_PARTIAL_RENDER);
    EXPECT_TRUE(g.fork->GetPin(0)->isConnected());
    EXPECT_TRUE(g.fork->output(0)->isConnected());
    EXPECT_FALSE(g.fork->output(1)->isConnected());
    // Built once, without the dead ends tried on the way.
    EXPECT_EQ(classesIn(*g.graph), (std::vector<CLSID>{CLSID_PatternSource, GUID_NULL, CLSID_ConvertAB,
                                                       CLSID_ConvertBC, CLSID_TestSinkC}));
    // Rendered on its own, the pictures output has no part that succeeds, so the result is a plain
    // failure instead of a partial one.
    EXPECT_EQ(g.graph->Render(g.fork->output(1)), VFW_E_CANNOT_RENDER);
}

TEST(FilterGraph, RenderPrefersAWholeRenderAndLeavesNothingOfThePartOneTried) {
    ForkGraph g({{u"Sound", kSound}, {u"Pictures", kPictures}});
    // The fork comes first in adding order and renders only in part: the sink after it wins.
    auto sink = ComPtr<CaptureSink>::adopt(
        CaptureSink::create(CaptureSink::Keep::Bytes, MediaType(MEDIATYPE_Stream, kOwnStream)));
    g.graph->AddFilter(sink.get(), nullptr);
    // S_OK rather than VFW_S_PARTIAL_RENDER shows that the partial result through the fork was set
    // aside once a complete one was found.
    EXPECT_EQ(g.graph->Render(g.source->output()), S_OK);
    EXPECT_TRUE(sink->input()->isConnected());
    EXPECT_FALSE(g.forkConnected());
    // The chain the fork's sound pin had been given went with it.
    EXPECT_EQ(classesIn(*g.graph), (std::vector<CLSID>{CLSID_PatternSource, GUID_NULL, CLSID_CaptureSink}));
}

TEST(FilterGraph, RenderThatReachesNoRendererLeavesTheGraphAsItWas) {
    // The fork itself would accept the stream, but neither output can go any further. Connecting
    // to a filter that leads to no renderer does not count as rendering.
    ForkGraph g({{u"Pictures", kPictures}, {u"More pictures", kPictures}});
    EXPECT_EQ(g.graph->Render(g.source->output()), VFW_E_CANNOT_RENDER);
    EXPECT_FALSE(g.forkConnected());
    EXPECT_EQ(classesIn(*g.graph), (std::vector<CLSID>{CLSID_PatternSource, GUID_NULL}));
}

// source (A) -> [A->B -> B->C] -> end pin (C); at sample 4 the source's own thread asks
// for a reconnection, switching to B (aborted: keeping A).
struct Reconnection {
    ComPtr<FilterGraph> graph = newGraph();
    ComPtr<PatternSource> source;
    ComPtr<DynamicSink> sink =
        ComPtr<DynamicSink>::adopt(DynamicSink::create(MediaType(MEDIATYPE_Audio, SUBTYPE_TestC)));
    // Manual reset, so once set the event stays set however often it is waited on.
    Event abort{ResetMode::Manual};
    // Written on the source's thread and read by the test, hence atomic. The starting value
    // E_PENDING would show that the hook never ran.
    std::atomic<HRESULT> result{E_PENDING};

    // An OwnStore has to exist before this runs, because Connect finds the two converters between
    // A and C in the registry. The hook captures this, so the object must stay where it is while
    // the graph runs.
    explicit Reconnection(bool aborted, DWORD flags = 0) {
        PatternConfig config;
        config.type = MediaType(MEDIATYPE_Audio, SUBTYPE_TestA);
        config.count = 10;
        source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
        graph->AddFilter(source.get(), nullptr);
        graph->AddFilter(sink.get(), nullptr);
        EXPECT_EQ(graph->Connect(source->output(), sink->input()), S_OK);
        // Without this permission the pin could not be reconnected while the graph is running.
        source->GetPin(0)->setCanReconnectWhenActive(true);
        // Set before the graph starts, so the reconnection finds the abort already signalled.
        if (aborted) abort.set();
        source->setSampleHook(4, [this, aborted, flags] {
            const MediaType typeB(MEDIATYPE_Audio, SUBTYPE_TestB);
            // The aborted run leaves the offered type at A, so the source can carry on over the
            // old connection.
            if (!aborted) source->setOfferedType(typeB);
            ComPtr<IGraphConfig> config;
            ComPtr<IFilterGraph2>(graph.get()).queryInterface(config);
            // Runs on the source's streaming thread between two samples. The null argument names
            // no filter to use, which leaves the graph to choose how to get from B to C.
            result = config->Reconnect(source->output(), sink->input(), &typeB, nullptr, &abort, flags);
            // The pin's new connection has an allocator of its own to commit.
            if (result == S_OK) static_cast<BaseOutputPin*>(source->GetPin(0))->allocator()->Commit();
        });
        EXPECT_EQ(graph->SetSyncSource(nullptr), S_OK);
    }
    // The ASSERT macros return from this function alone, so a caller goes on to its own checks
    // even after a failure here.
    void runToEnd() {
        ASSERT_EQ(graph->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(graph->WaitForCompletion(10000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        auto samples = sink->samples();
        ASSERT_EQ(samples.size(), 10u);
        // Each sample carries its own number in its first byte. Ten samples numbered 0 to 9 in
        // order mean that nothing was lost, repeated or reordered around sample 4.
        for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].bytes[0], i);
        graph->Stop();
    }
};

TEST(GraphConfig, ReconnectWhileRunningSwapsTheChainBeforeTheEndPin) {
    OwnStore store;
    Reconnection r(false);
    r.runToEnd();
    EXPECT_EQ(r.result.load(), S_OK);
    // The end pin was asked to drain once, so data still inside the old chain came out before the
    // chain was replaced.
    EXPECT_EQ(r.sink->drains(), 1);
    // The source now gives B directly, so the A->B converter has left the graph and a single
    // conversion to C remains.
    EXPECT_EQ(classesIn(*r.graph),
              (std::vector<CLSID>{CLSID_PatternSource, CLSID_CaptureSink, CLSID_ConvertBC}));
}

TEST(GraphConfig, ASetAbortEventLeavesTheGraphIntact) {
    OwnStore store;
    Reconnection r(true);
    r.runToEnd();
    // The call gives up with a state-changed error. No drain took place and both converters are
    // still there, so the abort took effect before the chain was disturbed.
    EXPECT_EQ(r.result.load(), VFW_E_STATE_CHANGED);
    EXPECT_EQ(r.sink->drains(), 0);
    EXPECT_EQ(classesIn(*r.graph),
              (std::vector<CLSID>{CLSID_PatternSource, CLSID_CaptureSink, CLSID_ConvertAB, CLSID_ConvertBC}));
}

TEST(GraphConfig, AFlagIsRefusedAndLeavesTheGraphIntact) {
    OwnStore store;
    // The source already offers B when the flag is refused, yet the connection made with A keeps
    // carrying samples to the end.
    Reconnection r(false, 1);
    r.runToEnd();
    EXPECT_EQ(r.result.load(), E_INVALIDARG);
    EXPECT_EQ(r.sink->drains(), 0);
    EXPECT_EQ(classesIn(*r.graph),
              (std::vector<CLSID>{CLSID_PatternSource, CLSID_CaptureSink, CLSID_ConvertAB, CLSID_ConvertBC}));
}

TEST(FilterChain, RemoveChainTakesOutTheFiltersBetween) {
    OwnStore store;
    // Used only for the graph it builds: the test never runs it, so the reconnection hook does not
    // fire.
    Reconnection r(false);
    auto classes = classesIn(*r.graph);
    // The fixed array and the indices below depend on exactly four filters: source, sink, A->B and
    // B->C, in that order.
    ASSERT_EQ(classes.size(), 4u);
    ComPtr<IEnumFilters> list;
    r.graph->EnumFilters(list.put());
    IBaseFilter* filters[4] = {};
    ULONG fetched = 0;
    list->Next(4, filters, &fetched);
    ComPtr<IFilterChain> chain;
    ComPtr<IFilterGraph2>(r.graph.get()).queryInterface(chain);
    // From the A->B converter to the B->C one: both go, the sink stays unconnected.
    EXPECT_EQ(chain->RemoveChain(filters[2], filters[3]), S_OK);
    // The enumerator's references are held across RemoveChain, so both converters stay alive until
    // this loop lets go of them.
    for (IBaseFilter* f : filters) f->Release();
    EXPECT_EQ(classesIn(*r.graph), (std::vector<CLSID>{CLSID_PatternSource, CLSID_CaptureSink}));
    EXPECT_FALSE(r.sink->input()->isConnected());
    EXPECT_FALSE(r.source->GetPin(0)->isConnected());
}

class FileTypes : public ::testing::Test {
protected:
    // m_store is already constructed when SetUp runs, so openDefault reaches the test's own store
    // and not the user's.
    void SetUp() override {
        auto registry = Registry::openDefault();
        // Each numbered value under this key is an alternative, and a file matches if either one
        // fits. The key's two GUIDs give the type the file is then treated as.
        const std::string key =
            "Media Type\\" + formatGuid(MEDIATYPE_Stream) + "\\" + formatGuid(SUBTYPE_TestFile);
        // "KELT" at 0, or a trailer "END" with its low bits masked.
        registry->setValue(key, "0", std::string("0,4,,4B454C54"));
        // A negative offset counts from the end of the file. The last byte is compared under the
        // mask F0, so "END" and "ENO" both match: 0x44 and 0x4F each become 0x40.
        registry->setValue(key, "1", std::string("-3,3,FFFFF0,454E40"));
        registry->setValue(key, "Source Filter", formatGuid(CLSID_ByteStreamSource));
    }
    // Returns the path as UTF-16, the form RenderFile takes. A failed open also fails the write
    // expectation, as write on an invalid descriptor returns -1.
    std::u16string writeFile(const std::string& name, const std::string& bytes) {
        const auto path = m_store.folder() / name;
        // Truncation matters when a name is used again: the second pass of a test must not see
        // leftovers of the first.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        return utf8ToUtf16(path.string());
    }
    OwnStore m_store;
};

TEST_F(FileTypes, RenderFileChoosesSourceAndParserByCheckBytes) {
    // Two files of 300 bytes, one recognised by its first four bytes alone and the other by its
    // trailer alone.
    for (const std::string& content :
         {std::string("KELT") + std::string(296, 'x'), std::string(297, 'y') + "ENO"}) {
        auto graph = newGraph();
        const std::u16string file = writeFile("input.bin", content);
        ASSERT_EQ(graph->RenderFile(file.c_str(), nullptr), S_OK);
        // The whole route was built from the registry: the source named under the file type, the
        // parser, both converters and the sink.
        EXPECT_EQ(classesIn(*graph), (std::vector<CLSID>{CLSID_ByteStreamSource, CLSID_TestParser,
                                                         CLSID_ConvertAB, CLSID_ConvertBC, CLSID_TestSinkC}));
        ComPtr<IBaseFilter> source;
        // The graph names the source filter after the file path, so it can be looked up by that
        // path.
        EXPECT_EQ(graph->FindFilterByName(file.c_str(), source.put()), S_OK);
        ASSERT_EQ(graph->SetSyncSource(nullptr), S_OK);
        ASSERT_EQ(graph->Run(), S_OK);
        LONG code = 0;
        ASSERT_EQ(graph->WaitForCompletion(10000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        graph->Stop();
    }
}

TEST_F(FileTypes, UnknownFilesAreRefused) {
    auto graph = newGraph();
    // "KEL" is too short for the four-byte check at 0, and its last three bytes do not fit the
    // trailer either.
    EXPECT_EQ(graph->RenderFile(writeFile("other.bin", "KEL").c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
    // The middle byte has a full mask, so the "O" of "EOF" does not pass for the "N" of "END".
    EXPECT_EQ(graph->RenderFile(writeFile("end.bin", "xxxxEOF").c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
    // A missing file has an error of its own, while a directory exists but cannot be recognised as
    // a type.
    EXPECT_EQ(graph->RenderFile(u"/nonexistent/file.bin", nullptr), E_FILE_NOT_FOUND);
    EXPECT_EQ(graph->RenderFile(utf8ToUtf16(m_store.folder().string()).c_str(), nullptr),
              VFW_E_UNKNOWN_FILE_TYPE);
    // Refused without waiting for a writer; should it wait, a writer comes and goes so that the
    // test ends.
    const auto fifo = m_store.folder() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so the call runs on a
    // thread of its own. The explicit launch policy matters: a deferred task would not start and
    // would never report a timeout.
    auto rendering = std::async(
        std::launch::async, [&] { return graph->RenderFile(utf8ToUtf16(fifo.string()).c_str(), nullptr); });
    if (rendering.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "RenderFile waited for a writer";
        ::close(::open(fifo.c_str(), O_WRONLY));
    }
    EXPECT_EQ(rendering.get(), VFW_E_UNKNOWN_FILE_TYPE);
    // None of the refused files left a source filter behind.
    EXPECT_TRUE(classesIn(*graph).empty());
}

TEST(CheckBytes, MatchesEveryQuadrupleAndRefusesMalformedOnes) {
    // The length is given explicitly because the data contains zero bytes, which would otherwise
    // end the string early.
    const std::string data("RIFF\x24\x08\x00\x00WAVEfmt ", 16);
    // Stands in for a file: a range that reaches outside the 16 bytes is reported as a failed read
    // rather than being shortened.
    const ByteReader read = [&](std::int64_t position, std::span<std::uint8_t> bytes) {
        if (position < 0 ||
            position + static_cast<std::int64_t>(bytes.size()) > static_cast<std::int64_t>(data.size()))
            return false;
        std::copy_n(data.begin() + position, bytes.size(), bytes.begin());
        return true;
    };
    const std::int64_t size = static_cast<std::int64_t>(data.size());
    struct Case {
        // Groups of offset, length, mask and value, of which every one must match. An empty mask
        // compares all bits. Negative offsets count from the end: -4 in 16 bytes is 12, where "fmt
        // " begins, while -17 lies before the start.
        const char* alternative;
        bool matches;
    } cases[] = {
        {"0,4,,52494646,8,4,,57415645", true},
        {"0,4,,52494646,8,4,,57415646", false},
        {"0,2,FFF0,5240", true},
        {"-4,4,,666D7420", true},
        {"-17,1,,52", false},
        {"12,8,,666D742000000000", false},
        {"0,4,,524946", false},
        {"0,4,FF,52494646", false},
        {"0,4,,5249464G", false},
        {"0,4,,52494646,8", false},
        {"", false},
        {"x,4,,52494646", false},
        {"0,0,,", false},
        {"99999999999999999999,1,,00", false},
    };
    // The refused cases cover values or masks of the wrong length, a digit that is not
    // hexadecimal, an incomplete group, a zero length, an offset too large for 64 bits and a range
    // past the end (12 + 8 = 20 of 16 bytes). The text is printed on failure to tell which case it
    // was.
    for (const Case& c : cases)
        EXPECT_EQ(matchCheckBytes(c.alternative, size, read), c.matches) << c.alternative;
}

}  // namespace
}  // namespace kel::graph::testkit
