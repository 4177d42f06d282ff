#pragma once
// The document's messages: parsing a document into the context, closing it, and asking the
// loaded document for its size, handle, time and timeline.

#include <cstdint>

#include "SvgContext.h"

namespace kel::svg {

// The message handlers (param: SvgParseRequest).
SvgStatus svgParseBegin(SvgContext* context, std::uint32_t code, void* param);
SvgStatus svgParseData(SvgContext* context, std::uint32_t code, void* param);
SvgStatus svgParseEnd(SvgContext* context, std::uint32_t code, void* param);
SvgStatus svgParseAll(SvgContext* context, std::uint32_t code, void* param);
SvgStatus svgCloseDocument(SvgContext* context, std::uint32_t code, void* param);
// The document messages: GET_SIZE, GET_DOCUMENT_HANDLE, SET_TIME, ADVANCE,
// GET_TIMELINE_STATE, GET_SNAPSHOT_TIME.
SvgStatus svgDocumentMessage(SvgContext* context, std::uint32_t code, void* param);

// Registers this part's messages with the engine's handler table.
bool svgDocumentRegisterHandlers(SvgHandlerTable* table);

}  // namespace kel::svg
