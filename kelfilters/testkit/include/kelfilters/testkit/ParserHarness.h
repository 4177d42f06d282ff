#pragma once
// The Kel parser in a graph, for the tests of the filters downstream of it: a graph manager
// holding a byte-stream source and the parser, connected, so that the parser has loaded the
// bytes (or refused them) and its pins are there to connect. Only public interfaces show.

#include <cstdint>
#include <vector>

#include "base/HResult.h"
#include "com/ComPtr.h"
#include "graph/BaseFilter.h"
#include "graph/FilterGraph.h"
#include "graph/Seeking.h"
#include "graph/testkit/ByteStreamSource.h"
#include "kelfilters/KelInterfaces.h"
#include "kelmodel/KelFile.h"

namespace kel::filters::testkit {

// With KEL_KEEP_FIXTURES naming a folder, each file a test hands the parser is also written
// there, named by a hash of its bytes, so that tools can play the very files the tests use.
void keepFixture(const std::vector<std::uint8_t>& bytes);

class ParserHarness {
public:
    // The callback and the enabled media are set before the file connects.
    explicit ParserHarness(const std::vector<std::uint8_t>& bytes, IKELCallback* callback = nullptr,
                           const char16_t* enabledMedia = nullptr);
    ~ParserHarness();
    ParserHarness(const ParserHarness&) = delete;
    ParserHarness& operator=(const ParserHarness&) = delete;

    // The parser as a filter of the graph.
    kel::graph::BaseFilter* filter() const { return m_parser.get(); }
    kel::graph::IMediaSeeking* seeking() const;
    // The file as the parser loaded it (its packets as they stream).
    const kel::model::KelFile& file() const;
    // The output pin of a kind (KEL_PIN_*) among those the load made; null when there is none.
    kel::graph::IPin* pin(int kind) const;
    // The kinds of the output pins, in creation order.
    std::vector<int> kinds() const;
    // The wave pins the parser makes when a mixer asks for them: the one of a kind, or null.
    kel::graph::IPin* wavePin(int kind) const;

    kel::com::ComPtr<kel::graph::FilterGraph> graph;
    kel::com::ComPtr<kel::graph::testkit::ByteStreamSource> source;
    kel::base::HRESULT loaded = kel::base::E_FAIL;

private:
    kel::com::ComPtr<kel::graph::BaseFilter> m_parser;
};

}  // namespace kel::filters::testkit
