/*
 * Turns the bytes of a plain or compressed SVG file into a document's node tree. svgParserBegin
 * ties a fresh scanner to the document, svgParserFeed takes the input in pieces of any size and
 * svgParserEnd settles the result; svgParseBuffer runs all three. The scanner reports through the
 * callbacks here, which keep the open element in current and the one taking attributes in target.
 * Attributes without a slot in the node wait in two parallel pending lists until the start tag
 * ends. The first failure stays in parseStatus and stops further input.
 */
#include "SvgParser.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgScanStatus.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

// The features' hooks (SvgParserHooks), set once at start-up.
SvgParserHooks gParserHooks{};

constexpr std::uint32_t kPendingStart = 20;
// svgParseStyle puts this code back after each property, because setting a property resets
// parser->code.
constexpr std::uint8_t kStyleCode = 155;
constexpr std::uint8_t kElementTitle = 12;
constexpr std::uint8_t kSvgElementKind = 53;

SvgParser* self(void* user) {
    return static_cast<SvgParser*>(user);
}

// Text directly under the document or inside other kinds of element makes no node, so the white
// space between shapes costs nothing.
bool keepsText(const SvgNode* node) {
    return node->kind != kSvgDocumentKind && (node->kind <= 13 || node->kind == kSvgForeignKind);
}

// Finds the end of a name's prefix. A colon in last place does not count, as no local name follows
// it: "xlink:href" splits, "a:" does not.
const char* findColon(const char* name, std::size_t length) {
    const auto* colon = static_cast<const char*>(std::memchr(name, ':', length));
    return colon != nullptr && colon + 1 < name + length ? colon : nullptr;
}

std::uint32_t scanFailure(std::uint32_t scanStatus) {
    return scanStatus == SVG_SCAN_NO_MEMORY ? SVG_PARSE_NO_MEMORY : SVG_PARSE_SYNTAX;
}

void setStatusText(SvgParser* parser, const char* text) {
    svgStrNCopy(parser->status, text, sizeof parser->status - 1);
    parser->status[sizeof parser->status - 1] = 0;
}

// Records a failure and returns the status to pass on, which is the earlier one if something had
// already failed. The text likewise is filled only once, the scanner's own message coming first.
// Waiting attribute values are released here, since no start tag end will take them over.
std::uint32_t fail(SvgParser* parser, std::uint32_t status) {
    if (parser->parseStatus == SVG_PARSE_OK) parser->parseStatus = status;
    if (parser->status[0] == 0) {
        if (parser->profile.error[0] != 0)
            setStatusText(parser, parser->profile.error);
        else if (status == SVG_PARSE_BAD_SVGZ)
            setStatusText(parser, "BAD_SVGZ: the compressed data are corrupt");
        else if (status == SVG_PARSE_NO_MEMORY)
            setStatusText(parser, svgScanStatusText(SVG_SCAN_NO_MEMORY));
    }
    svgParserDiscardPending(parser);
    return parser->parseStatus;
}

// Each start tag pushes one byte on openElements that tells endElement whether a node was made.
// With an unknown <foo> around a <rect> inside a <g>, foo pushes 0 and rect becomes a child of g;
// closing rect climbs back to g, and closing foo stays there.
int startElement(void* user, const char* name, std::uint32_t length, std::uint8_t code) {
    SvgParser* parser = self(user);
    // Left null for an element without a node, so that its attributes are ignored.
    parser->target = nullptr;
    std::uint8_t made = 0;
    if (code == kSvgForeignKind && findColon(name, length) == nullptr) {
        // Unknown and unprefixed: no node; its children belong to the enclosing element.
        parser->document->flags |= kDocUnknownElement;
    } else {
        SvgNode* node = svgNodeCreate(parser->document, code);
        if (node == nullptr) return kSvgScanFailed;
        if (code == kSvgForeignKind) {
            // The scanner gives the name by length, so the copy adds its own terminator. The
            // length is widened first so that adding one cannot wrap.
            node->name = static_cast<char*>(svgArenaAlloc(parser->documentArena, std::int64_t{length} + 1));
            if (node->name == nullptr) return kSvgScanFailed;
            std::memcpy(node->name, name, length);
            node->name[length] = 0;
        }
        svgNodeAppendChild(parser->current, node);
        // Attributes and children are still to come; svgParserElementEnd takes this mark away.
        node->flags |= kNodeNotDrawable;
        parser->current = node;
        parser->target = node;
        made = 1;
    }
    if (svgArrayAppend(&parser->openElements, &made) == SVG_NO_INDEX) return kSvgScanFailed;
    return kSvgScanContinue;
}

