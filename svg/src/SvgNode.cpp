/*
 * Builds and keeps the document tree: nodes with their attribute values, child links and text, and
 * the id tables that references are resolved through. A node comes from the document's pool with a
 * fixed set of slots laid down by its kind; an attribute outside that set goes into a separate
 * extra block, which is replaced when it grows, so slot pointers into it do not last. Ids are
 * interned per namespace, so a reference can be stored before its element exists.
 * svgDocumentCreate comes first, as the arena, pool and first namespace it makes serve the rest.
 */
#include "SvgNode.h"

#include <cstring>

#include "SvgArena.h"
#include "SvgKeywords.h"
#include "SvgParser.h"
#include "SvgValues.h"

namespace kel::svg {

namespace {

constexpr std::uint32_t kFirstNodeBlock = 26624;
constexpr std::uint32_t kNodeBlock = 64 * 1024;
constexpr std::uint32_t kDocumentArenaBlock = 128 * 1024;
constexpr std::int32_t kDocumentArenaExtension = 4 << 20;

void* growFromOuter(void* user, std::size_t bytes) {
    return svgArenaAlloc(static_cast<SvgArena*>(user), static_cast<std::int64_t>(bytes));
}

void releaseToOuter(void* user, void* block) {
    svgArenaFree(static_cast<SvgArena*>(user), block);
}

std::uint32_t roundUp8(std::uint32_t n) {
    return (n + 7u) & ~7u;
}

// The codes stand in the same order as the node's slots, so one position serves both. The end is
// read from slotStart[kind + 1], so the table needs one entry past the last kind.
const std::uint8_t* fixedCodes(std::uint8_t kind, std::uint32_t* count) {
    const SvgVocabulary* v = svgVocabulary();
    *count = v->slotStart[kind + 1] - v->slotStart[kind];
    return v->slots + v->slotStart[kind];
}

// The extra block's header: flag bytes, codes, 0xFF, count; values follow 8-aligned.
std::uint32_t headerSize(std::uint32_t count) {
    // Padding falls in front of the flags, not next to the values: 3 extras need 8 bytes, and 4
    // need 10, rounded up to 16.
    return roundUp8(2 * count + 2);
}

std::uint8_t* extraFlags(const SvgNode* node, std::uint32_t count) {
    return reinterpret_cast<std::uint8_t*>(node->extra) - 2 - 2 * count;
}

void emptyBox(SvgNode* node) {
    node->box[0] = node->box[1] = 0x7FFFFFFF;
    node->box[2] = node->box[3] = static_cast<SvgFixed>(0x80000001u);
}

// Frees the block but not what its values point to; svgNodeAddExtras depends on that after moving
// the values to a larger block. The count has to be read first, since it lies inside the block and
// fixes where it starts.
void freeExtras(SvgArena* arena, SvgNode* node) {
    if (node->extra == nullptr) return;
    const std::uint32_t count = svgNodeExtraCount(node);
    svgArenaFree(arena, reinterpret_cast<std::uint8_t*>(node->extra) - headerSize(count));
    node->extra = nullptr;
}

// FNV-1a over the bytes. The cast keeps bytes above 127 from being sign-extended, so the hash is
// the same whether char is signed or not.
std::uint32_t hashOf(const char* text, std::size_t length) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) h = (h ^ static_cast<std::uint8_t>(text[i])) * 16777619u;
    return h;
}

SvgIdSpace* spaceOf(SvgDocument* document, std::uint32_t space) {
    if (document == nullptr || space >= document->spaces.length) return nullptr;
    return static_cast<SvgIdSpace*>(svgArrayAt(&document->spaces, space));
}

// Accepts a null space so that it can be chained onto spaceOf. The pointer leads into the array's
// storage and must not be kept across an append.
SvgIdEntry* entryOf(SvgIdSpace* space, std::uint32_t index) {
    if (space == nullptr || index >= space->entries.length) return nullptr;
    return static_cast<SvgIdEntry*>(svgArrayAt(&space->entries, index));
}

