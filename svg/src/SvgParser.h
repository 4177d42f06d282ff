#pragma once
// The document builder: markup from the XML scanner (possibly gzip-compressed, in chunks
// of any size) becomes a tree of SvgNode records whose attribute slots hold typed values,
// and the engine messages that drive a parse.

#include <cstddef>
#include <cstdint>

#include "SvgContainers.h"
#include "SvgContext.h"
#include "SvgInflater.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgScanner.h"

namespace kel::svg {

enum SvgParseStatus : std::uint32_t {
    SVG_PARSE_OK = 0,
    SVG_PARSE_BAD_ARGS = 2,
    SVG_PARSE_SYNTAX = 3,
    SVG_PARSE_NO_MEMORY = 5,
    SVG_PARSE_BAD_SVGZ = 10,
};

// Results of the value parsers and of setting an attribute.
enum SvgAttrResult : std::uint32_t {
    SVG_ATTR_OK = 0,
    SVG_ATTR_BAD_TEXT = 3,
    SVG_ATTR_NO_MEMORY = 5,
    SVG_ATTR_RANGE = 7,
    SVG_ATTR_BAD_VALUE = 8,
    SVG_ATTR_UNKNOWN = 9,
};

using SvgValueParser = std::uint32_t (*)(SvgParser* parser, const char* text, SvgSlot* slot);
struct SvgValueParserEntry {
    std::uint32_t kind;
    SvgValueParser parse;
};
inline constexpr std::size_t kSvgValueParserSlots = 24;  // the last pair stays empty

struct SvgParser {
    char status[64];  // the scanner's failure message
    SvgArena* arena;
    SvgArena* documentArena;
    const SvgVocabulary* vocabulary;
    SvgValueParserEntry valueParsers[kSvgValueParserSlots];
    SvgDocument* document;
    SvgNode* current;  // the innermost open element, or the document's node
    SvgNode* target;   // the element whose start tag is being read; null for a dropped one

    // Attributes of the start tag that have no slot yet: code, pointer flag, value.
    SvgArray pendingCodes;     // 2 bytes each
    SvgArray pendingValues;    // SvgSlot
    std::uint32_t pendingMax;  // at most kSvgMaxExtras less the element's extras

    // The value being parsed.
    const char* scan;      // where the last lexer stopped
    char terminator;       // 0 for an attribute value, ';' inside style
    char listSeparator;    // ','
    std::uint32_t kind;    // kind word of the current attribute, adjusted
    std::uint8_t code;     // the current attribute, 255 when none
    std::uint8_t pointer;  // set by a value parser that stored a pointer
    std::uint8_t subDocument[2];
    std::uint8_t rootComplete;
    const char* foreignName;  // the last attribute name outside the vocabulary
    std::uint32_t foreignLength;
    std::uint16_t resolution;

    // Input.
    SvgScanner* scanner;
    SvgScanProfile profile;
    SvgHeaderReader header;
    SvgInputForm form;
    SvgInflater* inflater;
    std::uint8_t* window;
    std::uint64_t inflated;       // bytes the inflater has produced
    std::uint64_t inflatedLimit;  // kSvgMaxInflated
    std::uint32_t parseStatus;
    SvgArray openElements;  // one byte per open element: 1 when it made a node
    SvgArray timed;         // timed elements waiting for the timeline
};

SvgParser* svgParserCreate(SvgArena* arena);
void svgParserDestroy(SvgParser* parser);
std::uint32_t svgParserBegin(SvgParser* parser, SvgDocument* document);
std::uint32_t svgParserFeed(SvgParser* parser, const std::uint8_t* data, std::size_t length);
std::uint32_t svgParserEnd(SvgParser* parser);
std::uint32_t svgParseBuffer(SvgParser* parser, const std::uint8_t* data, std::size_t length,
                             SvgDocument* document);
// What the features do when the builder finishes an element of a given kind (resolving its
// reference, taking its host content) and when a finished document's timed elements are
// activated; filled once at start-up.
using SvgElementEndHook = void (*)(SvgParser* parser, SvgNode* element);
using SvgActivateHook = bool (*)(SvgParser* parser, SvgDocument* document);
inline constexpr std::size_t kSvgActivateHooks = 4;
struct SvgParserHooks {
    SvgElementEndHook elementEnd[kSvgElementCount];
    SvgActivateHook activate[kSvgActivateHooks];  // all of them run, in the order added
    std::size_t activateCount;
};
// False for a kind out of range or one that has its hook already, and for a full list.
bool svgParserAddElementEnd(SvgParserHooks* hooks, std::uint8_t kind, SvgElementEndHook hook);
bool svgParserAddActivate(SvgParserHooks* hooks, SvgActivateHook hook);
// Makes `hooks` the builder's; done once at start-up, before any document is read.
void svgParserHooksInstall(const SvgParserHooks* hooks);

std::uint32_t svgParserSetAttribute(SvgParser* parser, const char* name, std::size_t nameLength,
                                    const char* value);
std::uint32_t svgParserStorePending(SvgParser* parser);
void svgParserDiscardPending(SvgParser* parser);
std::uint32_t svgParseStyle(SvgParser* parser, const char* text, SvgSlot* slot);
int svgParserElementEnd(SvgParser* parser);
int svgParserDocumentEnd(SvgParser* parser);
bool svgParserActivateTimed(SvgParser* parser);

}  // namespace kel::svg