// Only a lack of memory stops the scan. An unknown attribute is noted on the element, and a bad
// value is passed over.
int attribute(void* user, const char* name, std::uint32_t nameLength, const char* value, std::uint32_t,
              char) {
    SvgParser* parser = self(user);
    if (parser->target == nullptr) return kSvgScanContinue;
    // The value runs to its null byte here, unlike a property inside a style, which ends at a
    // semicolon.
    parser->terminator = 0;
    const std::uint32_t result = svgParserSetAttribute(parser, name, nameLength, value);
    if (result == SVG_ATTR_NO_MEMORY) return kSvgScanFailed;
    if (result == SVG_ATTR_UNKNOWN) parser->target->flags |= kNodeUnknownAttribute;
    return kSvgScanContinue;
}

int startTagEnd(void* user) {
    SvgParser* parser = self(user);
    if (parser->target == nullptr) return kSvgScanContinue;
    // A node directly under the document node is a root element.
    if (parser->target->parent == &parser->document->node) parser->document->flags |= kDocRootStarted;
    return svgParserStorePending(parser) == SVG_PARSE_OK ? kSvgScanContinue : kSvgScanFailed;
}

int endElement(void* user, const char*, std::uint32_t) {
    SvgParser* parser = self(user);
    parser->target = nullptr;
    if (parser->openElements.length == 0) return kSvgScanContinue;
    // Popped for elements with and without a node alike, to keep the stack in step with the tags.
    const std::uint8_t made =
        *static_cast<std::uint8_t*>(svgArrayAt(&parser->openElements, --parser->openElements.length));
    if (!made) return kSvgScanContinue;
    // svgParserElementEnd works on parser->current, so the climb to the parent has to come after
    // it.
    const int ok = svgParserElementEnd(parser);
    parser->current = parser->current->parent;
    return ok ? kSvgScanContinue : kSvgScanFailed;
}

// Each call adds a text node of its own to the current element. The text is copied into the
// document's arena with a terminator and kept in slot 0.
int characters(void* user, const SvgChar* text, std::uint32_t units) {
    SvgParser* parser = self(user);
    if (units == 0 || !keepsText(parser->current)) return kSvgScanContinue;
    SvgNode* node = svgNodeCreate(parser->document, kSvgTextKind);
    if (node == nullptr) return kSvgScanFailed;
    auto* copy = static_cast<SvgChar*>(svgArenaAlloc(parser->documentArena, (std::int64_t{units} + 1) * 2));
    if (copy == nullptr) return kSvgScanFailed;
    std::memcpy(copy, text, std::size_t{units} * 2);
    copy[units] = 0;
    node->slots()[0] = reinterpret_cast<SvgSlot>(copy);
    node->pointerSlots = 1;
    node->setSlots = 1;
    // A text node has no end tag, so it is complete as soon as it is filled.
    node->flags |= kNodeComplete;
    svgNodeAppendChild(parser->current, node);
    return kSvgScanContinue;
}

std::uint32_t runScanner(SvgParser* parser, const std::uint8_t* data, std::size_t length) {
    // Nothing may be left after the header bytes were taken, and that is not an error.
    if (length == 0) return SVG_PARSE_OK;
    const std::uint32_t status = svgScannerRun(parser->scanner, data, length);
    return status == SVG_SCAN_OK ? SVG_PARSE_OK : fail(parser, scanFailure(status));
}

