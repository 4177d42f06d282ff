/*
 * Ends a stream by accepting any media type and dropping every sample: both overrides return S_OK
 * without looking at their argument and leave the rest to BaseRenderer.
 */
#include "graph/filters/NullRenderer.h"

#include "graph/filters/Ids.h"

namespace kel::graph::filters {

using namespace kel::base;

NullRenderer* NullRenderer::create() {
    auto* renderer = new NullRenderer();
    renderer->NonDelegatingAddRef();
    return renderer;
}

NullRenderer::NullRenderer() : BaseRenderer(CLSID_NullRenderer, u"Null Renderer") {}

HRESULT NullRenderer::CheckMediaType(const MediaType&) {
    return S_OK;
}

HRESULT NullRenderer::DoRenderSample(IMediaSample*) {
    return S_OK;
}

}  // namespace kel::graph::filters
