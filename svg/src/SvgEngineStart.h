#pragma once
// Engine start-up: a context with its drawing surface, renderer and fonts, answering the
// messages every part of the engine has registered.

#include <cstddef>
#include <cstdint>

#include "SvgContext.h"

namespace kel::svg {

// Fills the engine's tables once: the handlers of its messages and the hooks through which the
// lower parts reach the features (value kinds, the builder's element ends, the walk's element
// hooks, picture sources). Creating a context does it; code that reads or draws documents
// without a context calls it first.
void svgEngineStart();

// Null when width or height is 0 or memory runs out. With handlers, the context runs
// those instead of the engine's own (each looked up by code; an unknown code is refused).
SvgContext* svgContextCreate(std::uint16_t width, std::uint16_t height, std::uint16_t resolution, void* owner,
                             SvgArena* arena, SvgArena* tableArena, const SvgHandler* handlers = nullptr,
                             std::size_t handlerCount = 0, void* script = nullptr);
void svgContextDestroy(SvgContext* context);

// The engine's own handler table, filled once by each part of the engine.
const SvgHandler* svgDefaultHandlers(std::size_t* count);

}  // namespace kel::svg