// size has to be a power of two, because size - 1 serves as the probe mask. The new index is
// complete before the old one is freed, so a failed allocation leaves the space usable.
bool rehash(SvgArena* arena, SvgIdSpace* space, std::uint32_t size) {
    auto* index = static_cast<std::uint32_t*>(svgArenaAlloc(arena, std::int64_t{size} * 4));
    if (index == nullptr) return false;
    std::memset(index, 0xFF, std::size_t{size} * 4);
    for (std::uint32_t i = 0; i < space->entries.length; ++i) {
        std::uint32_t at = entryOf(space, i)->hash & (size - 1);
        while (index[at] != 0xFFFFFFFFu) at = (at + 1) & (size - 1);
        index[at] = i;
    }
    svgArenaFree(arena, space->index);
    space->index = index;
    space->indexSize = size;
    return true;
}

// Probes from the hash's cell onward until the text or an empty cell turns up. The loop has no
// other end, so it relies on svgIdIntern keeping at least half the cells empty.
std::uint32_t findIn(SvgIdSpace* space, const char* text, std::size_t length, std::uint32_t hash) {
    if (space->indexSize == 0) return 0xFFFFFFFFu;
    for (std::uint32_t at = hash & (space->indexSize - 1);; at = (at + 1) & (space->indexSize - 1)) {
        const std::uint32_t i = space->index[at];
        if (i == 0xFFFFFFFFu) return i;
        const SvgIdEntry* entry = entryOf(space, i);
        // The text need not be terminated; the check at length stops "ab" from matching a stored
        // "abc".
        if (entry->hash == hash && std::strncmp(entry->text, text, length) == 0 && entry->text[length] == 0)
            return i;
    }
}

// Releases the values a node holds, fixed slots first and then extras. Clearing pointerSlots and
// dropping the extra block means a second call finds no value still marked as a pointer.
void releaseSlots(SvgArena* arena, SvgNode* node) {
    std::uint32_t count = 0;
    const std::uint8_t* codes = fixedCodes(node->kind, &count);
    for (std::uint32_t i = 0; i < count && i < node->slotCount; ++i) {
        svgReleaseValue(arena, node->kind, codes[i], &node->slots()[i], (node->pointerSlots >> i) & 1);
    }
    node->pointerSlots = 0;
    if (node->extra == nullptr) return;
    const std::uint32_t extras = svgNodeExtraCount(node);
    const std::uint8_t* flags = extraFlags(node, extras);
    const std::uint8_t* extraCodes = svgNodeExtraCodes(node);
    for (std::uint32_t i = 0; i < extras; ++i)
        svgReleaseValue(arena, node->kind, extraCodes[i], &node->extra[i], flags[i] != 0);
    freeExtras(arena, node);
}

}  // namespace

// Allocates the node and its slots as one zeroed piece of the pool, then gives each slot the
// initial value of its code. Those values do not count as set, since setSlots stays zero. The
// caller still has to link the node into the tree.
SvgNode* svgNodeCreate(SvgDocument* document, std::uint8_t kind) {
    if (document == nullptr || kind >= kSvgElementCount) return nullptr;
    std::uint32_t count = 0;
    const std::uint8_t* codes = fixedCodes(kind, &count);
    auto* node = static_cast<SvgNode*>(
        svgPoolCalloc(document->pool, static_cast<std::uint32_t>(sizeof(SvgNode) + count * sizeof(SvgSlot))));
    if (node == nullptr) return nullptr;
    node->kind = kind;
    node->document = document;
    node->state = 0x04;
    node->slotCount = static_cast<std::uint8_t>(count);
    node->idNamespace = kSvgMainDocument;
    node->subDocument = kSvgMainDocument;
    if (document->parser != nullptr) {
        node->idNamespace = document->parser->subDocument[0];
        node->subDocument = document->parser->subDocument[1];
    }
    emptyBox(node);
    for (std::uint32_t i = 0; i < count; ++i) node->slots()[i] = svgInitialValue(codes[i], kind);
    if (kind >= 14 && kind <= 22) document->flags |= kDocTimed;
    return node;
}

// Releases what the node owns in the arena. The node's own memory stays with the pool, and links
// from its parent and siblings are left as they are.
void svgNodeDestroy(SvgNode* node) {
    if (node == nullptr || node->document == nullptr) return;
    SvgArena* arena = node->document->arena;
    releaseSlots(arena, node);
    svgArenaFree(arena, node->name);
    node->name = nullptr;
}

std::uint32_t svgNodeExtraCount(const SvgNode* node) {
    if (node->extra == nullptr) return 0;
    return reinterpret_cast<const std::uint8_t*>(node->extra)[-1];
}

