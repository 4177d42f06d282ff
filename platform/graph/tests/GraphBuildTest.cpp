// Render through a pin's own stream builder, and reconnection from inside a connection's hooks.

#include <gtest/gtest.h>

#include <algorithm>

#include "GraphTestHelpers.h"
#include "com/ComPtr.h"
#include "graph/FilterGraph.h"
#include "graph/FormatBlocks.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PassThrough.h"
#include "graph/testkit/PatternSource.h"

namespace kel::graph::testkit {
namespace {

using namespace kel::base;
using kel::com::ComPtr;

// A source whose output builds its own downstream: it adds a sink of its own and connects
// to it, or fails after adding it when told to.
class BuildingSource : public BaseFilter {
public:
    // The pin is also the stream builder, so a graph that queries the pin for IStreamBuilder gets
    // the same object back.
    class Output : public BaseOutputPin, public IStreamBuilder {
    public:
        explicit Output(BuildingSource& source) : BaseOutputPin(source, u"Output"), m_source(source) {}
        // Both bases bring in the IUnknown methods. These three overrides send calls made through
        // either interface to BasePin, so pin and builder share one identity and one reference
        // count.
        HRESULT QueryInterface(const IID& iid, void** object) override {
            return BasePin::QueryInterface(iid, object);
        }
        ULONG AddRef() override { return BasePin::AddRef(); }
        ULONG Release() override { return BasePin::Release(); }
        // Adds IStreamBuilder to what the pin answers to and leaves other identifiers to the base.
        // Without this branch the graph could not discover Render and Backout.
        HRESULT NonDelegatingQueryInterface(const IID& iid, void** object) override {
            if (iid == IStreamBuilder::kIid)
                return kel::com::getInterface(static_cast<IStreamBuilder*>(this), object);
            return BaseOutputPin::NonDelegatingQueryInterface(iid, object);
        }
        // Looks at the major type alone, so the subtype and format block play no part in
        // acceptance.
        HRESULT CheckMediaType(const MediaType& type) override {
            return type.majortype == MEDIATYPE_Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT GetMediaType(int position, MediaType* type) override {
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *type = MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
            return S_OK;
        }
        // Ignores the request passed in and sets one 64-byte buffer with alignment 1 and no
        // prefix. The connection fails if the allocator refuses.
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
            ALLOCATOR_PROPERTIES props{1, 64, 1, 0}, actual;
            return allocator->SetProperties(&props, &actual);
        }
        // Adds the sink before the failure check on purpose: a failing run then leaves a filter
        // behind in the graph, which gives Backout something to remove.
        HRESULT Render(IPin* output, IGraphBuilder* graph) override {
            ++m_source.renders;
            m_source.own = ComPtr<CaptureSink>::adopt(CaptureSink::create());
            graph->AddFilter(m_source.own.get(), u"Own Sink");
            if (m_source.failRender) return E_FAIL;
            return graph->ConnectDirect(output, m_source.own->input(), nullptr);
        }
        // Undoes Render whether or not it got as far as connecting. The result of Disconnect is
        // ignored because, after a failed Render, the output was never connected.
        HRESULT Backout(IPin* output, IGraphBuilder* graph) override {
            ++m_source.backouts;
            output->Disconnect();
            if (m_source.own) graph->RemoveFilter(m_source.own.get());
            return S_OK;
        }

    private:
        BuildingSource& m_source;
    };

    BuildingSource() : BaseFilter(GUID_NULL, u"Building Source"), output(*this) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int index) override { return index == 0 ? &output : nullptr; }

