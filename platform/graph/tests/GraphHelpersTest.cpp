// The graph helpers over a hand-built chain: peers, free pins, pins by direction, the ends
// of a chain, and the searches for a filter class downstream and upstream.

#include <gtest/gtest.h>

#include "graph/GraphHelpers.h"
#include "graph/Guids.h"
#include "graph/testkit/CaptureSink.h"
#include "graph/testkit/PassThrough.h"
#include "graph/testkit/PatternSource.h"
#include "graph/testkit/Teardown.h"

namespace keltest {
namespace {

using namespace kel::base;
using namespace kel::graph;
using namespace kel::graph::testkit;
using kel::com::ComPtr;

TEST(GraphHelpers, PeersFreePinsAndDownstreamSearch) {
    const MediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    PatternConfig config;
    config.type = type;
    auto source = ComPtr<PatternSource>::adopt(PatternSource::create(config));
    auto middle = ComPtr<PassThrough>::adopt(PassThrough::create());
    auto sink = ComPtr<CaptureSink>::adopt(CaptureSink::create(CaptureSink::Keep::CountOnly, type));
    IPin* out = source->output();

    // Deliberately invalid, non-null values: the checks for nullptr below prove that a failing
    // call clears its outputs. They must never be dereferenced.
    IPin* peer = reinterpret_cast<IPin*>(1);
    IBaseFilter* peerFilter = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(GetPeerPinAndFilter(out, &peer, &peerFilter), E_FAIL);
    EXPECT_EQ(peer, nullptr);
    EXPECT_EQ(peerFilter, nullptr);
    // A null pin is told apart from an unconnected one: E_POINTER against E_FAIL.
    EXPECT_EQ(GetPeerPinAndFilter(nullptr, &peer, &peerFilter), E_POINTER);

    // The pins connect directly, with no graph. The null type leaves the choice to the two pins.
    ASSERT_EQ(out->Connect(middle->GetPin(0), nullptr), S_OK);
    ASSERT_EQ(middle->GetPin(1)->Connect(sink->input(), nullptr), S_OK);

    ASSERT_EQ(GetPeerPinAndFilter(out, &peer, &peerFilter), S_OK);
    EXPECT_EQ(peer, middle->GetPin(0));
    EXPECT_EQ(peerFilter, static_cast<IBaseFilter*>(middle.get()));
    // The helpers return counted references, so each successful search is paired with a Release
    // per pointer.
    peer->Release();
    peerFilter->Release();

    IPin* free = nullptr;
    // The pass-through's only input is already taken, so no free pin is left in that direction.
    EXPECT_EQ(GetUnconnectedPin(middle.get(), PINDIR_INPUT, &free), E_FAIL);
    EXPECT_EQ(free, nullptr);

    IBaseFilter* found = nullptr;
    IPin* input = nullptr;
    // Walks past the pass-through, whose class differs, and returns the sink together with the
    // input pin through which it was reached.
    ASSERT_EQ(FindDownstreamFilter(CLSID_CaptureSink, out, &found, &input), S_OK);
    EXPECT_EQ(found, static_cast<IBaseFilter*>(sink.get()));
    EXPECT_EQ(input, sink->input());
    found->Release();
    input->Release();
    // A downstream search has to begin at an output pin; the pass-through's input is the wrong
    // direction and gives E_UNEXPECTED. A class that is not in the chain gives E_FAIL instead.
    EXPECT_EQ(FindDownstreamFilter(CLSID_CaptureSink, middle->GetPin(0), &found, &input), E_UNEXPECTED);
    EXPECT_EQ(FindDownstreamFilter(GUID_NULL, out, &found, &input), E_FAIL);
    EXPECT_EQ(found, nullptr);

    // Upstream from the sink's input: the source through its output pin.
    IPin* output = nullptr;
    ASSERT_EQ(FindUpstreamFilterByCLSID(CLSID_PatternSource, sink->input(), &found, &output), S_OK);
    EXPECT_EQ(found, static_cast<IBaseFilter*>(source.get()));
    EXPECT_EQ(output, out);
    found->Release();
    output->Release();
    EXPECT_EQ(FindUpstreamFilterByCLSID(CLSID_PatternSource, out, &found, &output), E_UNEXPECTED);
    // The sink is where the search begins, not something upstream of it, so its own class is not
    // found.
    EXPECT_EQ(FindUpstreamFilterByCLSID(CLSID_CaptureSink, sink->input(), &found, &output), E_FAIL);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(FindUpstreamFilterByCLSID(CLSID_PatternSource, nullptr, &found, &output), E_POINTER);

    // Pins by direction, connected or not; a source has no input.
    IPin* pin = nullptr;
    ASSERT_EQ(FindPinByDirection(middle.get(), PINDIR_OUTPUT, &pin), S_OK);
    EXPECT_EQ(pin, middle->GetPin(1));
    pin->Release();
    // A missing direction is E_UNEXPECTED here, unlike the E_FAIL of GetUnconnectedPin.
    EXPECT_EQ(FindPinByDirection(source.get(), PINDIR_INPUT, &pin), E_UNEXPECTED);
    EXPECT_EQ(pin, nullptr);

    // The chain behind the source's output: the pass-through first, the sink last; from
    // the sink's input upstream, the pass-through and then the source.
    IBaseFilter* first = nullptr;
    IBaseFilter* last = nullptr;
    ASSERT_EQ(FindChainEnds(out, &first, &last), S_OK);
    EXPECT_EQ(first, static_cast<IBaseFilter*>(middle.get()));
    EXPECT_EQ(last, static_cast<IBaseFilter*>(sink.get()));
    first->Release();
    last->Release();
    // The starting pin's direction decides which way the walk goes, and "last" is the filter
    // farthest from that pin.
    ASSERT_EQ(FindChainEnds(sink->input(), &first, &last), S_OK);
    EXPECT_EQ(first, static_cast<IBaseFilter*>(middle.get()));
    EXPECT_EQ(last, static_cast<IBaseFilter*>(source.get()));
    first->Release();
    last->Release();
    // With a single filter in the chain both ends are the same object, yet each pointer holds a
    // reference of its own and needs its own Release.
    ASSERT_EQ(FindChainEnds(middle->GetPin(1), &first, &last), S_OK);
    EXPECT_EQ(first, last);
    EXPECT_EQ(first, static_cast<IBaseFilter*>(sink.get()));
    first->Release();
    last->Release();
    // Breaking all the connections also prepares the final case: an unconnected pin has an empty
    // chain, reported as S_OK with two null ends rather than as an error.
    disconnectAll({source.get(), middle.get(), sink.get()});
    ASSERT_EQ(FindChainEnds(out, &first, &last), S_OK);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
}

}  // namespace
}  // namespace keltest