const std::uint8_t* svgNodeExtraCodes(const SvgNode* node) {
    if (node->extra == nullptr) return nullptr;
    const std::uint32_t count = svgNodeExtraCount(node);
    return reinterpret_cast<const std::uint8_t*>(node->extra) - 2 - count;
}

// Looks through the extras first, then the fixed slots unless extrasOnly is set. A result in the
// extras becomes invalid once svgNodeAddExtras replaces the block.
SvgSlot* svgNodeFindSlot(SvgNode* node, std::uint8_t code, bool extrasOnly) {
    if (node == nullptr) return nullptr;
    if (node->extra != nullptr) {
        const std::uint32_t count = svgNodeExtraCount(node);
        const std::uint8_t* codes = svgNodeExtraCodes(node);
        for (std::uint32_t i = 0; i < count; ++i)
            if (codes[i] == code) return &node->extra[i];
    }
    if (extrasOnly || node->kind >= kSvgElementCount) return nullptr;
    std::uint32_t count = 0;
    const std::uint8_t* codes = fixedCodes(node->kind, &count);
    for (std::uint32_t i = 0; i < count; ++i)
        if (codes[i] == code) return &node->slots()[i];
    return nullptr;
}

SvgSlot* svgNodeGetAttr(SvgNode* node, std::uint8_t code) {
    return svgNodeFindSlot(node, code, false);
}

// Builds a larger block with the old entries first and the new ones after, then swaps it in; a
// failure returns false before the node is touched. Duplicate codes are not checked:
// svgNodeFindSlot would return the first.
bool svgNodeAddExtras(SvgNode* node, const std::uint8_t* codes, const SvgSlot* values,
                      const std::uint8_t* pointers, std::uint32_t count) {
    const std::uint32_t old = svgNodeExtraCount(node);
    const std::uint32_t total = old + count;
    if (count == 0) return true;
    if (total > kSvgMaxExtras) return false;
    SvgArena* arena = node->document->arena;
    const std::uint32_t header = headerSize(total);
    auto* block =
        static_cast<std::uint8_t*>(svgArenaAlloc(arena, std::int64_t{header} + total * sizeof(SvgSlot)));
    if (block == nullptr) return false;
    auto* slots = reinterpret_cast<SvgSlot*>(block + header);
    std::uint8_t* flags = block + header - 2 - 2 * total;
    std::uint8_t* newCodes = flags + total;
    if (old != 0) {
        std::memcpy(flags, extraFlags(node, old), old);
        std::memcpy(newCodes, svgNodeExtraCodes(node), old);
        std::memcpy(slots, node->extra, old * sizeof(SvgSlot));
    }
    std::memcpy(flags + old, pointers, count);
    std::memcpy(newCodes + old, codes, count);
    std::memcpy(slots + old, values, count * sizeof(SvgSlot));
    newCodes[total] = 0xFF;
    newCodes[total + 1] = static_cast<std::uint8_t>(total);
    freeExtras(arena, node);
    node->extra = slots;
    return true;
}

// Returns the existing slot or adds an extra holding the initial value. An added extra counts as
// set at once, but a fixed slot does not until the caller uses svgNodeMarkSet.
SvgSlot* svgNodeAddAttr(SvgNode* node, std::uint8_t code) {
    if (SvgSlot* slot = svgNodeFindSlot(node, code, false)) return slot;
    const SvgSlot value = svgInitialValue(code, node->kind);
    const std::uint8_t pointer = 0;
    if (!svgNodeAddExtras(node, &code, &value, &pointer, 1)) return nullptr;
    return &node->extra[svgNodeExtraCount(node) - 1];
}

std::uint8_t svgNodeSlotCode(const SvgNode* node, const SvgSlot* slot) {
    if (slot >= node->slots() && slot < node->slots() + node->slotCount) {
        std::uint32_t count = 0;
        return fixedCodes(node->kind, &count)[slot - node->slots()];
    }
    const std::uint32_t extras = svgNodeExtraCount(node);
    if (extras != 0 && slot >= node->extra && slot < node->extra + extras)
        return svgNodeExtraCodes(node)[slot - node->extra];
    return 255;
}