// Plain input goes straight to the scanner. Compressed input is unpacked a window at a time, and
// each piece is scanned before the next step writes over the same window.
std::uint32_t feedInput(SvgParser* parser, const std::uint8_t* data, std::size_t length) {
    if (parser->form != SvgInputForm::Deflate) return runScanner(parser, data, length);
    svgInflaterSetInput(parser->inflater, data, length);
    for (;;) {
        const std::int64_t produced = svgInflaterStep(parser->inflater);
        if (produced < 0) return fail(parser, SVG_PARSE_BAD_SVGZ);
        // Zero means the input given so far is used up; the next svgParserFeed carries on from
        // here.
        if (produced == 0) return SVG_PARSE_OK;
        parser->inflated += static_cast<std::uint64_t>(produced);
        // The limit is on the total unpacked size of the document, so a small file that expands
        // enormously ends as out of memory before the excess is scanned.
        if (parser->inflated > parser->inflatedLimit) return fail(parser, SVG_PARSE_NO_MEMORY);
        if (runScanner(parser, parser->window, static_cast<std::size_t>(produced)) != SVG_PARSE_OK)
            return parser->parseStatus;
    }
}

// Begin, end and destroy all come through here, so each pointer is cleared to keep a second call
// from freeing it again. The inflater goes before the window it writes into.
void freeInput(SvgParser* parser) {
    svgInflaterDestroy(parser->inflater);
    parser->inflater = nullptr;
    svgArenaFree(parser->arena, parser->window);
    parser->window = nullptr;
    svgScannerDestroy(parser->scanner);
    parser->scanner = nullptr;
}

}  // namespace

SvgParser* svgParserCreate(SvgArena* arena) {
    // Zeroed memory matters: svgParserDestroy may run on a half-built parser and must find null
    // pointers and empty lists.
    auto* parser = static_cast<SvgParser*>(svgArenaCalloc(arena, sizeof(SvgParser)));
    if (parser == nullptr) return nullptr;
    // Both are the same until svgParserBegin switches documentArena to the document's own arena.
    parser->arena = parser->documentArena = arena;
    parser->vocabulary = svgVocabulary();
    parser->inflatedLimit = kSvgMaxInflated;
    svgArrayInit(arena, &parser->pendingCodes, 2);
    svgArrayInit(arena, &parser->pendingValues, sizeof(SvgSlot));
    svgArrayInit(arena, &parser->openElements, 1);
    svgArrayInit(arena, &parser->timed, sizeof(SvgNode*));
    if (!svgArrayReserve(&parser->pendingCodes, kPendingStart) ||
        !svgArrayReserve(&parser->pendingValues, kPendingStart)) {
        svgParserDestroy(parser);
        return nullptr;
    }
    parser->subDocument[0] = parser->subDocument[1] = kSvgMainDocument;
    // 255 stands for no attribute being parsed; svgParserSetAttribute returns to it after each
    // value.
    parser->code = 255;
    parser->listSeparator = ',';
    parser->resolution = 90;
    // The callbacks get this address back as their user pointer, so the parser must stay where it
    // was allocated.
    parser->profile.user = parser;
    parser->profile.startElement = startElement;
    parser->profile.attribute = attribute;
    parser->profile.startTagEnd = startTagEnd;
    parser->profile.endElement = endElement;
    parser->profile.characters = characters;
    svgInstallValueParsers(parser);
    return parser;
}

void svgParserDestroy(SvgParser* parser) {
    if (parser == nullptr) return;
    // Has to run before the lists' storage goes, since it reads both. It releases values through
    // documentArena, so the document's arena must still exist if any are waiting.
    svgParserDiscardPending(parser);
    freeInput(parser);
    SvgArena* arena = parser->arena;
    svgArenaFree(arena, parser->pendingCodes.data);
    svgArenaFree(arena, parser->pendingValues.data);
    svgArenaFree(arena, parser->openElements.data);
    svgArenaFree(arena, parser->timed.data);
    svgArenaFree(arena, parser);
}

std::uint32_t svgParserBegin(SvgParser* parser, SvgDocument* document) {
    parser->parseStatus = SVG_PARSE_OK;
    parser->status[0] = 0;
    if (document == nullptr) return parser->parseStatus = SVG_PARSE_BAD_ARGS;
    // Drops the scanner and inflater of a run that was begun but never ended.
    freeInput(parser);
    parser->inflated = 0;
    parser->scanner = svgScannerCreate(parser->arena);
    if (parser->scanner == nullptr) return parser->parseStatus = SVG_PARSE_NO_MEMORY;
    const std::uint32_t loaded = svgScannerLoad(parser->scanner, &parser->profile);
    if (loaded != 0)
        return parser->parseStatus = loaded == SVG_SCAN_NO_MEMORY ? SVG_PARSE_NO_MEMORY : SVG_PARSE_BAD_ARGS;
    parser->document = document;
    // Nodes and attribute values live with the document, while the scanner, window and lists stay
    // in the parser's arena.
    parser->documentArena = document->arena;
    document->parser = parser;
    parser->current = &document->node;
    parser->target = nullptr;
    parser->form = SvgInputForm::Undecided;
    svgHeaderReaderInit(&parser->header);
    parser->openElements.length = 0;
    return SVG_PARSE_OK;
}

