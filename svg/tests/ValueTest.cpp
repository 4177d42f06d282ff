/*
 * Feeds single attribute values to the SVG value parser and checks what lands in the attribute's
 * slot. ValueBench holds an arena, a document and a parser linked to each other; parse() hangs a
 * new element under the document, adds the attribute and returns the result code, the slot word
 * and whether that word is a pointer to a record. The same bench can then overwrite or release the
 * last value, which lets the tests compare the arena's free bytes before and after. Plain values
 * are checked from one table, while lists, strings, ids, paths and transforms have tests that read
 * their records. The pointer flag has to be checked before a slot is cast to a record.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgDocumentDestroy.h"
#include "SvgEngineStart.h"
#include "SvgKeywords.h"
#include "SvgNode.h"
#include "SvgParser.h"
#include "SvgPath.h"
#include "SvgValues.h"

namespace kel::svg {
namespace {

// A document and a parser to read single attribute values with.
class ValueBench {
public:
    // The order matters: the arena is laid over m_block first, then gets its hooks, and only then
    // are the document and the parser created in it.
    ValueBench() {
        // Runs once per bench, and one test may build several benches, so the engine start has to
        // bear repeated calls.
        svgEngineStart();
        // The block is counted in 64-bit words, hence the factor 8: 32768 words make 262144 bytes.
        m_arena = svgArenaInit(m_block.data(), static_cast<std::uint32_t>(m_block.size() * 8));
        // Further memory comes from malloc and goes back through free. The lambdas capture
        // nothing, so they convert to plain function pointers, and the user pointer they receive
        // is null and ignored.
        svgArenaSetHooks(
            m_arena, nullptr, 1 << 20, [](void*, std::size_t size) { return std::malloc(size); },
            [](void*, void* p) { std::free(p); });
        m_document = svgDocumentCreate(m_arena);
        m_parser = svgParserCreate(m_arena);
        // The two objects point at each other, and the parser also takes the document's own arena.
        // The tests set these links by hand because they call the value parser directly instead of
        // loading a document.
        m_document->parser = m_parser;
        m_parser->document = m_document;
        m_parser->documentArena = m_document->arena;
    }
    // Tears down in reverse order of creation. The parser goes first, while the document and the
    // arena it points to still exist. The block itself is a member and so outlives this body.
    ~ValueBench() {
        svgParserDestroy(m_parser);
        svgDocumentDestroy(m_document);
        // Checked after the parser and the document have given their memory back and before the
        // arena is released, so damage done by a test or by the teardown itself shows up here.
        EXPECT_TRUE(svgArenaCheck(m_arena));
        svgArenaRelease(m_arena);
    }

    // A copy of what one parse left behind. The slot word is copied, but a record it points to
    // still belongs to the document's arena and must not be read after release() or after again()
    // has replaced it.
    struct Outcome {
        std::uint32_t result;
        SvgSlot slot;
        // Tells a record address from a plain value. The word alone cannot: 0x80000000 is simply
        // the stored form of "none" for stroke-dasharray.
        bool pointer;
    };

    // Creates a new element for each call, so a case never starts from the slot value of an
    // earlier one. The parser is shared, however, and the fields set below have to be filled in
    // again before each value.
    Outcome parse(const char* element, const char* attribute, const char* text) {
        const std::uint8_t kind =
            svgKeywordLookup(svgVocabulary(), element, std::strlen(element), SvgKeywordKind::Element);
        const std::uint8_t code =
            svgKeywordLookup(svgVocabulary(), attribute, std::strlen(attribute), SvgKeywordKind::Attribute);
        // A misspelt name in a test would otherwise go on as the "no keyword" code and fail
        // somewhere less obvious. These are EXPECTs because a function that returns a value cannot
        // use ASSERT.
        EXPECT_NE(kind, SVG_NO_KEYWORD) << element;
        EXPECT_NE(code, SVG_NO_KEYWORD) << attribute;
        SvgNode* node = svgNodeCreate(m_document, kind);
        svgNodeAppendChild(&m_document->node, node);
        // Remembered for node(), again() and release(), which work on the most recent element
        // only.
        m_node = node;
        SvgSlot* slot = svgNodeAddAttr(node, code);
        m_parser->target = node;
        m_parser->code = code;
        m_parser->terminator = 0;
        // The flag goes in describing what the slot holds now and comes out describing what the
        // parser stored. It is then written back to the node, since the node's copy is what
        // again() and release() read.
        m_parser->pointer = svgNodeSlotIsPointer(node, slot);
        const std::uint32_t result = svgParseValue(m_parser, text, slot);
        svgNodeSetSlotPointer(node, slot, m_parser->pointer != 0);
        return {result, *slot, m_parser->pointer != 0};
    }

    // An attribute outside the vocabulary, under the name the scanner recorded (none: null).
    Outcome parseForeign(const char* element, const char* name, const char* text) {
        // Only the element has to be in the vocabulary. The attribute is added under
        // kSvgForeignKind, and its real name travels beside it in foreignName and foreignLength.
        const std::uint8_t kind =
            svgKeywordLookup(svgVocabulary(), element, std::strlen(element), SvgKeywordKind::Element);
        SvgNode* node = svgNodeCreate(m_document, kind);
        svgNodeAppendChild(&m_document->node, node);
        m_node = node;
        SvgSlot* slot = svgNodeAddAttr(node, kSvgForeignKind);
        m_parser->target = node;
        m_parser->code = kSvgForeignKind;
        m_parser->terminator = 0;
        // Name and length are set as a pair: strlen must not be given null, so a missing name gets
        // length 0. "x:y" gets length 3.
        m_parser->foreignName = name;
        m_parser->foreignLength = name != nullptr ? static_cast<std::uint32_t>(std::strlen(name)) : 0;
        m_parser->pointer = svgNodeSlotIsPointer(node, slot);
        const std::uint32_t result = svgParseValue(m_parser, text, slot);
        svgNodeSetSlotPointer(node, slot, m_parser->pointer != 0);
        return {result, *slot, m_parser->pointer != 0};
    }

    // Parses into the last element's slot again, releasing what it held.
    Outcome again(const char* text) {
        // Uses the attribute code left in the parser by the last parse, so a parse() or
        // parseForeign() call must come first.
        SvgSlot* slot = svgNodeGetAttr(m_node, m_parser->code);
        m_parser->target = m_node;
        // Here the slot may already hold a record, and this flag is how the parser learns that
        // there is something to release before the new value goes in.
        m_parser->pointer = svgNodeSlotIsPointer(m_node, slot);
        const std::uint32_t result = svgParseValue(m_parser, text, slot);
        svgNodeSetSlotPointer(m_node, slot, m_parser->pointer != 0);
        return {result, *slot, m_parser->pointer != 0};
    }
    void release() {
        // Frees the last element's value without removing the attribute. Like again(), it relies
        // on the node and the attribute code of the last parse.
        SvgSlot* slot = svgNodeGetAttr(m_node, m_parser->code);
        svgReleaseValue(m_document->arena, m_node->kind, m_parser->code, slot,
                        svgNodeSlotIsPointer(m_node, slot));
        // The record is gone, so the node must stop calling the slot a pointer. Otherwise a later
        // release, or the destruction of the document, would take the old address for a live
        // record.
        svgNodeSetSlotPointer(m_node, slot, false);
    }
    // The free bytes of the document's arena.
    std::uint64_t freeBytes() const {
        // Room for 4096 block sizes. The returned count may be larger than the buffer, so the sum
        // below stops at whichever limit comes first.
        std::vector<std::uint32_t> sizes(4096);
        const std::size_t count = svgArenaFreeBlocks(m_document->arena, sizes.data(), sizes.size());
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < count && i < sizes.size(); ++i) total += sizes[i];
        return total;
    }

    SvgDocument* document() { return m_document; }
    SvgNode* node() { return m_node; }

private:
    // Made of 64-bit words rather than bytes, so the arena starts on an address aligned for them.
    // Being a member initialiser, it is ready before the constructor body hands it to the arena.
    std::vector<std::uint64_t> m_block = std::vector<std::uint64_t>(1 << 15);
    SvgArena* m_arena = nullptr;
    SvgDocument* m_document = nullptr;
    SvgParser* m_parser = nullptr;
    // Owned by the document; null until the first parse.
    SvgNode* m_node = nullptr;
};

// One row of the table: an attribute on an element, the text given to it, and the result code and
// slot word expected. The element matters as well as the attribute, as the same name can follow
// other rules elsewhere: "fill" on animate takes "freeze".
struct ValueCase {
    const char* element;
    const char* attribute;
    const char* text;
    std::uint32_t result;
    std::uint32_t stored;  // the slot's word; the initial value after a failure
};

// Turns a number into the 16.16 word the slot holds: fx(2.5) is 2.5 * 65536 = 163840, or 0x28000.
// The step through a signed integer keeps negative numbers defined, and the value has to lie below
// 32768 to fit. Fractions beyond 1/65536 are cut off, not rounded.
constexpr std::uint32_t fx(double v) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(v * 65536));
}

// Some rows pin down conversions that are easy to break. 0.123456789 * 65536 is 8090.9 and is
// stored as 8090 (0x1F9A), so the fraction is cut. An inch is 90 units, hence 72pt and 6pc both
// give 90. Opacity 0.5 becomes 127 of 255, and values outside 0 to 1 are clamped. Glyph angles go
// to the nearest quarter turn within a full circle: 320 is nearest to 360 and gives 0, and -90
// gives 270. A refused value leaves the attribute's initial value, which need not be zero.
const ValueCase kCases[] = {
    // Numbers and lengths (16.16, the unit in the low four bits).
    {"rect", "x", "1.5", SVG_ATTR_OK, 0x18000},
    {"rect", "x", "-0.25", SVG_ATTR_OK, static_cast<std::uint32_t>(-0x4000)},
    {"rect", "x", ".5", SVG_ATTR_OK, 0x8000},
    {"rect", "x", "1e2", SVG_ATTR_OK, fx(100)},
    {"rect", "x", "25e-1", SVG_ATTR_OK, fx(2.5)},
    {"rect", "x", "12", SVG_ATTR_OK, fx(12)},
    {"rect", "x", " ,12", SVG_ATTR_OK, fx(12)},
    {"rect", "x", "2em", SVG_ATTR_OK, fx(2) | 1},
    {"rect", "x", "3ex", SVG_ATTR_OK, fx(3) | 3},
    {"rect", "x", "72pt", SVG_ATTR_OK, fx(90) | 5},
    {"rect", "x", "1in", SVG_ATTR_OK, fx(90) | 13},
    {"rect", "x", "6pc", SVG_ATTR_OK, fx(90) | 7},
    {"rect", "x", "10px", SVG_ATTR_OK, fx(10)},
    {"rect", "width", "50%", SVG_ATTR_OK, fx(50) | 15},
    {"rect", "x", "12qq", SVG_ATTR_BAD_VALUE, 0},
    {"rect", "x", "1e", SVG_ATTR_BAD_VALUE, 0},
    {"rect", "x", "-", SVG_ATTR_BAD_VALUE, 0},
    {"rect", "x", ".", SVG_ATTR_BAD_VALUE, 0},
    {"rect", "x", "0.1234567891", SVG_ATTR_OK, 0x1F9A},
    {"rect", "x", "0.123456789", SVG_ATTR_OK, 0x1F9A},
    {"rect", "width", "32768", SVG_ATTR_RANGE, 0},
    {"rect", "width", "32767.5", SVG_ATTR_OK, 0x7FFF8000},
    {"rect", "width", "0", SVG_ATTR_OK, 0},
    {"rect", "width", "-5", SVG_ATTR_BAD_VALUE, 0},
    {"rect", "rx", "-1", SVG_ATTR_BAD_VALUE, 0},
    {"rect", "width", "auto", SVG_ATTR_OK, 0xFFF0000},
    // Exponents saturate and stop early instead of looping.
    {"rect", "x", "1e2000000000", SVG_ATTR_OK, 0x7FFF0000},
    {"rect", "x", "-1e2000000000", SVG_ATTR_OK, static_cast<std::uint32_t>(-0x7FFF0000)},
    {"rect", "x", "1e-2000000000", SVG_ATTR_OK, 0},
    {"rect", "x", "1e99999999999999999999", SVG_ATTR_OK, 0x7FFF0000},
    // Times in milliseconds.
    {"animate", "dur", "32768", SVG_ATTR_OK, 32768000},
    {"animate", "dur", "2s", SVG_ATTR_OK, 2000},
    {"animate", "dur", "1.5s", SVG_ATTR_OK, 1500},
    {"animate", "dur", "250ms", SVG_ATTR_OK, 250},
    {"animate", "dur", "2min", SVG_ATTR_OK, 120000},
    {"animate", "dur", "0.5h", SVG_ATTR_OK, 1800000},
    {"animate", "dur", "1:30", SVG_ATTR_OK, 90000},
    {"animate", "dur", "01:02:03.5", SVG_ATTR_OK, 3723500},
    {"animate", "dur", "1:2:3:4", SVG_ATTR_BAD_VALUE, 0},
    {"animate", "dur", "2 s", SVG_ATTR_OK, 2000},
    {"animate", "dur", "2fortnights", SVG_ATTR_BAD_VALUE, 0},
    {"animate", "dur", "0", SVG_ATTR_BAD_VALUE, 0},
    {"animate", "dur", "indefinite", SVG_ATTR_OK, 0},
    {"animate", "dur", "99999999999999:59:59", SVG_ATTR_OK, 0x7FFFFFFF},
    {"animate", "dur", "99999999999999h", SVG_ATTR_OK, 0x7FFFFFFF},
    // Keywords and the attribute's own rules for auto, normal and all.
    {"rect", "display", "inherit", SVG_ATTR_OK, 0x40000000},
    {"rect", "display", "none", SVG_ATTR_OK, 0x80000000},
    {"rect", "display", "block", SVG_ATTR_OK, 24},
    {"rect", "display", "bogus", SVG_ATTR_BAD_VALUE, 0x40000000},
    {"rect", "focusable", "auto", SVG_ATTR_OK, 16},
    {"rect", "focusable", "normal", SVG_ATTR_BAD_VALUE, 254},
    {"rect", "pointer-events", "all", SVG_ATTR_OK, 47},
    {"rect", "shape-rendering", "auto", SVG_ATTR_OK, 0},
    {"rect", "shape-rendering", "crispEdges", SVG_ATTR_OK, 2},
    {"rect", "color-rendering", "auto", SVG_ATTR_OK, 1},
    {"rect", "letter-spacing", "normal", SVG_ATTR_OK, 0xFFF0000},
    {"rect", "display", "all", SVG_ATTR_BAD_VALUE, 0x40000000},
    {"g", "font-stretch", "normal", SVG_ATTR_OK, 5},
    {"g", "font-style", "all", SVG_ATTR_OK, 3},
    {"g", "glyph-orientation-vertical", "auto", SVG_ATTR_OK, 4095},
    // Numbers that are stored in their own form.
    {"g", "font-weight", "bold", SVG_ATTR_OK, 7},
    {"g", "font-weight", "400", SVG_ATTR_OK, 4},
    {"g", "font-weight", "450", SVG_ATTR_OK, 4},
    {"g", "font-weight", "normal", SVG_ATTR_OK, 4},
    {"g", "font-weight", "all", SVG_ATTR_OK, 0},
    {"g", "font-weight", "lighter", SVG_ATTR_BAD_VALUE, 0x40000000},
    {"g", "opacity", "0.5", SVG_ATTR_OK, 127},
    {"g", "opacity", "2", SVG_ATTR_OK, 255},
    {"g", "opacity", "-1", SVG_ATTR_OK, 0},
    {"g", "fill-opacity", "1", SVG_ATTR_OK, 255},
    {"g", "glyph-orientation-horizontal", "100", SVG_ATTR_OK, 90},
    {"g", "glyph-orientation-horizontal", "320", SVG_ATTR_OK, 0},
    {"g", "glyph-orientation-horizontal", "200", SVG_ATTR_OK, 180},
    {"g", "glyph-orientation-horizontal", "260", SVG_ATTR_OK, 270},
    {"g", "glyph-orientation-horizontal", "-90", SVG_ATTR_OK, 270},
    {"g", "glyph-orientation-vertical", "-180", SVG_ATTR_OK, 180},
    {"g", "glyph-orientation-vertical", "450", SVG_ATTR_OK, 90},
    {"g", "glyph-orientation-vertical", "-360", SVG_ATTR_OK, 0},
    // Keyword sets.
    {"svg", "preserveAspectRatio", "xMinYMax meet", SVG_ATTR_OK, 24},
    {"svg", "preserveAspectRatio", "none", SVG_ATTR_OK, 0},
    {"svg", "preserveAspectRatio", "xMidYMid", SVG_ATTR_OK, 21},
    {"svg", "preserveAspectRatio", "defer", SVG_ATTR_OK, 32},
    {"svg", "preserveAspectRatio", "xMaxYMin defer", SVG_ATTR_OK, 34},
    {"svg", "preserveAspectRatio", "xMidYMid foo", SVG_ATTR_BAD_VALUE, 21},
    {"svg", "preserveAspectRatio", "xMidYMid meet meet", SVG_ATTR_BAD_VALUE, 21},
    {"svg", "preserveAspectRatio", "meet", SVG_ATTR_BAD_VALUE, 21},
    {"svg", "preserveAspectRatio", "xMidYMid slice", SVG_ATTR_OK, 69},
    {"svg", "preserveAspectRatio", "xMinYMin slice", SVG_ATTR_OK, 64},
    {"svg", "preserveAspectRatio", "slice", SVG_ATTR_BAD_VALUE, 21},
    {"svg", "preserveAspectRatio", "xMidYMid slice meet", SVG_ATTR_BAD_VALUE, 21},
    {"text", "text-decoration", "slice", SVG_ATTR_BAD_VALUE, 0},
    {"text", "text-decoration", "underline line-through", SVG_ATTR_OK, 5},
    {"text", "text-decoration", "overline", SVG_ATTR_OK, 2},
    {"text", "text-decoration", "underline bogus", SVG_ATTR_BAD_VALUE, 0},
    // Ignored attributes keep their initial value; timed fill starts at remove.
    {"svg", "xmlns", "http://www.w3.org/2000/svg", SVG_ATTR_OK, 0},
    {"animate", "fill", "freeze", SVG_ATTR_OK, 46},
    {"animate", "fill", "bogus", SVG_ATTR_BAD_VALUE, 45},
};

// Runs the whole table through one bench, so parser state left over from a refused value would
// show up in the rows after it.
TEST(SvgValues, ScalarValuesAndTheirRules) {
    ValueBench bench;
    for (const ValueCase& c : kCases) {
        const auto outcome = bench.parse(c.element, c.attribute, c.text);
        EXPECT_EQ(outcome.result, c.result) << c.element << " " << c.attribute << "=\"" << c.text << "\"";
        // A slot is wide enough to hold a pointer, while the table lists 32-bit words, so the slot
        // is narrowed before comparing.
        EXPECT_EQ(static_cast<std::uint32_t>(outcome.slot), c.stored)
            << std::hex << c.element << " " << c.attribute << "=\"" << c.text << "\"";
        // Asked of refused values too: a failure must not leave the slot marked as a pointer.
        EXPECT_FALSE(outcome.pointer) << c.attribute << "=\"" << c.text << "\"";
    }
}

// Bounds the time that huge exponents take; the stored value is covered by the table.
TEST(SvgValues, HostileNumbersFinishQuickly) {
    ValueBench bench;
    const auto start = std::chrono::steady_clock::now();
    // 200 parses within five seconds leave 25 ms for each, generous for a loop that stops early
    // and far too little for one that counts the exponent down.
    for (int i = 0; i < 200; ++i) bench.parse("rect", "x", "1e2147483647");
    // Each loops at most until it saturates (the loop it replaces ran 2 x 10^9 times).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Copies a list of 32-bit numbers out of its record. The slot must hold a pointer to an SvgArray,
// so callers should check the flag or the result first. It does not suit lists of strings, whose
// items are pointers.
std::vector<std::int32_t> listOf(SvgSlot slot) {
    const auto* list = reinterpret_cast<const SvgArray*>(slot);
    std::vector<std::int32_t> out(list->length);
    // Skipped for an empty list, where the vector's data may be null and memcpy must not be given
    // a null pointer even for zero bytes.
    if (list->length != 0) std::memcpy(out.data(), list->data, out.size() * 4);
    return out;
}

// The same attribute name is stored in two forms depending on the element, so code that reads "x"
// has to look at the pointer flag or the element kind first.
TEST(SvgValues, CoordinatesAreListsOnTextAndSingleNumbersElsewhere) {
    ValueBench bench;
    auto text = bench.parse("text", "x", "1 2,3");
    ASSERT_EQ(text.result, SVG_ATTR_OK);
    ASSERT_TRUE(text.pointer);
    EXPECT_EQ(listOf(text.slot), (std::vector<std::int32_t>{0x10000, 0x20000, 0x30000}));
    auto rect = bench.parse("rect", "x", "1 2 3");
    // The extra numbers are not an error here: the first one is kept and "2 3" is ignored.
    EXPECT_EQ(rect.result, SVG_ATTR_OK);
    EXPECT_FALSE(rect.pointer);
    EXPECT_EQ(rect.slot, 0x10000u);
}

TEST(SvgValues, ListsAndTheirChecks) {
    ValueBench bench;
    auto box = bench.parse("svg", "viewBox", "0 0 20.5,10");
    ASSERT_EQ(box.result, SVG_ATTR_OK);
    EXPECT_EQ(listOf(box.slot), (std::vector<std::int32_t>{0, 0, 0x148000, 0xA0000}));
    // A view box needs exactly four numbers and no negative width; three, five or a word among
    // them are refused.
    for (const char* bad : {"0 0 -1 10", "0 0 10", "0 0 1 1 1", "", "   ", "0 0 a 1"}) {
        auto refused = bench.parse("svg", "viewBox", bad);
        // Only the truly empty text is accepted, recognised by its first character being the
        // terminator. Three spaces are a bad value. Neither of them leaves a record.
        EXPECT_EQ(refused.result, *bad == 0 ? SVG_ATTR_OK : SVG_ATTR_BAD_VALUE) << bad;
        EXPECT_FALSE(refused.pointer) << bad;
    }
    // Only the size has to be non-negative; the origin may be negative, and its numbers keep their
    // sign: -10 is stored as -0xA0000.
    auto negative = bench.parse("svg", "viewBox", "-10 -20 5 5");
    ASSERT_EQ(negative.result, SVG_ATTR_OK);
    EXPECT_EQ(listOf(negative.slot), (std::vector<std::int32_t>{-0xA0000, -0x140000, 0x50000, 0x50000}));

    // "none" is stored as a plain word and a list of dashes as a record, so this attribute can
    // take either form.
    auto dashes = bench.parse("path", "stroke-dasharray", "none");
    EXPECT_EQ(dashes.result, SVG_ATTR_OK);
    EXPECT_FALSE(dashes.pointer);
    EXPECT_EQ(dashes.slot, 0x80000000u);
    dashes = bench.parse("path", "stroke-dasharray", "5, 2 1");
    EXPECT_TRUE(dashes.pointer);
    EXPECT_EQ(listOf(dashes.slot), (std::vector<std::int32_t>{0x50000, 0x20000, 0x10000}));

    auto strings = bench.parse("hkern", "u1", "a,,b\xC3\xA9");
    ASSERT_EQ(strings.result, SVG_ATTR_OK);
    const auto* list = reinterpret_cast<const SvgArray*>(strings.slot);
    // Has to stop the test on a mismatch, because exactly three pointers are copied out of the
    // list next.
    ASSERT_EQ(list->length, 3u);
    const SvgChar* items[3];
    std::memcpy(items, list->data, sizeof items);
    EXPECT_EQ(std::u16string(items[0]), u"a");
    // The empty place between two commas is kept as a null item, so later items keep their
    // position. Readers of such a list have to expect null.
    EXPECT_EQ(items[1], nullptr);
    EXPECT_EQ(std::u16string(items[2]), u"b\u00E9");
}

TEST(SvgValues, StringsIdsAndReplacedValues) {
    ValueBench bench;
    // Text comes in as UTF-8 and is stored as 16-bit characters ending in zero: the bytes C3 A9
    // become the single character 00E9.
    auto title = bench.parse("a", "xlink:title", "caf\xC3\xA9");
    ASSERT_EQ(title.result, SVG_ATTR_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const SvgChar*>(title.slot)), u"caf\u00E9");
    // The byte FF cannot occur in UTF-8, and it is reported as bad text, a different code from a
    // bad value.
    EXPECT_EQ(bench.parse("a", "xlink:title", "\xFF").result, SVG_ATTR_BAD_TEXT);

    auto first = bench.parse("rect", "id", "shape");
    ASSERT_EQ(first.result, SVG_ATTR_OK);
    // Kept now because node() moves on to the next element with the next parse.
    SvgNode* firstNode = bench.node();
    EXPECT_EQ(svgIdLookup(bench.document(), svgIdFromSlot(first.slot)), firstNode);
    EXPECT_FALSE(firstNode->flags & kNodeSharedId);
    auto second = bench.parse("g", "id", "shape");
    // Equal names give equal slot words. The first element keeps the name, and the later one is
    // only marked as sharing it, so a lookup goes on returning the first.
    EXPECT_EQ(second.slot, first.slot);
    EXPECT_TRUE(bench.node()->flags & kNodeSharedId);
    EXPECT_EQ(svgIdFind(bench.document(), 0, "shape", 5), firstNode);

    // On a handler "type" is free text with a record of its own; on animateTransform it is a
    // keyword stored directly in the slot.
    auto type = bench.parse("handler", "type", "text/ecmascript");
    EXPECT_TRUE(type.pointer);
    EXPECT_EQ(std::u16string(reinterpret_cast<const SvgChar*>(type.slot)), u"text/ecmascript");
    auto transformType = bench.parse("animateTransform", "type", "scale");
    EXPECT_FALSE(transformType.pointer);
    EXPECT_EQ(transformType.slot, 105u);
}

TEST(SvgValues, AForeignValueWithoutARecordedNameGetsAnEmptyOne) {
    // The value fuzzer reaches the foreign value parser with no name recorded: no copy from a
    // null name (undefined behaviour, caught under the sanitizers).
    ValueBench bench;
    // Covers no name, a prefixed name and a plain one, in that order, so the missing name is tried
    // before the parser has held a real one.
    for (const char* name : {static_cast<const char*>(nullptr), "x:y", "data-z"}) {
        const auto outcome = bench.parseForeign("rect", name, "v\xC3\xA9");
        ASSERT_EQ(outcome.result, SVG_ATTR_OK);
        ASSERT_TRUE(outcome.pointer);
        const auto* record = reinterpret_cast<const SvgForeignValue*>(outcome.slot);
        // EXPECT_STREQ tells null from an empty string, so the record must really have an empty
        // name and not a null one.
        EXPECT_STREQ(record->name, name != nullptr ? name : "");
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record->value)), u"v\u00E9");
        // Stays null even for "x:y": the prefix remains part of the name.
        EXPECT_EQ(record->namespaceText, nullptr);
        bench.release();
    }
}

// Returns a reference into the document's arena, so it is valid only while that value is in place.
// The slot must hold a matrix record.
const SvgMatrix& matrixOf(SvgSlot slot) {
    return *reinterpret_cast<const SvgMatrix*>(slot);
}

TEST(SvgValues, PathDataAndTransformsAreDecodedIntoTheirRecords) {
    ValueBench bench;
    auto path = bench.parse("path", "d", "M0,0L10,10 20 0z");
    ASSERT_EQ(path.result, SVG_ATTR_OK);
    ASSERT_TRUE(path.pointer);
    const auto* built = reinterpret_cast<const SvgPath*>(path.slot);
    // Three segments for move, line and close. The two points after L share one line segment,
    // which is why its count is 2.
    ASSERT_EQ(svgPathSegmentCount(built), 3u);
    EXPECT_EQ(svgPathSegmentAt(built, 1)->kind, kSegmentLine);
    EXPECT_EQ(svgPathSegmentAt(built, 1)->count, 2u);
    // An arc, a path that does not begin with a move, a coordinate beyond the 16.16 range and a
    // word in place of a number. The codes may differ, but nothing of the part already read may
    // stay in the slot.
    for (const char* bad : {"M 0 0 A 5 5 0 0 1 10 10", "L 1 1", "M 40000 0", "M 1 x"}) {
        auto refused = bench.parse("path", "d", bad);
        EXPECT_NE(refused.result, SVG_ATTR_OK) << bad;
        EXPECT_FALSE(refused.pointer) << bad;
        EXPECT_EQ(refused.slot, 0u) << bad;
    }
    // Unlike a blank view box, blank path data is accepted and still gives a record, one with no
    // segments.
    auto empty = bench.parse("path", "d", " ");
    EXPECT_EQ(empty.result, SVG_ATTR_OK);
    ASSERT_TRUE(empty.pointer);
    EXPECT_EQ(svgPathSegmentCount(reinterpret_cast<const SvgPath*>(empty.slot)), 0u);

    auto moved = bench.parse("g", "transform", "translate(10) scale(2)");
    ASSERT_EQ(moved.result, SVG_ATTR_OK);
    ASSERT_TRUE(moved.pointer);
    // The rightmost function applies to the coordinates first, so the shift is not scaled: e is 10
    // (0xA0000). The other order would give 20.
    EXPECT_EQ(matrixOf(moved.slot).a, 0x20000);
    EXPECT_EQ(matrixOf(moved.slot).e, 0xA0000);
    EXPECT_FALSE(bench.node()->flags & kNodeConstrained);
    EXPECT_FALSE(bench.document()->flags & kDocConstrained);
    auto shade = bench.parse("linearGradient", "gradientTransform", "skewX(45)");
    ASSERT_EQ(shade.result, SVG_ATTR_OK);
    // The slant is the tangent of the angle, and the tangent of 45 degrees is 1, or 0x10000.
    EXPECT_EQ(matrixOf(shade.slot).c, 0x10000);
    // In order: a zero scale, two arguments for rotate, an unknown function, a missing bracket and
    // a ref to something other than svg.
    for (const char* bad : {"scale(0 1)", "rotate(1 2)", "turn(5)", "translate(1", "ref(view)"}) {
        auto refused = bench.parse("g", "transform", bad);
        EXPECT_EQ(refused.result, SVG_ATTR_BAD_VALUE) << bad;
        EXPECT_FALSE(refused.pointer) << bad;
    }

    auto pinned = bench.parse("g", "transform", "ref(svg, 10, 20)");
    ASSERT_EQ(pinned.result, SVG_ATTR_OK);
    // For ref(svg, x, y) the record is no ordinary matrix: a and b carry the point, 10 and 20.
    // Code that reads it has to check kNodeConstrained first.
    EXPECT_EQ(matrixOf(pinned.slot).a, 0xA0000);
    EXPECT_EQ(matrixOf(pinned.slot).b, 0x140000);
    EXPECT_EQ(matrixOf(pinned.slot).c, 0x10000);
    // The mark is set on the element and on the document as well.
    EXPECT_TRUE(bench.node()->flags & kNodeConstrained);
    EXPECT_TRUE(bench.document()->flags & kDocConstrained);
    // Given again without the point, the element is no longer pinned.
    EXPECT_EQ(bench.again("translate(1)").result, SVG_ATTR_OK);
    EXPECT_FALSE(bench.node()->flags & kNodeConstrained);
    // The point may be left out; the element is pinned all the same.
    EXPECT_TRUE(bench.again("ref(svg)").pointer);
    EXPECT_TRUE(bench.node()->flags & kNodeConstrained);
    // A refused value clears the mark too, so a failure cannot leave the old pinning behind on an
    // element whose matrix is gone.
    EXPECT_EQ(bench.again("scale(0)").result, SVG_ATTR_BAD_VALUE);
    EXPECT_FALSE(bench.node()->flags & kNodeConstrained);
}

// Looks for leaks by comparing free bytes: after a run of replacements and a final release, the
// arena must have as much free as before the run.
TEST(SvgValues, PathAndTransformRecordsAreFreedWhenReplacedOrRefused) {
    struct Case {
        const char* element;
        const char* attribute;
        std::vector<std::string> values;
    };
    // Builds one line command with the numbers 0 to 199, which makes 100 points. With " 1" added
    // in a case below, the last pair is incomplete, so the fault comes only after a long path has
    // been read.
    std::string many = "M 0 0 L";
    for (int i = 0; i < 200; ++i) many += " " + std::to_string(i);
    const Case cases[] = {
        {"path",
         "d",
         {"M 0 0 L 1 1 C 1 2 3 4 5 6 Z", "M 5 5 Q 1 1 2 2 T 3 3", "M 0 0 A 1 1 0 0 1 2 2", "M 1 1"}},
        {"path", "d", {many, "L 1 1", many + " 1", many}},
        {"glyph", "d", {"M 0 0 L 1 1", "M 0 0 L", "M 0 0 H 5"}},
        {"g",
         "transform",
         {"translate(1) rotate(30)", "scale(0 1)", "ref(svg, 1, 2)", "matrix(1 2 3 4 5 6)"}},
        {"use", "transform", {"translate(1)", "translate(2)", "skewY(x)", "none"}},
    };
    // Each case gets its own bench, so blocks left by one cannot hide a loss in another.
    for (const Case& c : cases) {
        ValueBench bench;
        // Creates the element and its slot before the first count, so that their memory is not
        // taken for a leak. The final comparison also relies on the empty text leaving no record
        // behind.
        ASSERT_EQ(bench.parse(c.element, c.attribute, "").result, SVG_ATTR_OK);
        const std::uint64_t before = bench.freeBytes();
        // The results are ignored on purpose: the lists mix accepted and refused values, and both
        // have to give their memory back.
        for (const std::string& value : c.values) bench.again(value.c_str());
        bench.release();
        EXPECT_EQ(bench.freeBytes(), before) << c.element << " " << c.attribute;
    }
}

// Registers far more than 1024 names and checks them only after the last one is in, so an early
// entry lost or mixed up while the table grows would be noticed.
TEST(SvgValues, IdentifiersBeyond1024StayApart) {
    ValueBench bench;
    std::vector<SvgSlot> ids;
    std::vector<SvgNode*> nodes;
    for (int i = 0; i < 3000; ++i) {
        auto id = bench.parse("g", "id", ("n" + std::to_string(i)).c_str());
        ASSERT_EQ(id.result, SVG_ATTR_OK);
        ids.push_back(id.slot);
        nodes.push_back(bench.node());
    }
    const std::uint32_t sub = svgIdNamespaceCreate(bench.document());
    SvgId other{};
    // Starts as true so that the check for false proves the call wrote it.
    bool existed = true;
    SvgNode* subNode = svgNodeCreate(bench.document(), 33);
    // "n5" already exists in namespace 0. The same name in a new namespace has to count as new,
    // and the loop below shows that nodes[5] is still found under the old one.
    ASSERT_TRUE(svgIdIntern(bench.document(), sub, "n5", 2, subNode, &other, &existed));
    EXPECT_FALSE(existed);
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(svgIdLookup(bench.document(), svgIdFromSlot(ids[i])), nodes[i]) << i;
        // The length is that of the digits plus one for the leading "n": "n2999" has 5 characters.
        EXPECT_EQ(
            svgIdFind(bench.document(), 0, ("n" + std::to_string(i)).c_str(), std::to_string(i).size() + 1),
            nodes[i]);
    }
    EXPECT_EQ(svgIdLookup(bench.document(), other), subNode);
    // The namespace after the last one created does not exist, and the lookup must answer null
    // instead of reading past its tables.
    EXPECT_EQ(svgIdLookup(bench.document(), SvgId{sub + 1, 0}), nullptr);
}

}  // namespace
}  // namespace kel::svg