bool svgNodeSlotIsPointer(const SvgNode* node, const SvgSlot* slot) {
    if (slot >= node->slots() && slot < node->slots() + node->slotCount)
        return (node->pointerSlots >> (slot - node->slots())) & 1;
    const std::uint32_t extras = svgNodeExtraCount(node);
    if (extras != 0 && slot >= node->extra && slot < node->extra + extras)
        return extraFlags(node, extras)[slot - node->extra] != 0;
    return false;
}

void svgNodeSetSlotPointer(SvgNode* node, const SvgSlot* slot, bool pointer) {
    if (slot >= node->slots() && slot < node->slots() + node->slotCount) {
        // Each fixed slot has one bit, so a slot index has to stay below 32.
        const std::uint32_t bit = 1u << (slot - node->slots());
        node->pointerSlots = pointer ? node->pointerSlots | bit : node->pointerSlots & ~bit;
        return;
    }
    const std::uint32_t extras = svgNodeExtraCount(node);
    if (extras != 0 && slot >= node->extra && slot < node->extra + extras)
        extraFlags(node, extras)[slot - node->extra] = pointer ? 1 : 0;
}

void svgNodeMarkSet(SvgNode* node, const SvgSlot* slot) {
    if (slot >= node->slots() && slot < node->slots() + node->slotCount)
        node->setSlots |= 1u << (slot - node->slots());
}

bool svgNodeSlotIsSet(const SvgNode* node, const SvgSlot* slot) {
    if (slot >= node->slots() && slot < node->slots() + node->slotCount)
        return (node->setSlots >> (slot - node->slots())) & 1;
    return true;  // extra slots exist only when given
}

// The child must not be in another list: its sibling link is overwritten and a former parent is
// not updated. Returns the child's position, counted from 0.
std::uint32_t svgNodeAppendChild(SvgNode* parent, SvgNode* child) {
    child->parent = parent;
    child->nextSibling = nullptr;
    if (parent->lastChild == nullptr)
        parent->firstChild = child;
    else
        parent->lastChild->nextSibling = child;
    parent->lastChild = child;
    return parent->childCount++;
}

// A node counts as its own descendant here.
bool svgNodeIsDescendant(const SvgNode* node, const SvgNode* ancestor) {
    for (const SvgNode* n = node; n != nullptr; n = n->parent)
        if (n == ancestor) return true;
    return false;
}

// Steps through the tree in document order: down to a child if there is one, else to the next
// sibling of the nearest node that has one. Climbing stops at root, so siblings of root are not
// entered.
SvgNode* svgNodeNext(SvgNode* node, const SvgNode* root) {
    if (node->firstChild != nullptr) return node->firstChild;
    for (SvgNode* n = node; n != nullptr && n != root; n = n->parent)
        if (n->nextSibling != nullptr) return n->nextSibling;
    return nullptr;
}

// Visits the nodes below root in document order, but not root itself; true comes back only when
// the callback returned true and so ended the walk. With stop given, the walk ends after stop's
// subtree. Child links are read after the callback, so the node it was given must still exist
// then.
bool svgNodeWalk(SvgNode* root, void* state, bool (*callback)(void* state, SvgNode* node), SvgNode* stop) {
    if (root == nullptr) return false;
    for (SvgNode* n = root->firstChild; n != nullptr;) {
        if (callback(state, n)) return true;
        if (n->firstChild != nullptr) {
            n = n->firstChild;
            continue;
        }
        while (n != nullptr && n != root && n != stop && n->nextSibling == nullptr) n = n->parent;
        if (n == nullptr || n == root || n == stop) break;
        n = n->nextSibling;
    }
    return false;
}

const void* svgNodeAttrPointer(SvgNode* node, std::uint8_t code) {
    const SvgSlot* slot = svgNodeFindSlot(node, code, false);
    if (slot == nullptr || !svgNodeSlotIsSet(node, slot) || !svgNodeSlotIsPointer(node, slot)) return nullptr;
    return reinterpret_cast<const void*>(*slot);
}

bool svgNodeAttrNumber(SvgNode* node, std::uint8_t code, std::uint32_t* value) {
    const SvgSlot* slot = svgNodeFindSlot(node, code, false);
    if (slot == nullptr || !svgNodeSlotIsSet(node, slot) || svgNodeSlotIsPointer(node, slot)) return false;
    *value = static_cast<std::uint32_t>(*slot);
    return true;
}

