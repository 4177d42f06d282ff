#pragma once
// The document tree: element and character-data nodes with their attribute slots, the
// document record that owns them, identifier namespaces and the document's size.
//
// A node holds one 64-bit slot per fixed attribute of its kind (see SvgKeywords.h) and
// points at an extra-attribute block for the others: the block is laid out as one flag
// byte per code, the codes, a 0xFF terminator and the count, then the 64-bit values, and
// the node points at the first value. Whether a slot holds a pointer or an immediate is
// recorded per slot (the flag bytes, and a bit per fixed slot), never told from the value.

#include <cstddef>
#include <cstdint>

#include "SvgContainers.h"
#include "SvgFixed.h"
#include "SvgString.h"

namespace kel::svg {

struct SvgArena;
struct SvgContext;
struct SvgStrokeFont;
struct SvgFont;
struct SvgDocument;
struct SvgParser;

using SvgSlot = std::uint64_t;

inline constexpr std::uint8_t kSvgTextKind = 0;
inline constexpr std::uint8_t kSvgForeignKind = 1;
inline constexpr std::uint8_t kSvgDocumentKind = 240;
inline constexpr std::uint8_t kSvgMainDocument = 255;
// An element keeps at most this many extra attributes; more are dropped.
inline constexpr std::uint32_t kSvgMaxExtras = 255;

// Node flags.
inline constexpr std::uint16_t kNodeNotDrawable = 0x0001;
inline constexpr std::uint16_t kNodeComplete = 0x0002;
inline constexpr std::uint16_t kNodeUnknownAttribute = 0x0004;
inline constexpr std::uint16_t kNodeSharedId = 0x0008;
inline constexpr std::uint16_t kNodeIdPending = 0x0010;
inline constexpr std::uint16_t kNodeRedraw = 0x0020;
inline constexpr std::uint16_t kNodeResourcesRequired = 0x0040;
inline constexpr std::uint16_t kNodeConstrained = 0x0080;      // its transform is a ref(svg) point
inline constexpr std::uint16_t kNodeFailedCondition = 0x0100;  // a conditional attribute is false
inline constexpr std::uint16_t kNodeChanged = 0x0200;          // drawn differently since the last frame
inline constexpr std::uint16_t kNodeContainsChange = 0x0400;   // a descendant is changed
// A use element that draws nothing, and why.
inline constexpr std::uint16_t kNodeUseUnresolved = 0x0800;  // no element of that id
inline constexpr std::uint16_t kNodeUseCyclic = 0x1000;      // refers to itself or an ancestor
inline constexpr std::uint16_t kNodeUseOverCap = 0x2000;     // past the pass's instance cap

// Document flags.
inline constexpr std::uint32_t kDocComplete = 0x01;
inline constexpr std::uint32_t kDocUnknownElement = 0x02;
inline constexpr std::uint32_t kDocRootStarted = 0x04;  // the root's start tag is complete
inline constexpr std::uint32_t kDocRootSeen = 0x20;     // its zoomAndPan has been looked at
inline constexpr std::uint32_t kDocTitleTaken = 0x1000;
inline constexpr std::uint32_t kDocTimed = 0x08;
inline constexpr std::uint32_t kDocRedraw = 0x10;
inline constexpr std::uint32_t kDocParsing = 0x40;
inline constexpr std::uint32_t kDocLoadBeginsTimeline = 0x100000;
inline constexpr std::uint32_t kDocConstrained = 0x200000;  // an element has a ref(svg) transform
inline constexpr std::uint32_t kDocRanScript = 0x400000;    // a script element went to the host
inline constexpr std::uint32_t kDocRedrawAll = 0x800000;    // a change whose area no box tells

struct SvgNode {
    SvgNode* parent;
    SvgNode* firstChild;
    SvgNode* lastChild;
    SvgNode* nextSibling;
    SvgDocument* document;
    SvgFixed box[4];  // left, top, right, bottom
    std::uint16_t flags;
    std::uint8_t state;
    std::uint8_t properties;
    std::uint8_t kind;
    std::uint8_t idNamespace;
    std::uint8_t subDocument;
    std::uint8_t slotCount;
    std::uint32_t setSlots;      // fixed slots given by the document, one bit each
    std::uint32_t pointerSlots;  // fixed slots that hold a pointer
    std::uint32_t childCount;
    void* listeners;
    SvgSlot* extra;
    char* name;  // the qualified name of an element outside the vocabulary
    // The fixed slots follow the record.
    SvgSlot* slots() { return reinterpret_cast<SvgSlot*>(this + 1); }
    const SvgSlot* slots() const { return reinterpret_cast<const SvgSlot*>(this + 1); }
};
static_assert(sizeof(SvgNode) % 8 == 0);

// An identifier: its namespace (0 the main document's) and its index there.
struct SvgId {
    std::uint32_t space;
    std::uint32_t index;
};
inline SvgSlot svgIdToSlot(SvgId id) {
    return (SvgSlot{id.space} << 32) | id.index;
}
inline SvgId svgIdFromSlot(SvgSlot slot) {
    return SvgId{static_cast<std::uint32_t>(slot >> 32), static_cast<std::uint32_t>(slot)};
}

struct SvgIdEntry {
    char* text;
    SvgNode* node;
    std::uint32_t hash;
};

// One namespace: entries in the order met, and an open-addressing index over them.
struct SvgIdSpace {
    SvgArray entries;  // SvgIdEntry
    std::uint32_t* index;
    std::uint32_t indexSize;  // a power of two, or 0
};

struct SvgDocumentHandle {
    std::uint8_t space[2];
    SvgDocument* document;
};

struct SvgDocTiming;

struct SvgDocument {
    SvgNode node;          // kind 240; its document is itself, its first child the root element
    SvgArena* arena;       // the document's own arena, or the one it was made in
    SvgArena* outerArena;  // the arena it was made in
    void* arenaBlock;      // the own arena's first block, from the outer arena
    SvgPool* pool;         // node records
    SvgParser* parser;     // the parser that built the document; destroyed with it
    SvgContext* context;
    char* baseUri;
    SvgArray spaces;  // SvgIdSpace, the main one first
    std::uint32_t flags;
    std::int32_t time;
    std::uint8_t timelineState;
    std::uint16_t loadStatus;
    std::uint16_t generation;
    const SvgChar* title;  // the root's title text while it waits to be reported
    SvgDocumentHandle* handle;
    std::uint16_t resolution;  // dots per inch of absolute units
    SvgStringTable names;      // font family names
    SvgDocTiming* timing;      // the timeline and animated attributes, once there are timed elements
    // A stroke font given by a data: URI (the record with its bytes after it, one block), for
    // the text of this document; a later one replaces it.
    SvgStrokeFont* strokeFont;
    // The document's SVG fonts, collected when text first needs them.
    SvgFont* svgFonts;
    std::uint8_t svgFontsBuilt;
    // Interaction: the focus (element and an inner part) and the element last under the pointer.
    SvgNode* focus;
    SvgNode* focusPart;
    SvgNode* hover;
    // External resources, sub-document slots and media (SvgResources.h); made on first use. A
    // sub-document points at the main document, which keeps the requests of both.
    struct SvgResources* resources;
    SvgDocument* mainDocument;
    // Handlers the host's script registered for CALL_HANDLER (SvgHostHooks.h).
    SvgArray handlers;
};

SvgNode* svgNodeCreate(SvgDocument* document, std::uint8_t kind);
// Releases what the node's slots hold (the record itself belongs to the pool).
void svgNodeDestroy(SvgNode* node);
SvgSlot* svgNodeFindSlot(SvgNode* node, std::uint8_t code, bool extrasOnly);
SvgSlot* svgNodeGetAttr(SvgNode* node, std::uint8_t code);
// A set attribute's pointer value (null when unset or not a pointer) or number value (false
// when unset or a pointer).
const void* svgNodeAttrPointer(SvgNode* node, std::uint8_t code);
bool svgNodeAttrNumber(SvgNode* node, std::uint8_t code, std::uint32_t* value);
// The existing slot, or a new extra slot with the attribute's initial value; null when
// memory runs out or the element has its most extra attributes.
SvgSlot* svgNodeAddAttr(SvgNode* node, std::uint8_t code);
// Adds `count` extra slots for `codes` with their values and pointer flags in one block;
// false when memory runs out.
bool svgNodeAddExtras(SvgNode* node, const std::uint8_t* codes, const SvgSlot* values,
                      const std::uint8_t* pointers, std::uint32_t count);
std::uint32_t svgNodeExtraCount(const SvgNode* node);
const std::uint8_t* svgNodeExtraCodes(const SvgNode* node);
// The attribute code of a slot of the node (fixed or extra), or 255.
std::uint8_t svgNodeSlotCode(const SvgNode* node, const SvgSlot* slot);
bool svgNodeSlotIsPointer(const SvgNode* node, const SvgSlot* slot);
void svgNodeSetSlotPointer(SvgNode* node, const SvgSlot* slot, bool pointer);
void svgNodeMarkSet(SvgNode* node, const SvgSlot* slot);
bool svgNodeSlotIsSet(const SvgNode* node, const SvgSlot* slot);
std::uint32_t svgNodeAppendChild(SvgNode* parent, SvgNode* child);
bool svgNodeIsDescendant(const SvgNode* node, const SvgNode* ancestor);
// Pre-order below `root`; ends early when the callback answers true, climbs no higher
// than `stop`. Answers whether it ended early.
bool svgNodeWalk(SvgNode* root, void* state, bool (*callback)(void* state, SvgNode* node), SvgNode* stop);
// The next node of a pre-order walk below `root`, or null.
SvgNode* svgNodeNext(SvgNode* node, const SvgNode* root);

// Text: a copy in the arena (null for the document or when memory runs out).
SvgChar* svgNodeGetText(SvgNode* node);
bool svgNodeSetText(SvgNode* element, const SvgChar* text);

// Identifiers.
std::uint32_t svgIdNamespaceCreate(SvgDocument* document);
// Interns `length` bytes of `text` in the namespace: the identifier, and whether it was
// there already; false when memory runs out. The first node given keeps the identifier.
bool svgIdIntern(SvgDocument* document, std::uint32_t space, const char* text, std::size_t length,
                 SvgNode* node, SvgId* id, bool* existed);
SvgNode* svgIdLookup(SvgDocument* document, SvgId id);
const char* svgIdText(SvgDocument* document, SvgId id);
SvgNode* svgIdFind(SvgDocument* document, std::uint32_t space, const char* text, std::size_t length);
// An IRI-valued attribute: none (0x80000000) gives null, 0x7FFFFFFF the node itself, else
// the identifier in the slot.
SvgNode* svgNodeResolveRef(SvgNode* node, std::uint8_t code);

// The document and its nodes and values live in an arena of their own that grows in
// large blocks from `arena` (when that can grow), so that its size is bounded only by
// the host's heap.
SvgDocument* svgDocumentCreate(SvgArena* arena);
// The last step of destroying a document (SvgDocumentDestroy.h): its names, id spaces, node
// pool and the document with its own arena.
void svgDocumentFree(SvgDocument* document);
SvgNode* svgDocumentRoot(const SvgDocument* document);
// Width and height in whole pixels for a frame of the given size; `fit` ignores the root's.
void svgDocumentSize(const SvgDocument* document, std::int32_t frameWidth, std::int32_t frameHeight, bool fit,
                     std::int32_t* width, std::int32_t* height);
// The root's width and height as plain lengths for the frame: 0, or 8 when one is 0.
std::uint32_t svgRootSize(const SvgNode* root, std::int32_t frameWidth, std::int32_t frameHeight, bool fit,
                          SvgFixed size[2]);
SvgDocumentHandle* svgDocumentHandle(SvgDocument* document);

}  // namespace kel::svg
