#pragma once
// A capture sink whose input is an end pin: it answers IPinConnection, so the chain in
// front of it can be rebuilt while the graph runs. An end of stream asked for through
// NotifyEndOfStream sets the event and ends nothing.

#include "graph/DynamicGraph.h"
#include "graph/testkit/CaptureSink.h"

namespace kel::graph::testkit {

class DynamicSink : public CaptureSink {
public:
    // With one reference for the caller.
    static DynamicSink* create(const MediaType& accept = MediaType());
    explicit DynamicSink(const MediaType& accept);

    // Ends of stream the end pin turned into events.
    int drains() const;

private:
    class EndPin;
};

}  // namespace kel::graph::testkit