// Returns a fresh copy in the document's arena, which the caller owns. For an element it joins the
// text below it in document order, measuring first and copying second. An element with no text
// gives an empty string, not null.
SvgChar* svgNodeGetText(SvgNode* node) {
    if (node == nullptr || node->kind == kSvgDocumentKind) return nullptr;
    SvgArena* arena = node->document->arena;
    if (node->kind == kSvgTextKind)
        return svgDupText16(arena, reinterpret_cast<const SvgChar*>(node->slots()[0]), 0);
    std::size_t units = 0;
    for (SvgNode* n = node->firstChild; n != nullptr; n = svgNodeNext(n, node))
        if (n->kind == kSvgTextKind) units += svgWStrLen(reinterpret_cast<const SvgChar*>(n->slots()[0]));
    auto* text = static_cast<SvgChar*>(svgArenaAlloc(arena, static_cast<std::int64_t>(units + 1) * 2));
    if (text == nullptr) return nullptr;
    std::size_t at = 0;
    for (SvgNode* n = node->firstChild; n != nullptr; n = svgNodeNext(n, node)) {
        if (n->kind != kSvgTextKind) continue;
        const auto* part = reinterpret_cast<const SvgChar*>(n->slots()[0]);
        const std::size_t length = svgWStrLen(part);
        std::memcpy(text + at, part, length * 2);
        at += length;
    }
    text[at] = 0;
    return text;
}

// Makes the copy before changing anything, so running out of memory leaves the element as it was,
// and text may even be the element's own current text. An element without children gets a new text
// child.
bool svgNodeSetText(SvgNode* element, const SvgChar* text) {
    if (element == nullptr || element->kind == kSvgDocumentKind || element->kind == kSvgTextKind)
        return false;
    SvgDocument* document = element->document;
    SvgChar* copy = svgDupText16(document->arena, text, 0);
    if (copy == nullptr) return false;
    if (element->firstChild == nullptr) {
        SvgNode* child = svgNodeCreate(document, kSvgTextKind);
        if (child == nullptr) {
            svgArenaFree(document->arena, copy);
            return false;
        }
        child->slots()[0] = reinterpret_cast<SvgSlot>(copy);
        child->pointerSlots = 1;
        svgNodeAppendChild(element, child);
    } else {
        for (SvgNode* n = element->firstChild; n != nullptr; n = svgNodeNext(n, element)) {
            if (n->kind != kSvgTextKind) continue;
            auto* old = reinterpret_cast<SvgChar*>(n->slots()[0]);
            if (n == element->firstChild) {
                svgArenaFree(document->arena, old);
                n->slots()[0] = reinterpret_cast<SvgSlot>(copy);
                copy = nullptr;
            } else if (old != nullptr) {
                old[0] = 0;
            }
        }
        svgArenaFree(document->arena, copy);
    }
    element->flags |= kNodeRedraw;
    return true;
}

std::uint32_t svgIdNamespaceCreate(SvgDocument* document) {
    SvgIdSpace space{};
    svgArrayInit(document->arena, &space.entries, sizeof(SvgIdEntry));
    return svgArrayAppend(&document->spaces, &space);
}

// Finds or adds the text and answers with its number. node may be null, which reserves the number
// for a reference met before its element; a later call with the node fills it in. The first node
// stays: a second element with the same text does not replace it. id is written only on success.
bool svgIdIntern(SvgDocument* document, std::uint32_t spaceNumber, const char* text, std::size_t length,
                 SvgNode* node, SvgId* id, bool* existed) {
    SvgIdSpace* space = spaceOf(document, spaceNumber);
    if (space == nullptr) return false;
    const std::uint32_t hash = hashOf(text, length);
    std::uint32_t index = findIn(space, text, length, hash);
    *existed = index != 0xFFFFFFFFu;
    if (!*existed) {
        // Growing at half full keeps empty cells for findIn: 64 cells hold 32 names, and the 33rd
        // needs 66 and moves to 128.
        if ((space->entries.length + 1) * 2 > space->indexSize &&
            !rehash(document->arena, space, space->indexSize == 0 ? 64 : space->indexSize * 2))
            return false;
        auto* copy =
            static_cast<char*>(svgArenaAlloc(document->arena, static_cast<std::int64_t>(length) + 1));
        if (copy == nullptr) return false;
        std::memcpy(copy, text, length);
        copy[length] = 0;
        SvgIdEntry entry{copy, node, hash};
        index = svgArrayAppend(&space->entries, &entry);
        if (index == SVG_NO_INDEX) {
            svgArenaFree(document->arena, copy);
            return false;
        }
        // The cell is searched for only now because rehash may have changed the index size, and
        // after the append so that no cell names an entry that failed.
        std::uint32_t at = hash & (space->indexSize - 1);
        while (space->index[at] != 0xFFFFFFFFu) at = (at + 1) & (space->indexSize - 1);
        space->index[at] = index;
    } else if (entryOf(space, index)->node == nullptr) {
        entryOf(space, index)->node = node;
    }
    *id = SvgId{spaceNumber, index};
    return true;
}