// Takes the next piece of input. The header reader holds back the first bytes until it can tell
// plain from compressed, which may take several calls; until then they are only stored and the
// call succeeds.
std::uint32_t svgParserFeed(SvgParser* parser, const std::uint8_t* data, std::size_t length) {
    if (parser->parseStatus != SVG_PARSE_OK) return parser->parseStatus;
    if (parser->scanner == nullptr || data == nullptr || length == 0)
        return parser->parseStatus = SVG_PARSE_BAD_ARGS;
    if (parser->form == SvgInputForm::Undecided) {
        std::size_t consumed = 0;
        parser->form = svgHeaderReaderFeed(&parser->header, data, length, &consumed);
        if (parser->form == SvgInputForm::Undecided) return SVG_PARSE_OK;
        if (parser->form == SvgInputForm::Plain) {
            // The held bytes are part of the document's text, so they are scanned before the rest
            // of this piece.
            if (runScanner(parser, parser->header.held, parser->header.heldLength) != SVG_PARSE_OK)
                return parser->parseStatus;
        } else {
            parser->window = static_cast<std::uint8_t*>(svgArenaAlloc(parser->arena, kSvgInflateWindow));
            if (parser->window != nullptr)
                parser->inflater =
                    svgInflaterCreate(parser->arena, nullptr, 0, parser->window, kSvgInflateWindow, parser);
            // Without a window the inflater stays null, so this one test covers both allocations.
            if (parser->inflater == nullptr) return fail(parser, SVG_PARSE_NO_MEMORY);
        }
        data += consumed;
        length -= consumed;
    }
    return feedInput(parser, data, length);
}

// Finishes the run and frees the input state, whether it succeeded or not. On failure the nodes
// read so far stay in the document, which is then marked as not complete.
std::uint32_t svgParserEnd(SvgParser* parser) {
    if (parser->scanner != nullptr && parser->parseStatus == SVG_PARSE_OK) {
        // The input ended before the header reader could decide, as with a file of a byte or two;
        // what it held is scanned as plain text.
        if (parser->form == SvgInputForm::Undecided) {
            parser->form = SvgInputForm::Plain;
            runScanner(parser, parser->header.held, parser->header.heldLength);
        }
        // Data cut off in the middle of the compressed stream fails here, even if the text
        // unpacked so far scanned well.
        if (parser->parseStatus == SVG_PARSE_OK && parser->inflater != nullptr &&
            !svgInflaterFinished(parser->inflater))
            fail(parser, SVG_PARSE_BAD_SVGZ);
        if (parser->parseStatus == SVG_PARSE_OK) {
            const std::uint32_t end = svgScannerEndStatus(parser->scanner);
            if (end != SVG_SCAN_OK) fail(parser, scanFailure(end));
        }
    } else if (parser->scanner == nullptr && parser->parseStatus == SVG_PARSE_OK) {
        parser->parseStatus = SVG_PARSE_BAD_ARGS;
    }
    SvgDocument* document = parser->document;
    if (document != nullptr) {
        if (parser->parseStatus != SVG_PARSE_OK) {
            svgParserDiscardPending(parser);
            document->flags &= ~kDocComplete;
        } else {
            document->flags |= kDocComplete;
        }
        if (!svgParserDocumentEnd(parser) && parser->parseStatus == SVG_PARSE_OK)
            parser->parseStatus = SVG_PARSE_NO_MEMORY;
    }
    // With the scanner gone, feeding again without a new svgParserBegin gives SVG_PARSE_BAD_ARGS.
    freeInput(parser);
    return parser->parseStatus;
}