    // A member rather than a separate object, so the pin lives exactly as long as its filter.
    Output output;
    // Keeps a reference of its own, so the sink can still be inspected after the graph has dropped
    // it.
    ComPtr<CaptureSink> own;
    bool failRender = false;
    int renders = 0;
    int backouts = 0;
};

TEST(FilterGraph, RenderHonoursAStreamBuilderAndBacksItOut) {
    // Each pass starts from a new graph and source, so the counters are compared with absolute
    // values.
    for (bool fail : {false, true}) {
        auto graph = newGraph();
        auto* raw = new BuildingSource();
        // adopt takes over an existing reference without adding one, so AddRef has to supply it
        // first.
        raw->AddRef();
        auto source = ComPtr<BuildingSource>::adopt(raw);
        source->failRender = fail;
        // A free sink in the graph is not used: the pin builds its own downstream.
        auto freeSink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
        graph->AddFilter(source.get(), nullptr);
        graph->AddFilter(freeSink.get(), nullptr);
        const HRESULT hr = graph->Render(&source->output);
        EXPECT_EQ(source->renders, 1);
        EXPECT_FALSE(freeSink->input()->isConnected());
        ComPtr<IBaseFilter> found;
        if (!fail) {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(source->backouts, 0);
            EXPECT_TRUE(source->own->input()->isConnected());
            EXPECT_EQ(graph->FindFilterByName(u"Own Sink", found.put()), S_OK);
        } else {
            // The builder's own error comes back from the graph unchanged, even though Backout ran
            // and succeeded in between.
            EXPECT_EQ(hr, E_FAIL);
            EXPECT_EQ(source->backouts, 1);
            EXPECT_EQ(graph->FindFilterByName(u"Own Sink", found.put()), VFW_E_NOT_FOUND);
        }
    }
}

// Reconnects its output with the new input type from inside the input's type change.
class FollowingPass : public PassThrough {
public:
    // Acts only when the input's type changes while the output is connected with a different one.
    // Connecting the output again arrives here with the output direction and falls through, which
    // keeps the reconnection from recursing.
    HRESULT SetMediaType(PIN_DIRECTION direction, const MediaType& type) override {
        if (direction == PINDIR_INPUT && output()->isConnected() && !(output()->connectionType() == type)) {
            ++followed;
            IFilterGraph* owner = graph();
            // ReconnectEx belongs to IFilterGraph2, while the filter knows its owner only as
            // IFilterGraph, hence the query. Without an owner there is nobody to ask, and the type
            // change fails.
            ComPtr<IFilterGraph2> builder;
            if (owner == nullptr || FAILED(ComPtr<IFilterGraph>(owner).queryInterface(builder)))
                return E_UNEXPECTED;
            return builder->ReconnectEx(output(), &type);
        }
        return S_OK;
    }
    int followed = 0;
};

TEST(FilterGraph, ReconnectExWorksInsideSetMediaType) {
    auto graph = newGraph();
    const MediaType mono(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                         writeWaveFormatEx(pcmFormat(8000, 1, 16)));
    // Differs from mono only in the format block; the three GUIDs are the same. The change is
    // noticed only because type comparison includes the block.
    const MediaType stereo(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx,
                           writeWaveFormatEx(pcmFormat(8000, 2, 16)));
    PatternConfig config;
    config.type = mono;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto* raw = new FollowingPass();
    raw->AddRef();
    auto pass = ComPtr<FollowingPass>::adopt(raw);
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create());
    graph->AddFilter(source.get(), nullptr);
    graph->AddFilter(pass.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    ASSERT_EQ(graph->ConnectDirect(source->output(), pass->input(), nullptr), S_OK);
    ASSERT_EQ(graph->ConnectDirect(pass->output(), sink->input(), nullptr), S_OK);
    // The source has to offer stereo before the reconnection, since it refuses types other than
    // the one it offers, as the video case below shows.
    source->setOfferedType(stereo);
    ASSERT_EQ(graph->ReconnectEx(source->output(), &stereo), S_OK);
    // The first two connections do not count: the pass-through's output was still unconnected when
    // its input type was set. Only the change from mono to stereo is followed.
    EXPECT_EQ(pass->followed, 1);
    MediaType type;
    ASSERT_EQ(sink->input()->ConnectionMediaType(&type), S_OK);
    // Looks at the far end of the chain, which shows that the new type travelled through the
    // nested reconnection to the sink.
    EXPECT_EQ(type, stereo);
    // A type the source refuses leaves the connection as it was.
    const MediaType video(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
    EXPECT_TRUE(FAILED(graph->ReconnectEx(source->output(), &video)));
    ASSERT_EQ(pass->input()->ConnectionMediaType(&type), S_OK);
    EXPECT_EQ(type, stereo);
}

// While active, a pair where only one side may reconnect is refused and stays connected.
TEST(FilterGraph, ReconnectExRefusedWhileActiveKeepsBothSidesConnected) {
    // Tries the permission on one side at a time, because the graph must ask both pins before it
    // touches either.
    for (const bool outputMay : {true, false}) {
        SCOPED_TRACE(outputMay ? "output may reconnect" : "input may reconnect");
        auto graph = newGraph();
        PatternConfig config;
        config.count = 0;  // the stream ends at once, so nothing flows while the pins change
        auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
        auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(CaptureSink::Keep::CountOnly));
        graph->AddFilter(source.get(), nullptr);
        graph->AddFilter(sink.get(), nullptr);
        ASSERT_EQ(graph->ConnectDirect(source->output(), sink->input(), nullptr), S_OK);
        (outputMay ? source->GetPin(0) : sink->GetPin(0))->setCanReconnectWhenActive(true);
        graph->Pause();
        // Pause sets the source streaming. Waiting for the end-of-stream record makes sure the
        // source's thread has delivered everything before the connection is tested.
        ASSERT_TRUE(sink->waitUntil([](const CaptureSink& s) {
            auto records = s.records();
            return std::find(records.begin(), records.end(), Record::EndOfStream) != records.end();
        }));
        EXPECT_EQ(graph->ReconnectEx(source->output(), nullptr), VFW_E_NOT_STOPPED);
        ComPtr<IPin> peer;
        // Each pin keeps its own idea of its peer, so both are asked. A refusal that came after
        // one side had been disconnected would show up in only one of these checks.
        ASSERT_EQ(source->output()->ConnectedTo(peer.put()), S_OK);
        EXPECT_EQ(peer.get(), static_cast<IPin*>(sink->input()));
        ASSERT_EQ(sink->input()->ConnectedTo(peer.put()), S_OK);
        EXPECT_EQ(peer.get(), static_cast<IPin*>(source->output()));
        // The graph is stopped before the pass ends and its filters are released.
        graph->Stop();
    }
}

}  // namespace
}  // namespace kel::graph::testkit