SvgNode* svgIdLookup(SvgDocument* document, SvgId id) {
    const SvgIdEntry* entry = entryOf(spaceOf(document, id.space), id.index);
    return entry != nullptr ? entry->node : nullptr;
}

const char* svgIdText(SvgDocument* document, SvgId id) {
    const SvgIdEntry* entry = entryOf(spaceOf(document, id.space), id.index);
    return entry != nullptr ? entry->text : nullptr;
}

SvgNode* svgIdFind(SvgDocument* document, std::uint32_t spaceNumber, const char* text, std::size_t length) {
    SvgIdSpace* space = spaceOf(document, spaceNumber);
    if (space == nullptr) return nullptr;
    const std::uint32_t index = findIn(space, text, length, hashOf(text, length));
    return index == 0xFFFFFFFFu ? nullptr : entryOf(space, index)->node;
}

// The slot value 0x7FFFFFFF stands for the node itself; values other than it and SVG_VALUE_NONE
// are unpacked as an id and looked up in the node's document.
SvgNode* svgNodeResolveRef(SvgNode* node, std::uint8_t code) {
    const SvgSlot* slot = svgNodeGetAttr(node, code);
    if (slot == nullptr || *slot == SVG_VALUE_NONE) return nullptr;
    if (*slot == 0x7FFFFFFF) return node;
    return svgIdLookup(node->document, svgIdFromSlot(*slot));
}

// With an outer arena that can grow, the document gets an arena of its own inside a block of it,
// so teardown can release everything together. Otherwise it is built directly in outer.
SvgDocument* svgDocumentCreate(SvgArena* outer) {
    SvgArena* arena = outer;
    void* block = nullptr;
    if (outer != nullptr && outer->grow != nullptr) {
        block = svgArenaAlloc(outer, kDocumentArenaBlock);
        arena = svgArenaInit(block, kDocumentArenaBlock);
        if (arena == nullptr) {
            svgArenaFree(outer, block);
            return nullptr;
        }
        svgArenaSetHooks(arena, outer, kDocumentArenaExtension, growFromOuter, releaseToOuter);
    }
    auto release = [&] {
        if (block == nullptr) return;
        svgArenaRelease(arena);
        svgArenaFree(outer, block);
    };
    auto* document = static_cast<SvgDocument*>(svgArenaCalloc(arena, sizeof(SvgDocument)));
    if (document == nullptr) {
        release();
        return nullptr;
    }
    document->arena = arena;
    svgStringTableInit(&document->names, arena, 0);
    document->outerArena = outer;
    document->arenaBlock = block;
    document->node.kind = kSvgDocumentKind;
    document->node.document = document;
    document->node.idNamespace = document->node.subDocument = kSvgMainDocument;
    document->node.state = 0x04;
    emptyBox(&document->node);
    document->loadStatus = 1;
    document->resolution = 90;
    document->flags = kDocLoadBeginsTimeline;
    svgArrayInit(arena, &document->spaces, sizeof(SvgIdSpace));
    document->pool = svgPoolCreate(arena, kFirstNodeBlock);
    if (document->pool != nullptr) document->pool->blockPayload = kNodeBlock;
    // The first namespace is appended through the document's arena and spaces array, so both have
    // to be set up by now.
    if (document->pool == nullptr || svgIdNamespaceCreate(document) == SVG_NO_INDEX) {
        svgPoolDestroy(document->pool);
        svgArenaFree(arena, document->spaces.data);
        svgArenaFree(arena, document);
        release();
        return nullptr;
    }
    return document;
}