std::uint32_t svgParseBuffer(SvgParser* parser, const std::uint8_t* data, std::size_t length,
                             SvgDocument* document) {
    std::uint32_t status = svgParserBegin(parser, document);
    if (status == SVG_PARSE_OK) status = svgParserFeed(parser, data, length);
    // Runs after a failure as well, because it frees the input and settles the document's flags.
    // The earlier status is the one returned.
    const std::uint32_t end = svgParserEnd(parser);
    return status != SVG_PARSE_OK ? status : end;
}

// Parses one attribute or style property into target. It goes to the node's own slot if there is
// one, else to the entry already waiting under the same code, else to a new pending entry.
std::uint32_t svgParserSetAttribute(SvgParser* parser, const char* name, std::size_t nameLength,
                                    const char* value) {
    SvgNode* node = parser->target;
    if (node == nullptr) return SVG_ATTR_BAD_VALUE;
    std::uint8_t code = svgKeywordLookup(parser->vocabulary, name, nameLength, SvgKeywordKind::Attribute);
    if (code == SVG_NO_KEYWORD) {
        const char* colon = findColon(name, nameLength);
        if (colon == nullptr) return SVG_ATTR_UNKNOWN;
        // The whole name is tried first, then the part after the prefix: "xlink:href" has 10
        // characters, 6 of them up to the colon, leaving the 4 of "href".
        code = svgKeywordLookup(parser->vocabulary, colon + 1,
                                nameLength - static_cast<std::size_t>(colon + 1 - name),
                                SvgKeywordKind::Attribute);
        if (code == SVG_NO_KEYWORD) {
            // Only points at the caller's text, so it is good for the length of this call.
            parser->foreignName = name;
            parser->foreignLength = static_cast<std::uint32_t>(nameLength);
            code = kSvgForeignKind;
        }
    }
    parser->code = code;
    if (code == kStyleCode) {
        // Its properties land in their own slots; the attribute itself keeps nothing.
        SvgSlot unused = 0;
        parser->pointer = 0;
        const std::uint32_t result = svgParseValue(parser, value, &unused);
        parser->code = 255;
        return result;
    }
    // Foreign attributes share one code and differ by name, so they never reuse a slot; each gets
    // a new entry.
    SvgSlot* slot = code == kSvgForeignKind ? nullptr : svgNodeFindSlot(node, code, false);
    std::uint8_t* pendingEntry = nullptr;
    if (slot == nullptr && code != kSvgForeignKind) {
        // Finds an attribute given twice in one tag, such as fill on its own and again in a style,
        // so that both use the same entry.
        for (std::uint32_t i = 0; i < parser->pendingCodes.length; ++i) {
            auto* entry = static_cast<std::uint8_t*>(svgArrayAt(&parser->pendingCodes, i));
            if (entry[0] == code) {
                pendingEntry = entry;
                slot = static_cast<SvgSlot*>(svgArrayAt(&parser->pendingValues, i));
                break;
            }
        }
    }
    if (slot == nullptr) {
        // An element keeps at most kSvgMaxExtras extra attributes; the rest are dropped.
        if (svgNodeExtraCount(node) + parser->pendingCodes.length >= kSvgMaxExtras) return SVG_ATTR_UNKNOWN;
        const std::uint8_t entry[2] = {code, 0};
        const SvgSlot initial = svgInitialValue(code, node->kind);
        if (svgArrayAppend(&parser->pendingCodes, entry) == SVG_NO_INDEX) {
            svgParserDiscardPending(parser);
            return SVG_ATTR_NO_MEMORY;
        }
        if (svgArrayAppend(&parser->pendingValues, &initial) == SVG_NO_INDEX) {
            // The two lists are read by the same index, so the code just added is taken back
            // before the others are released.
            --parser->pendingCodes.length;
            svgParserDiscardPending(parser);
            return SVG_ATTR_NO_MEMORY;
        }
        const std::uint32_t last = parser->pendingCodes.length - 1;
        // Looked up only after both appends, because growing a list may move its storage.
        pendingEntry = static_cast<std::uint8_t*>(svgArrayAt(&parser->pendingCodes, last));
        slot = static_cast<SvgSlot*>(svgArrayAt(&parser->pendingValues, last));
    }
    // parser->pointer tells the value parser whether the slot holds a pointer now, and comes back
    // telling whether the new value is one. The answer is kept in the entry or on the node.
    parser->pointer = pendingEntry != nullptr ? pendingEntry[1] : svgNodeSlotIsPointer(node, slot);
    const std::uint32_t result = svgParseValue(parser, value, slot);
    if (pendingEntry != nullptr)
        pendingEntry[1] = parser->pointer;
    else
        svgNodeSetSlotPointer(node, slot, parser->pointer != 0);
    parser->code = 255;
    if (result == SVG_ATTR_NO_MEMORY) svgParserDiscardPending(parser);
    return result;
}

