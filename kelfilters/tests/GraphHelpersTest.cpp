// The graph helpers over a hand-built chain: peers, free pins, and the search for a
// filter class downstream.

#include <gtest/gtest.h>

#include "GraphHelpers.h"
#include "graph/Guids.h"
#include "graphtest/CaptureSink.h"
#include "graphtest/PassThrough.h"
#include "graphtest/PatternSource.h"
#include "graphtest/Teardown.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::filters;
using namespace kel::graph;
using namespace kel::graph::testkit;
using kel::com::ComPtr;

// Connects source, middle and sink pin to pin without a graph, then checks each helper's result
// codes and what it leaves in its out parameters.
TEST(GraphHelpers, PeersFreePinsAndDownstreamSearch) {
    const MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    PatternConfig config;
    config.type = type;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto middle = ComPtr<PassThrough>::adopt(PassThrough::create());
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(CaptureSink::Keep::CountOnly, type));
    IPin* out = source->output();

    // Non-null markers show that the failing call itself clears both outputs; they must not be
    // dereferenced.
    IPin* peer = reinterpret_cast<IPin*>(1);
    IBaseFilter* peerFilter = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(GetPeerPinAndFilter(out, &peer, &peerFilter), E_FAIL);
    EXPECT_EQ(peer, nullptr);
    EXPECT_EQ(peerFilter, nullptr);
    EXPECT_EQ(GetPeerPinAndFilter(nullptr, &peer, &peerFilter), E_POINTER);

    ASSERT_EQ(out->Connect(middle->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(middle->GetPin(1)->Connect(sink->input(), nullptr), S_OK);

    ASSERT_EQ(GetPeerPinAndFilter(out, &peer, &peerFilter), S_OK);
    EXPECT_EQ(peer, middle->GetPin(0));
    EXPECT_EQ(peerFilter, static_cast<IBaseFilter*>(middle.get()));
    // The helper returns counted references, so the test gives them back, as it does for the
    // search results below.
    peer->Release();
    peerFilter->Release();

    IPin* free = nullptr;
    // The only input of middle is taken by the source, so there is no free pin to find.
    EXPECT_EQ(GetUnconnectedPin(middle.get(), PINDIR_INPUT, &free), E_FAIL);
    EXPECT_EQ(free, nullptr);

    IBaseFilter* found = nullptr;
    IPin* input = nullptr;
    // The sink is two connections away from out, so the search has to pass through middle.
    ASSERT_EQ(FindDownstreamFilter(CLSID_CaptureSink, out, &found, &input), S_OK);
    EXPECT_EQ(found, static_cast<IBaseFilter*>(sink.get()));
    EXPECT_EQ(input, sink->input());
    found->Release();
    input->Release();
    // Starting at an input pin is refused with its own code, distinct from the E_FAIL of a search
    // that finds nothing.
    EXPECT_EQ(FindDownstreamFilter(CLSID_CaptureSink, middle->GetPin(0), &found, &input), E_UNEXPECTED);
    EXPECT_EQ(FindDownstreamFilter(GUID_NULL, out, &found, &input), E_FAIL);
    // found last held the sink released above; null shows that a failed search doesn't leave that
    // stale pointer behind.
    EXPECT_EQ(found, nullptr);
    disconnectAll({source.get(), middle.get(), sink.get()});
}

}  // namespace
}  // namespace keltest