void svgDocumentFree(SvgDocument* document) {
    SvgArena* arena = document->arena;
    svgStringTableFree(&document->names);
    for (std::uint32_t s = 0; s < document->spaces.length; ++s) {
        SvgIdSpace* space = spaceOf(document, s);
        for (std::uint32_t i = 0; i < space->entries.length; ++i)
            svgArenaFree(arena, entryOf(space, i)->text);
        svgArenaFree(arena, space->entries.data);
        svgArenaFree(arena, space->index);
    }
    svgArenaFree(arena, document->spaces.data);
    svgPoolDestroy(document->pool);
    // outer and block are read out now because the document record that holds them is freed next.
    SvgArena* outer = document->outerArena;
    void* block = document->arenaBlock;
    svgArenaFree(arena, document);
    if (outer != arena) {
        svgArenaRelease(arena);
        svgArenaFree(outer, block);
    }
}

SvgNode* svgDocumentRoot(const SvgDocument* document) {
    return document != nullptr ? document->node.firstChild : nullptr;
}

// Writes the size in 16.16 pixels. The frame's side stands in when fit is set or the attribute is
// unset or auto. A given side of zero yields SVG_ATTR_BAD_VALUE, though both sides are still
// filled in.
std::uint32_t svgRootSize(const SvgNode* root, std::int32_t frameWidth, std::int32_t frameHeight, bool fit,
                          SvgFixed size[2]) {
    const std::uint8_t codes[2] = {181, 66};  // width, height
    const std::int32_t frame[2] = {frameWidth, frameHeight};
    std::uint32_t result = SVG_ATTR_OK;
    for (int i = 0; i < 2; ++i) {
        size[i] = frame[i] << 16;
        if (fit) continue;
        const SvgSlot* slot = svgNodeFindSlot(const_cast<SvgNode*>(root), codes[i], false);
        if (slot == nullptr || !svgNodeSlotIsSet(root, slot)) continue;
        const auto value = static_cast<SvgFixed>(static_cast<std::uint32_t>(*slot));
        if (static_cast<std::uint32_t>(value) == kSvgAutoLength) continue;
        if ((value & kSvgUnitMask) == kSvgUnitPercent) {
            // For 50 percent of a 200-pixel frame, 200 times 50.0 divided by 100 gives 100.0.
            size[i] = static_cast<SvgFixed>(std::int64_t{frame[i]} * (value & ~0xF) / 100);
        } else {
            size[i] = value & ~0xF;
        }
        if (size[i] == 0) result = SVG_ATTR_BAD_VALUE;
    }
    return result;
}

// Falls back to the frame when there is no root or its kind is not 53, and for a side under half a
// pixel. A side given as zero makes the result 1 by 1.
void svgDocumentSize(const SvgDocument* document, std::int32_t frameWidth, std::int32_t frameHeight, bool fit,
                     std::int32_t* width, std::int32_t* height) {
    *width = frameWidth;
    *height = frameHeight;
    const SvgNode* root = svgDocumentRoot(document);
    if (root == nullptr || root->kind != 53) return;
    SvgFixed size[2];
    if (svgRootSize(root, frameWidth, frameHeight, fit, size) != SVG_ATTR_OK) {
        *width = *height = 1;
        return;
    }
    std::int32_t* out[2] = {width, height};
    for (int i = 0; i < 2; ++i) {
        // Rounds to nearest, so 100.5 gives 101; the sum is taken in 64 bits so that a side near
        // the 16.16 limit does not wrap.
        if (size[i] >= 0x8000) *out[i] = static_cast<std::int32_t>((std::int64_t{size[i]} + 0x8000) >> 16);
    }
}

// Created on first request and kept in the document, so later calls give the same pointer. A
// failed allocation returns null and is tried again on the next call.
SvgDocumentHandle* svgDocumentHandle(SvgDocument* document) {
    if (document == nullptr) return nullptr;
    if (document->handle == nullptr) {
        document->handle =
            static_cast<SvgDocumentHandle*>(svgArenaCalloc(document->arena, sizeof(SvgDocumentHandle)));
        if (document->handle == nullptr) return nullptr;
        document->handle->space[0] = document->node.idNamespace;
        document->handle->space[1] = document->node.subDocument;
        document->handle->document = document;
    }
    return document->handle;
}

}  // namespace kel::svg