// Hands the waiting attributes to the node in one step. Codes and pointer flags are stored in
// pairs and must be split into two arrays; the values already lie in a row.
std::uint32_t svgParserStorePending(SvgParser* parser) {
    const std::uint32_t count = parser->pendingCodes.length;
    if (count == 0 || parser->target == nullptr) return SVG_PARSE_OK;
    std::uint8_t codes[kSvgMaxExtras], pointers[kSvgMaxExtras];
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto* entry = static_cast<const std::uint8_t*>(svgArrayAt(&parser->pendingCodes, i));
        codes[i] = entry[0];
        pointers[i] = entry[1];
    }
    if (!svgNodeAddExtras(parser->target, codes, reinterpret_cast<const SvgSlot*>(parser->pendingValues.data),
                          pointers, count)) {
        svgParserDiscardPending(parser);
        return SVG_PARSE_NO_MEMORY;
    }
    // Emptied without releasing anything, as the values now belong to the node.
    parser->pendingCodes.length = parser->pendingValues.length = 0;
    return SVG_PARSE_OK;
}

// Releases the waiting values and empties both lists, so calling it again does nothing.
void svgParserDiscardPending(SvgParser* parser) {
    if (parser->pendingCodes.length == 0) return;
    const std::uint8_t kind = parser->target != nullptr ? parser->target->kind : 0;
    for (std::uint32_t i = 0; i < parser->pendingCodes.length; ++i) {
        const auto* entry = static_cast<const std::uint8_t*>(svgArrayAt(&parser->pendingCodes, i));
        svgReleaseValue(parser->documentArena, kind, entry[0],
                        static_cast<SvgSlot*>(svgArrayAt(&parser->pendingValues, i)), entry[1] != 0);
    }
    parser->pendingCodes.length = parser->pendingValues.length = 0;
}

// Splits text such as "fill:red;stroke:none" and passes each property to svgParserSetAttribute as
// if it were an attribute. On failure parser->scan marks where reading stopped, and the properties
// before it stay set.
std::uint32_t svgParseStyle(SvgParser* parser, const char* text, SvgSlot*) {
    const char terminator = parser->terminator;
    auto atEnd = [&](const char* p) { return *p == 0 || *p == terminator; };
    auto nameClass = [](char c) { return static_cast<std::uint8_t>(c) & 0x7F; };
    auto nameStart = [&](char c) {
        const std::uint8_t u = nameClass(c);
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':';
    };
    auto nameChar = [&](char c) {
        const std::uint8_t u = nameClass(c);
        return nameStart(c) || (u >= '0' && u <= '9') || u == '-' || u == '.';
    };
    std::uint32_t outcome = SVG_ATTR_OK;
    const char* p = text;
    for (;;) {
        while (!atEnd(p) && static_cast<std::uint8_t>(*p) < '!') ++p;
        if (atEnd(p)) break;
        if (*p == ';') {
            ++p;
            continue;
        }
        const char* name = p;
        // A vendor property (-editor-name) is a name outside the vocabulary like any other.
        if (*p == '-' && nameStart(p[1])) ++p;
        if (!nameStart(*p)) {
            parser->scan = p;
            return SVG_ATTR_BAD_VALUE;
        }
        ++p;
        while (!atEnd(p) && static_cast<std::uint8_t>(*p) >= '!' && *p != ':') {
            if (!nameChar(*p)) {
                parser->scan = p;
                return SVG_ATTR_BAD_VALUE;
            }
            ++p;
        }
        const auto nameLength = static_cast<std::size_t>(p - name);
        while (!atEnd(p) && static_cast<std::uint8_t>(*p) <= 0x20) ++p;
        if (*p != ':') {
            parser->scan = p;
            return SVG_ATTR_BAD_VALUE;
        }
        ++p;
        while (!atEnd(p) && static_cast<std::uint8_t>(*p) <= 0x20) ++p;
        const char* value = p;
        while (!atEnd(p) && *p != ';') ++p;
        // The value is not cut out of the text, so its parser has to be told to stop at the
        // semicolon; the outer terminator comes back right after.
        parser->terminator = ';';
        const std::uint32_t result = svgParserSetAttribute(parser, name, nameLength, value);
        parser->terminator = terminator;
        parser->code = kStyleCode;
        // A property outside the vocabulary is skipped; the others still apply.
        if (result == SVG_ATTR_UNKNOWN) {
            // Remembered for the return value while the loop goes on:
            // "fill:red;-x-a:1;stroke:blue" sets both known properties and still reports the
            // unknown one.
            outcome = SVG_ATTR_UNKNOWN;
            continue;
        }
        if (result != SVG_ATTR_OK) {
            parser->scan = p;
            return result;
        }
    }
    parser->scan = p;
    parser->pointer = 0;
    return outcome;
}

