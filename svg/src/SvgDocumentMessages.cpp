/*
 * Takes a document through its life in a context and answers questions about the loaded one. The
 * parse messages share one request and the context's parseStatus: begin builds a parser and a
 * document and attaches them, data feeds text in and puts timed elements on the timeline, and end
 * checks the root and either keeps the document or closes it. A failure stays in parseStatus, so
 * later data is refused until a new begin, which first closes whatever document is attached. The
 * remaining messages go through one switch that reads the document or moves its clock.
 */
#include "SvgDocumentMessages.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgDocTiming.h"
#include "SvgDocumentDestroy.h"
#include "SvgParser.h"
#include "SvgResources.h"
#include "SvgSubDoc.h"
#include "SvgTextOrder.h"
#include "SvgWalk.h"

namespace kel::svg {

namespace {

constexpr std::uint8_t kZoomAndPanCode = 205;
constexpr std::uint8_t kSnapshotTimeCode = 137;
constexpr std::uint8_t kValueDisable = 120;

// The request's title: UTF-8, at most 127 bytes, cut at a character boundary.
void copyTitle(char* out, const SvgChar* title) {
    // `at` stops at 127 at the latest, so the caller's buffer needs 128 bytes, counting the
    // terminator.
    std::size_t at = 0;
    for (std::size_t i = 0; title[i] != 0;) {
        std::uint32_t c = title[i++];
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. At the end of the title title[i] is the terminating 0, which fails the
        // range test, so nothing past it is read. A lone surrogate goes to the encoder as it
        // stands.
        if (c >= 0xD800 && c < 0xDC00 && title[i] >= 0xDC00 && title[i] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (title[i++] - 0xDC00);
        char bytes[4];
        const std::size_t n = svgEncodeUtf8(c, bytes);
        // Stops at the first character that does not fit whole: with 126 bytes written, a two-byte
        // character would make 128, so the title ends at 126 even if a shorter character follows.
        if (at + n > 127) break;
        std::memcpy(out + at, bytes, n);
        at += n;
    }
    out[at] = 0;
}

// Folds the parser's statuses into three results: success, out of memory, and a parse error for
// everything else. svgParseEnd relies on this when it decides whether to close the document.
SvgStatus engineStatus(std::uint32_t parseStatus) {
    if (parseStatus == SVG_PARSE_OK) return SVG_OK;
    return parseStatus == SVG_PARSE_NO_MEMORY ? SVG_ERR_NO_MEMORY : SVG_ERR_PARSE;
}

SvgParser* parserOf(SvgContext* context) {
    return context->document != nullptr ? context->document->parser : nullptr;
}

}  // namespace

// Does nothing when no document is attached, so begin, a failed end and context teardown can call
// it without checking. It leaves parseStatus and the parsing flag alone; those belong to the parse
// messages.
SvgStatus svgCloseDocument(SvgContext* context, std::uint32_t, void*) {
    SvgDocument* document = context->document;
    if (document == nullptr) return SVG_OK;
    svgWalkForget(context);
    context->textOrderMode = 0;
    // Taken out now because the document is destroyed before its parser, and document->parser
    // cannot be read after that.
    SvgParser* parser = document->parser;
    if (parser != nullptr) svgParserDiscardPending(parser);
    svgDocumentDestroy(document);
    svgParserDestroy(parser);
    context->document = nullptr;
    return SVG_OK;
}

// Starts a parse with a fresh parser and document. When either cannot be made, no document is
// attached; when a later step fails, the half-built document stays on the context for svgParseEnd
// to close. In both cases the parsing flag stays set until svgParseEnd clears it.
SvgStatus svgParseBegin(SvgContext* context, std::uint32_t, void* param) {
    auto* request = static_cast<SvgParseRequest*>(param);
    svgCloseDocument(context, SVG_MSG_CLOSE_DOCUMENT, nullptr);
    context->flags |= kContextParsing;
    context->parseStatus = SVG_OK;
    std::memset(request->errorText, 0, sizeof request->errorText);
    std::memset(request->title, 0, sizeof request->title);
    request->zoomAndPan = request->textOrder = request->scannerStatus = 0;
    SvgParser* parser = svgParserCreate(context->arena);
    // The document is created only when the parser exists, so the one null test below covers both
    // failures.
    SvgDocument* document = parser != nullptr ? svgDocumentCreate(context->arena) : nullptr;
    if (document == nullptr) {
        svgParserDestroy(parser);
        return context->parseStatus = SVG_ERR_NO_MEMORY;
    }
    document->parser = parser;
    document->context = context;
    document->generation = context->documentCounter;
    // Generations run from 0 to 1000 and start over: after 1000 the next document gets 0.
    context->documentCounter = context->documentCounter >= 1000 ? 0 : context->documentCounter + 1;
    // A context resolution of 0 means none was given, and both objects keep their own defaults.
    // Otherwise document and parser get the same value.
    if (context->resolution != 0) document->resolution = parser->resolution = context->resolution;
    document->flags |= kDocParsing;
    context->document = document;
    if (request->uri != nullptr) {
        const std::size_t length = svgStrLen(request->uri);
        document->baseUri =
            static_cast<char*>(svgArenaAlloc(document->arena, static_cast<std::int64_t>(length) + 1));
        if (document->baseUri == nullptr) return context->parseStatus = SVG_ERR_NO_MEMORY;
        svgMemCopy(document->baseUri, request->uri, length + 1);
    }
    // Starting values, held until svgParseData has seen the root; a root that disables zoom and
    // pan sets both to 0.
    context->zoomAndPan = 7;
    request->zoomAndPan = 1;
    return context->parseStatus = engineStatus(svgParserBegin(parser, document));
}

// Accepts the next piece of text. After a failure it returns that same status without feeding the
// parser again.
SvgStatus svgParseData(SvgContext* context, std::uint32_t, void* param) {
    auto* request = static_cast<SvgParseRequest*>(param);
    SvgParser* parser = parserOf(context);
    if (context->parseStatus != SVG_OK) return context->parseStatus;
    if (parser == nullptr) return context->parseStatus = SVG_ERR_PARSE;
    SvgStatus status = engineStatus(svgParserFeed(parser, request->data, request->length));
    // Timed elements join the timeline after every successful piece, not just at the end, so a
    // document still loading can already be animated.
    if (status == SVG_OK && !svgParserActivateTimed(parser)) status = SVG_ERR_NO_MEMORY;
    SvgDocument* document = context->document;
    SvgNode* root = svgDocumentRoot(document);
    // Runs once per document, on the first piece after which the root's start tag is complete;
    // kDocRootSeen stops later pieces from repeating it.
    if (status == SVG_OK && root != nullptr && (document->flags & kDocRootStarted) &&
        !(document->flags & kDocRootSeen)) {
        document->flags |= kDocRootSeen;
        const SvgSlot* zoom = svgNodeFindSlot(root, kZoomAndPanCode, false);
        if (zoom != nullptr && *zoom == kValueDisable) {
            context->zoomAndPan = 0;
            request->zoomAndPan = 0;
        }
    }
    // Hands the title over once, even when this piece failed. Clearing the pointer keeps later
    // pieces from copying it again.
    if (document->title != nullptr) {
        copyTitle(request->title, document->title);
        document->title = nullptr;
    }
    parser->rootComplete = 0;
    if (status == SVG_OK) svgResourcesAfterParse(context, false);
    // What was read joins the tree without marking itself changed: a frame drawn before it came
    // would otherwise stay as it was.
    context->documentRedraw = 1;
    return context->parseStatus = status;
}

// Finishes the parse and settles its result. The earliest failure wins, and either kind of failure
// closes the document, so after an error the context holds none.
SvgStatus svgParseEnd(SvgContext* context, std::uint32_t, void* param) {
    auto* request = static_cast<SvgParseRequest*>(param);
    context->flags &= static_cast<std::uint16_t>(~kContextParsing);
    SvgDocument* document = context->document;
    SvgParser* parser = parserOf(context);
    SvgStatus status = context->parseStatus;
    if (document != nullptr) document->flags &= ~kDocParsing;
    if (parser != nullptr) {
        // The parser is ended even if an earlier piece failed, but its answer counts only when
        // nothing went wrong before.
        const SvgStatus end = engineStatus(svgParserEnd(parser));
        if (status == SVG_OK) status = end;
        if (status == SVG_OK) {
            // Input that parsed without error is still refused if it left no root, as with empty
            // input, or a root that is not an svg element.
            const SvgNode* root = svgDocumentRoot(document);
            if (root == nullptr || root->kind != kSvgElementSvg) {
                status = SVG_ERR_PARSE;
                svgStrNCopy(request->errorText, "Parser, no root element parsed",
                            sizeof request->errorText - 1);
            }
        }
    } else if (status == SVG_OK) {
        // No parser and no earlier error means there was nothing to end, which is reported as a
        // parse error.
        status = SVG_ERR_PARSE;
    }
    if (status == SVG_OK && parser != nullptr && !svgParserActivateTimed(parser)) status = SVG_ERR_NO_MEMORY;
    // Must come before the close below, which destroys the parser whose status text is read here.
    // The root message written above is kept, since errorText is then no longer empty.
    if (status == SVG_ERR_PARSE && request->errorText[0] == 0)
        svgFormat(request->errorText, sizeof request->errorText, "Parser %s",
                  parser != nullptr ? parser->status : "");
    if (status == SVG_ERR_PARSE || status == SVG_ERR_NO_MEMORY) {
        // Frees both document and parser; the local pointers must not be used from here on.
        svgCloseDocument(context, SVG_MSG_CLOSE_DOCUMENT, nullptr);
    } else if (document != nullptr) {
        if (document->title != nullptr) {
            copyTitle(request->title, document->title);
            document->title = nullptr;
        }
        document->flags |= kDocRedraw;
        context->documentRedraw = 1;
        request->textOrder = svgTextOrderList(svgDocumentRoot(document)) != nullptr ? 1 : 0;
        if (request->initialView != nullptr)
            svgApplyInitialView(svgDocumentRoot(document),
                                static_cast<const SvgMatrix*>(request->initialView));
        svgResourcesAfterParse(context, true);
    }
    return context->parseStatus = status;
}

// Runs the three steps on one request. The end step runs whatever happened before it, since it
// clears the parsing flag and closes a failed document. If begin fails, the data step is skipped
// and begin's status is returned.
SvgStatus svgParseAll(SvgContext* context, std::uint32_t code, void* param) {
    SvgStatus status = svgParseBegin(context, code, param);
    if (status == SVG_OK) status = svgParseData(context, code, param);
    const SvgStatus end = svgParseEnd(context, code, param);
    return status != SVG_OK ? status : end;
}

// Answers the document messages. It expects a document on the context, because several cases read
// its fields directly.
SvgStatus svgDocumentMessage(SvgContext* context, std::uint32_t code, void* param) {
    SvgDocument* document = context->document;
    switch (code) {
        case SVG_MSG_GET_SIZE: {
            // Until the root's start tag is complete its size is not known.
            if (!(document->flags & kDocRootStarted)) return SVG_ERR_NO_DOCUMENT;
            auto* size = static_cast<SvgSizeParam*>(param);
            svgDocumentSize(document, context->viewportWidth, context->viewportHeight,
                            context->fitToFrame != 0, &size->width, &size->height);
            return SVG_OK;
        }
        case SVG_MSG_GET_DOCUMENT_HANDLE: {
            SvgDocumentHandle* handle = svgDocumentHandle(document);
            if (handle == nullptr) return SVG_ERR_NO_MEMORY;
            *static_cast<std::uintptr_t*>(param) = reinterpret_cast<std::uintptr_t>(handle);
            return SVG_OK;
        }
        case SVG_MSG_SET_TIME:
            svgDocumentSeek(document, static_cast<const SvgTimeParam*>(param)->time);
            // The sub-documents are synced after the seek so that they see the new time; ADVANCE
            // keeps the same order.
            svgSubDocumentsSync(document);
            return SVG_OK;
        case SVG_MSG_ADVANCE: {
            auto* advance = static_cast<SvgAdvanceParam*>(param);
            svgDocumentAdvance(document, advance->amount, &advance->redraw);
            svgSubDocumentsSync(document);
            // Also reports a redraw that was due for another reason, such as the flag svgParseEnd
            // sets, so the first ADVANCE after loading asks for a frame.
            if (document->flags & kDocRedraw) advance->redraw = 1;
            advance->timeReached = document->time;
            return SVG_OK;
        }
        case SVG_MSG_GET_TIMELINE_STATE:
            *static_cast<std::int32_t*>(param) = document->timelineState;
            return SVG_OK;
        case SVG_MSG_MEASURE_DURATION: {
            auto* measure = static_cast<SvgMeasureParam*>(param);
            // A refusal here means the document has to be stepped with ADVANCE instead, not that
            // the request was malformed.
            return svgDocumentMeasure(document, measure->step, measure->limit, &measure->duration)
                       ? SVG_OK
                       : SVG_ERR_NOT_ALLOWED;
        }
        case SVG_MSG_GET_SNAPSHOT_TIME: {
            SvgNode* root = svgDocumentRoot(document);
            // A missing root or attribute gives 0. The slot's low 32 bits are read as signed, so
            // 0xFFFFFFFF comes out as -1.
            const SvgSlot* snapshot =
                root != nullptr ? svgNodeFindSlot(root, kSnapshotTimeCode, false) : nullptr;
            *static_cast<std::int32_t*>(param) =
                snapshot != nullptr ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*snapshot)) : 0;
            return SVG_OK;
        }
        default:
            return SVG_ERR_NOT_ALLOWED;
    }
}

