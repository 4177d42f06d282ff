#pragma once
// Connected pins hold their peers: a hand-built graph breaks its connections before
// its filters can go (the graph manager does this when it removes a filter).

#include <initializer_list>

#include "graph/Interfaces.h"

namespace kel::graph::testkit {

// Stops nothing: disconnects every pin of every filter.
void disconnectAll(std::initializer_list<IBaseFilter*> filters);

}  // namespace kel::graph::testkit