// Closes the element in parser->current. Returns 0 only when the list of timed elements cannot
// grow, which makes endElement stop the scan.
int svgParserElementEnd(SvgParser* parser) {
    SvgNode* node = parser->current;
    node->flags = static_cast<std::uint16_t>((node->flags & ~kNodeNotDrawable) | kNodeComplete);
    SvgDocument* document = parser->document;
    // Only a title directly inside a root element counts, and the first one with text wins.
    if (node->kind == kElementTitle && node->parent != nullptr && node->parent->parent == &document->node &&
        node->firstChild != nullptr && node->firstChild->kind == kSvgTextKind &&
        !(document->flags & kDocTitleTaken)) {
        // Points into the text node rather than at a copy, so it lasts only as long as that node's
        // text.
        document->title = reinterpret_cast<const SvgChar*>(node->firstChild->slots()[0]);
        document->flags |= kDocTitleTaken;
    }
    if (node->kind >= 14 && node->kind <= 22) {
        // Timed elements wait here until the timeline takes them.
        if (svgArrayAppend(&parser->timed, &node) == SVG_NO_INDEX) return 0;
    }
    if (node->kind == kSvgElementKind && node->parent == &document->node) parser->rootComplete = 1;
    if (node->kind < kSvgElementCount) {
        // Runs last, so the hook sees the element with its flags already settled.
        if (const SvgElementEndHook end = gParserHooks.elementEnd[node->kind]) end(parser, node);
    }
    return 1;
}

// Clearing this flag is what lets svgParserActivateTimed do its work; before that it returns true
// without calling a hook.
int svgParserDocumentEnd(SvgParser* parser) {
    if (parser->document != nullptr) parser->document->flags &= ~kDocParsing;
    return 1;
}

bool svgParserActivateTimed(SvgParser* parser) {
    // Timed elements join the timeline once the whole document is there, so that their
    // targets and path references may come later in it.
    if (parser->document == nullptr || (parser->document->flags & kDocParsing)) return true;
    bool complete = true;
    // The hook is called on the left of the &&, so the later ones still run after one has failed.
    for (std::size_t i = 0; i < gParserHooks.activateCount; ++i)
        complete = gParserHooks.activate[i](parser, parser->document) && complete;
    return complete;
}

// A kind can have one hook; a second one is refused rather than replacing the first.
bool svgParserAddElementEnd(SvgParserHooks* hooks, std::uint8_t kind, SvgElementEndHook hook) {
    if (kind >= kSvgElementCount || hook == nullptr || hooks->elementEnd[kind] != nullptr) return false;
    hooks->elementEnd[kind] = hook;
    return true;
}

bool svgParserAddActivate(SvgParserHooks* hooks, SvgActivateHook hook) {
    if (hook == nullptr || hooks->activateCount >= kSvgActivateHooks) return false;
    hooks->activate[hooks->activateCount++] = hook;
    return true;
}

void svgParserHooksInstall(const SvgParserHooks* hooks) {
    // Copies the whole table over the previous one, so hooks added to the caller's table
    // afterwards have no effect.
    gParserHooks = *hooks;
}

}  // namespace kel::svg
