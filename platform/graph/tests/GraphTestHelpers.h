#pragma once
// What several of the graph's test files start from: a fresh graph manager, and the step the
// pattern sources' samples take.

#include "com/ComPtr.h"
#include "graph/FilterGraph.h"

namespace kel::graph::testkit {

// One pattern sample: 10 ms.
inline constexpr REFERENCE_TIME kTick = 100'000;

inline com::ComPtr<FilterGraph> newGraph() {
    auto* graph = new FilterGraph();
    graph->AddRef();
    return com::ComPtr<FilterGraph>::adopt(graph);
}

}  // namespace kel::graph::testkit
