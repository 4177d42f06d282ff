/*
 * Turns a document tree into text for reading or comparing. The tree is walked in document order
 * without recursion, and each node becomes one line of its name, marks and attributes. An
 * attribute's value is printed according to two things: the value kind the vocabulary gives its
 * code on that element, and whether its slot holds a pointer or the value itself. The slots carry
 * no type of their own, so the kind tests decide how memory is read and their order matters.
 * Nothing in the tree is changed.
 */
#include "SvgDump.h"

#include <cstdio>
#include <cstring>

#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgPaint.h"
#include "SvgPath.h"
#include "SvgValues.h"
#include "base/TextConversion.h"

namespace kel::svg {

namespace {

// The name of a vocabulary code, from the name store (bucket b holds names whose first
// character is 'a' + b, then '_' and ':').
std::string nameOf(SvgKeywordKind kind, std::uint8_t code) {
    // Searches the store linearly, since it is ordered by name and not by code, and returns the
    // first entry that matches both kind and code. A code with no entry comes out as its number,
    // so 205 would print as "#205".
    const SvgVocabulary* v = svgVocabulary();
    for (std::uint32_t b = 0; b + 1 < kSvgNameBucketCount; ++b) {
        const char first = b < 26 ? static_cast<char>('a' + b) : b == 26 ? '_' : ':';
        // A bucket word packs the number of entries into its low 8 bits and the offset of the
        // first entry into the bits above.
        std::uint32_t count = v->buckets[b] & 0xFF;
        const std::uint8_t* entry = v->names + (v->buckets[b] >> 8);
        for (; count > 0; --count) {
            // The low six bits count the characters after the first, which the bucket implies; the
            // top two bits hold the kind. For "rect" in bucket r they hold 3, so length is 4 and
            // three characters are stored after the two header bytes.
            const std::size_t length = (entry[0] & 0x3F) + 1u;
            if ((entry[0] >> 6) == static_cast<std::uint8_t>(kind) && entry[1] == code) {
                std::string name(1, first);
                name.append(reinterpret_cast<const char*>(entry + 2), length - 1);
                return name;
            }
            // Two header bytes plus length - 1 characters: the entry for "rect" takes 5 bytes.
            entry += length + 1;
        }
    }
    if (kind == SvgKeywordKind::Element && code == kSvgTextKind) return "#text";
    std::string name = std::to_string(code);
    name.insert(name.begin(), '#');
    return name;
}

// Null text gives an empty string, so unset text prints as "" once quoted.
std::string utf8(const SvgChar* text) {
    return text != nullptr ? base::utf16ToUtf8(std::u16string_view(text)) : std::string();
}

// Escapes line breaks as well as quotes and backslashes, so text with several lines stays on its
// node's line.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

// 16.16 as a decimal with up to five places.
std::string decimal(std::int32_t number) {
    // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const std::int64_t magnitude = number < 0 ? -std::int64_t{number} : number;
    // Rounds to the nearest 1/100000: 0x18000 gives 150000, printed as 1.50000 and trimmed to 1.5,
    // and the smallest step, 1, gives 2, printed as 0.00002.
    const std::int64_t scaled = (magnitude * 100000 + 0x8000) >> 16;
    char text[48];
    std::snprintf(text, sizeof text, "%s%lld.%05lld", number < 0 && scaled != 0 ? "-" : "",
                  static_cast<long long>(scaled / 100000), static_cast<long long>(scaled % 100000));
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    // The trimming of zeros stops at the point, so 10.00000 becomes "10." and then "10", keeping
    // the zero of the whole part.
    if (out.back() == '.') out.pop_back();
    return out;
}

// A length: its number, then its unit.
std::string length(std::uint32_t word) {
    // Indexed by the low four bits of a length word. Units sit at odd indexes because bit 0 is
    // what marks a word as having a unit.
    static const char* const kUnits[16] = {"", "em", "", "ex", "", "pt", "", "pc",
                                           "", "cm", "", "mm", "", "in", "", "%"};
    const auto value = static_cast<std::int32_t>(word);
    const char* unit = (value & 1) ? kUnits[value & 0xF] : "";
    // With a unit, the low four bits are cleared before printing: 0x20005 has bit 0 set and index
    // 5, so it prints as "2pt". Without one, the whole word is the number.
    return decimal((value & 1) ? value & ~0xF : value) + unit;
}

// Segments as absolute commands: M, L and C with their points, Z.
std::string pathValue(const SvgPath* path) {
    std::string out = "{";
    for (std::uint32_t i = 0; i < svgPathSegmentCount(path); ++i) {
        const SvgPathSegment* segment = svgPathSegmentAt(path, i);
        if (i != 0) out += ' ';
        switch (segment->kind) {
            case kSegmentMove:
                out += 'M';
                break;
            case kSegmentLine:
                out += 'L';
                break;
            case kSegmentCubic:
                out += 'C';
                break;
            default:
                out += 'Z';
                break;
        }
        // Counts coordinates, not points, so the loop takes them two at a time: a line to 1.5 and
        // 2 prints as "L 1.5,2".
        const std::uint32_t values = svgPathSegmentValues(segment);
        for (std::uint32_t v = 0; v < values; v += 2)
            out += ' ' + decimal(segment->points[v]) + ',' + decimal(segment->points[v + 1]);
    }
    return out + "}";
}

// Coefficients a to f; a constrained transform as the point it holds.
std::string matrixValue(const SvgMatrix* m, bool constrained) {
    // A constrained transform is not a matrix: a and b hold its point, and c tells whether there
    // is one. Printed as coefficients it would be misleading.
    if (constrained) return m->c == 0 ? "ref()" : "ref(" + decimal(m->a) + " " + decimal(m->b) + ")";
    std::string out = "matrix(";
    const SvgFixed values[6] = {m->a, m->b, m->c, m->d, m->e, m->f};
    for (int i = 0; i < 6; ++i) out += (i != 0 ? " " : "") + decimal(values[i]);
    return out + ")";
}

// Prints a value held in the slot itself. None and inherit are tested first, since they are
// reserved words that would otherwise come out as numbers.
std::string immediate(std::uint8_t code, std::uint32_t kind, std::uint32_t word) {
    if (word == SVG_VALUE_NONE) return "none";
    if (word == SVG_VALUE_INHERIT) return "inherit";
    // These codes print as plain integers whatever their kind flags say, so the test has to come
    // before those for times and lengths.
    switch (code) {
        case 44:
        case 53:
        case 60:
        case 61:
        case 111:
        case 123:
        case 139:
        case 144:
        case 153:
        case 159:
        case 179:
            return std::to_string(word);
        default:
            break;
    }
    // Times are signed: 0xFFFFFC18 prints as -1000ms.
    if (kind & SVG_VALUE_TIME) return std::to_string(static_cast<std::int32_t>(word)) + "ms";
    // The auto marker is compared before decoding, because length would print it as an ordinary
    // number.
    if (kind & SVG_VALUE_NUMBER) return word == kSvgAutoLength ? "auto" : length(word);
    return std::to_string(word);
}

// Reads the slot as a pointer to the record its kind names. The kind is a set of flags and the
// first match wins; a kind matching none of the tests is read as UTF-16 text, so a new kind of
// record needs its own branch above that last line.
std::string pointerValue(std::uint32_t kind, SvgSlot slot, bool constrained) {
    if (kind & SVG_VALUE_PATH) return pathValue(reinterpret_cast<const SvgPath*>(slot));
    if (kind & SVG_VALUE_TRANSFORM) return matrixValue(reinterpret_cast<const SvgMatrix*>(slot), constrained);
    if (kind & SVG_VALUE_FOREIGN) {
        const auto* record = reinterpret_cast<const SvgForeignValue*>(slot);
        std::string out = quoted(utf8(record->value));
        if (record->namespaceText != nullptr) out += " {" + std::string(record->namespaceText) + "}";
        return out;
    }
    if (kind & SVG_VALUE_FONT_FAMILY) {
        const auto* list = reinterpret_cast<const SvgArray*>(slot);
        std::string out = "[";
        for (std::uint32_t i = 0; i < list->length; ++i) {
            std::uint32_t word = 0;
            // Array items are reached through an untyped address, so they are copied out rather
            // than read through a cast pointer.
            std::memcpy(&word, svgArrayAt(list, i), sizeof word);
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", word);
            out += (i != 0 ? ", " : "") + std::string(text);
        }
        return out + "]";
    }
    if (kind & (SVG_VALUE_STRING_LIST | SVG_VALUE_NUMBER_LIST | SVG_VALUE_KEYWORD_SET)) {
        const auto* list = reinterpret_cast<const SvgArray*>(slot);
        std::string out = "[";
        for (std::uint32_t i = 0; i < list->length; ++i) {
            if (i != 0) out += ", ";
            // The three list kinds share one array type but not an item size: string lists hold
            // pointers, the other two hold 32-bit words.
            if (kind & SVG_VALUE_STRING_LIST) {
                const SvgChar* item = nullptr;
                std::memcpy(&item, svgArrayAt(list, i), sizeof item);
                out += item != nullptr ? quoted(utf8(item)) : "null";
            } else {
                std::uint32_t word = 0;
                std::memcpy(&word, svgArrayAt(list, i), sizeof word);
                out += (kind & SVG_VALUE_NUMBER_LIST) ? length(word) : std::to_string(word);
            }
        }
        return out + "]";
    }
    return quoted(utf8(reinterpret_cast<const SvgChar*>(slot)));
}

// A reference: #id, a view with the document it names, or the IRI text.
std::string iriValue(SvgDocument* document, const SvgIriValue* record) {
    switch (record->kind) {
        case kIriLocal: {
            // For a local reference `first` is not an address but an id index stored in the
            // pointer, and must not be followed. An index without an id, or one with no text,
            // prints as "#".
            const auto index = reinterpret_cast<std::uintptr_t>(record->first);
            const char* text = index == kIriNoId
                                   ? nullptr
                                   : svgIdText(document, SvgId{0, static_cast<std::uint32_t>(index)});
            return text != nullptr ? "#" + std::string(text) : "#";
        }
        case kIriView:
            return "view(" +
                   (record->first != nullptr ? quoted(static_cast<const char*>(record->first)) + " " : "") +
                   (record->view != nullptr ? matrixValue(record->view, false) : "") + ")";
        default:
            return svgIriText(record) != nullptr ? quoted(svgIriText(record)) : "\"\"";
    }
}

// Builds " name=value" for one slot. `code` has to be the code belonging to that slot, as it
// selects both the name and the way the slot is read.
std::string attribute(SvgNode* node, std::uint8_t code, const SvgSlot* slot) {
    // The kind depends on the element as well as the code, since the element can change how an
    // attribute's value is held.
    const std::uint32_t kind = svgAdjustValueKind(code, node->kind);
    std::string name = code == kSvgForeignKind ? std::string() : nameOf(SvgKeywordKind::Attribute, code);
    // Foreign attributes share one code, so the name comes from the record. If the slot holds no
    // pointer there is no record to read, and the name stays empty.
    if (code == kSvgForeignKind && svgNodeSlotIsPointer(node, slot))
        name = reinterpret_cast<const SvgForeignValue*>(*slot)->name;
    std::string value;
    if (kind & SVG_VALUE_IGNORED) {
        value = "ignored";
    } else if (kind & SVG_VALUE_ID) {
        // An id slot holds a packed id, not text, so it is looked up in the document before the
        // pointer cases are tried.
        const char* text = svgIdText(node->document, svgIdFromSlot(*slot));
        value = text != nullptr ? quoted(text) : "?";
    } else if ((kind & SVG_VALUE_IRI) && svgNodeSlotIsPointer(node, slot)) {
        value = iriValue(node->document, reinterpret_cast<const SvgIriValue*>(*slot));
    } else if (svgNodeSlotIsPointer(node, slot)) {
        value = pointerValue(kind, *slot, (node->flags & kNodeConstrained) != 0);
    } else {
        // Also reached by a reference whose slot is not a pointer, such as one set to none or
        // inherit.
        value = immediate(code, kind, static_cast<std::uint32_t>(*slot));
    }
    return " " + name + "=" + value;
}

void dumpNode(std::string& out, SvgNode* node, int depth) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    // A text node keeps its string in slot 0 and has none of the marks and attributes handled
    // below.
    if (node->kind == kSvgTextKind) {
        out += quoted(utf8(reinterpret_cast<const SvgChar*>(node->slots()[0]))) + "\n";
        return;
    }
    out += node->kind == kSvgForeignKind && node->name != nullptr
               ? std::string(node->name)
               : nameOf(SvgKeywordKind::Element, node->kind);
    if (node->flags & kNodeUnknownAttribute) out += " !unknown-attribute";
    if (node->flags & kNodeSharedId) out += " !shared-id";
    if (node->flags & kNodeConstrained) out += " !constrained";
    if (!(node->flags & kNodeComplete)) out += " !incomplete";
    // An element's slots are a run in the shared table, from its own start to the next element's:
    // starts of 10 and 14 would give four slots, with codes[i] naming slots()[i].
    std::uint32_t count = svgVocabulary()->slotStart[node->kind + 1] - svgVocabulary()->slotStart[node->kind];
    const std::uint8_t* codes = svgVocabulary()->slots + svgVocabulary()->slotStart[node->kind];
    for (std::uint32_t i = 0; i < count; ++i)
        if (svgNodeSlotIsSet(node, &node->slots()[i])) out += attribute(node, codes[i], &node->slots()[i]);
    // Attributes outside the element's fixed slots are kept in a separate list with its own codes.
    // They are there because they were given, so no test for being set is made.
    count = svgNodeExtraCount(node);
    codes = svgNodeExtraCodes(node);
    for (std::uint32_t i = 0; i < count; ++i) out += attribute(node, codes[i], &node->extra[i]);
    out += "\n";
}

}  // namespace

// A null document gives an empty string, while a document without nodes still gives its "document"
// line.
std::string svgDumpDocument(SvgDocument* document) {
    if (document == nullptr) return {};
    std::string out = "document";
    if (document->flags & kDocUnknownElement) out += " !unknown-element";
    if (document->flags & kDocConstrained) out += " !constrained";
    out += "\n";
    SvgNode* root = &document->node;
    for (SvgNode* n = root->firstChild; n != nullptr; n = svgNodeNext(n, root)) {
        int depth = 0;
        // The walk keeps no depth, so it is counted by climbing to the document node. The root
        // element takes no steps and prints at depth 1, two spaces in; its children take one step
        // and print four spaces in.
        for (SvgNode* p = n->parent; p != root; p = p->parent) ++depth;
        dumpNode(out, n, depth + 1);
    }
    return out;
}

}  // namespace kel::svg