// A new document message needs both a row here and a case in svgDocumentMessage: without the case
// it is answered with SVG_ERR_NOT_ALLOWED. A false result makes buildHandlers stop the program.
bool svgDocumentRegisterHandlers(SvgHandlerTable* table) {
    constexpr SvgHandler kHandlers[] = {
        {SVG_MSG_PARSE_ALL, svgParseAll},
        {SVG_MSG_PARSE_BEGIN, svgParseBegin},
        {SVG_MSG_PARSE_DATA, svgParseData},
        {SVG_MSG_PARSE_END, svgParseEnd},
        {SVG_MSG_CLOSE_DOCUMENT, svgCloseDocument},
        {SVG_MSG_GET_SIZE, svgDocumentMessage},
        {SVG_MSG_GET_DOCUMENT_HANDLE, svgDocumentMessage},
        {SVG_MSG_SET_TIME, svgDocumentMessage},
        {SVG_MSG_ADVANCE, svgDocumentMessage},
        {SVG_MSG_GET_TIMELINE_STATE, svgDocumentMessage},
        {SVG_MSG_MEASURE_DURATION, svgDocumentMessage},
        {SVG_MSG_GET_SNAPSHOT_TIME, svgDocumentMessage},
    };
    return svgHandlersAdd(table, kHandlers);
}

}  // namespace kel::svg
