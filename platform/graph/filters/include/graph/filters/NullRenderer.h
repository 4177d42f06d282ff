#pragma once
// Null renderer: takes any type and drops every sample when it is due.

#include "graph/BaseRenderer.h"

namespace kel::graph::filters {

class NullRenderer : public BaseRenderer {
public:
    // With one reference for the caller.
    static NullRenderer* create();
    NullRenderer();

    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;
};

}  // namespace kel::graph::filters
