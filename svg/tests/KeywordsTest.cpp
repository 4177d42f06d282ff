/*
 * Checks the built-in SVG vocabulary: the lookup from a name and kind to a code, and the tables
 * indexed by those codes. Every later test gets its codes through the lookup, so a broken lookup
 * shows up in all of them. One test reads the keyword list from disk and compares each entry with
 * the lookup, while the others check hand-picked rows of the slot, kind, initial-value and
 * value-map tables.
 */
#include "SvgKeywords.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kel::svg {
namespace {

using K = SvgKeywordKind;

// Passes the length explicitly, as the lookup does not depend on a terminator.
std::uint8_t lookup(const std::string& name, K kind) {
    return svgKeywordLookup(svgVocabulary(), name.data(), name.size(), kind);
}

// The same name may have a code under several kinds: "end" is 40 as an attribute and 95 as a
// value. Rows with 255 expect a miss. They cover wrong case, a listed name cut short or extended,
// a missing prefix ("br" against "zof:br") and first characters that are not letters.
TEST(Keywords, LooksUpByKindExactlyAndCaseSensitively) {
    struct Case {
        const char* name;
        K kind;
        std::uint8_t code;
    } cases[] = {
        {"a", K::Element, 2},
        {"a", K::Attribute, SVG_NO_KEYWORD},
        {"end", K::Attribute, 40},
        {"end", K::Value, 95},
        {"fill", K::Attribute, 43},
        {"fill", K::Value, 77},
        {"Rect", K::Element, 255},
        {"Rect", K::Attribute, 255},
        {"Rect", K::Value, 255},
        {"rect", K::Element, 31},
        {"zof:br", K::Element, 39},
        {"br", K::Element, 255},
        {"xlink:href", K::Attribute, 191},
        {"xMinYMin", K::Value, 138},
        {"svg", K::Element, 53},
        {"rec", K::Element, 255},
        {"rectangle", K::Element, 255},
        {"zzzzzzzzzzzzzzzzzzzzzzzz", K::Value, 255},
        {"_x", K::Attribute, 255},
        {":x", K::Attribute, 255},
        {"#x", K::Value, 255},
        {"jam", K::Value, 255},
        {"q", K::Attribute, 255},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lookup(c.name, c.kind), c.code) << c.name << " kind " << int(c.kind);
    }
    for (K kind : {K::Element, K::Attribute, K::Value}) {
        // Length zero has to miss even though the pointer leads to a listed name.
        EXPECT_EQ(svgKeywordLookup(svgVocabulary(), "a", 0, kind), SVG_NO_KEYWORD);
    }
    // The name need not be terminated: only `length` characters count.
    EXPECT_EQ(svgKeywordLookup(svgVocabulary(), "rectangle", 4, K::Element), 31);
}

// Every name of the list finds its own code under its kind, and under another kind only
// that kind's entry of the same name.
TEST(Keywords, EveryListedNameFindsItsCodeAndNoOther) {
    std::ifstream in(SVG_KEYWORD_LIST);
    ASSERT_TRUE(in) << SVG_KEYWORD_LIST;
    std::map<std::string, std::map<int, int>> codes;  // name -> kind -> code
    std::string line;
    // These numbers are cast to SvgKeywordKind further down, so they must match its enumerators.
    const std::map<std::string, int> kinds{{"element", 0}, {"attribute", 1}, {"value", 2}};
    std::size_t listed[3] = {};
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name;
        int code = -1;
        // Lines that do not read as kind, code and name, blank ones for example, are skipped.
        if (!(words >> kind >> code >> name) || !kinds.count(kind)) continue;
        ++listed[kinds.at(kind)];
        // Names starting with '#' count towards the totals but are not looked up, which is why the
        // count is raised first.
        if (name[0] != '#') codes[name][kinds.at(kind)] = code;
    }
    // Fixed totals catch a list that was read only in part; the loops below would pass on an empty
    // one.
    EXPECT_EQ(listed[0], 55u);
    EXPECT_EQ(listed[1], 206u);
    EXPECT_EQ(listed[2], 139u);
    for (const auto& [name, byKind] : codes) {
        for (int kind = 0; kind < 3; ++kind) {
            const auto it = byKind.find(kind);
            // A kind without an entry for this name must miss: "a" is expected as an element but
            // not as an attribute.
            const int expected = it == byKind.end() ? SVG_NO_KEYWORD : it->second;
            EXPECT_EQ(lookup(name, static_cast<K>(kind)), expected) << name << " kind " << kind;
        }
        // A name one character longer or shorter is another name unless listed.
        for (const std::string& other : {name + "x", name.substr(0, name.size() - 1)}) {
            // A one-letter name cut short is empty, and a neighbour may be listed itself, as any
            // kind; neither can be expected to miss.
            if (other.empty() || codes.count(other)) continue;
            for (int kind = 0; kind < 3; ++kind)
                EXPECT_EQ(lookup(other, static_cast<K>(kind)), SVG_NO_KEYWORD) << other;
        }
    }
}

TEST(Keywords, ElementSlotsRequiredCountsAndDisplaySlots) {
    const SvgVocabulary* v = svgVocabulary();
    // The slots of all elements lie in one array. An element's run ends where the next one starts,
    // so slotStart needs one entry more than there are elements.
    auto slots = [&](std::uint8_t element) {
        return std::vector<std::uint8_t>(v->slots + v->slotStart[element],
                                         v->slots + v->slotStart[element + 1]);
    };
    const std::uint8_t display = lookup("display", K::Attribute);
    // The order counts as well as the content, because displaySlot is an index into this run:
    // circle has r at 0 and display at 1.
    EXPECT_EQ(slots(lookup("circle", K::Element)),
              (std::vector<std::uint8_t>{lookup("r", K::Attribute), display, lookup("cx", K::Attribute),
                                         lookup("cy", K::Attribute)}));
    // From circle to line, display stands right behind the required slots, but video shows that
    // this is no general rule: it requires none and has display at 15.
    struct Case {
        const char* element;
        std::uint8_t required;
        std::uint8_t displaySlot;
        std::size_t slotCount;
    } cases[] = {
        {"circle", 1, 1, 4},
        {"rect", 2, 2, 5},
        {"image", 3, 3, 8},
        {"path", 1, 1, 2},
        {"line", 0, 0, 5},
        {"animate", 0, kSvgDisplayNever, 16},
        {"video", 0, 15, 16},
        {"clipPath", 0, kSvgDisplayHidden, 1},
        {"defs", 0, kSvgDisplayNever, 0},
    };
    for (const Case& c : cases) {
        const std::uint8_t code = lookup(c.element, K::Element);
        ASSERT_NE(code, SVG_NO_KEYWORD) << c.element;
        EXPECT_EQ(v->required[code], c.required) << c.element;
        EXPECT_EQ(v->displaySlot[code], c.displaySlot) << c.element;
        EXPECT_EQ(slots(code).size(), c.slotCount) << c.element;
        // The Never and Hidden markers are not positions. This comparison filters them out,
        // provided their values are not below the slot count.
        if (c.displaySlot < c.slotCount) {
            EXPECT_EQ(slots(code)[c.displaySlot], display) << c.element;
        }
    }
    // The text of a character-data node is its one slot.
    EXPECT_EQ(slots(0), std::vector<std::uint8_t>{0});
    // The same totals as those counted from the list file above.
    EXPECT_EQ(v->elementCount, 55u);
    EXPECT_EQ(v->attributeCount, 206u);
}

TEST(Keywords, AttributeKindsInitialValuesAndValueMap) {
    const SvgVocabulary* v = svgVocabulary();
    // Kinds are compared as whole words, so a surplus flag fails too. The 21 for
    // preserveAspectRatio is made of two stored keyword values listed below: xMidYMid is 5, meet
    // is 16, and 5 + 16 = 21.
    struct Case {
        const char* attribute;
        std::uint32_t kinds;
        std::uint32_t initial;
    } cases[] = {
        {"display", SVG_VALUE_KEYWORD, SVG_VALUE_INHERIT},
        {"fill", SVG_VALUE_KEYWORD | SVG_VALUE_PAINT | SVG_VALUE_BY_ELEMENT, SVG_VALUE_INHERIT},
        {"x", SVG_VALUE_NUMBER | SVG_VALUE_NUMBER_LIST | SVG_VALUE_BY_ELEMENT, 0},
        {"dur", SVG_VALUE_KEYWORD | SVG_VALUE_TIME | SVG_ATTR_NOT_ANIMATABLE, 0},
        {"id", SVG_VALUE_ID | SVG_ATTR_NOT_ANIMATABLE, SVG_VALUE_NONE},
        {"nav-up-left", SVG_VALUE_NAVIGATION, SVG_VALUE_NONE},
        {"keySplines", SVG_VALUE_SPLINE_MARK | SVG_VALUE_KEY_LIST | SVG_ATTR_NOT_ANIMATABLE, 0},
        {"preserveAspectRatio", SVG_VALUE_KEYWORD_SET | SVG_ATTR_NOT_ANIMATABLE, 21},
        {"additive", SVG_VALUE_KEYWORD | SVG_ATTR_NOT_ANIMATABLE, 3},  // replace
        {"color-rendering", SVG_VALUE_KEYWORD, 254},                   // auto
        {"stop-opacity", SVG_VALUE_NUMBER, 255},
        {"repeatCount", SVG_VALUE_NUMBER | SVG_VALUE_KEYWORD | SVG_ATTR_NOT_ANIMATABLE, 0x10000},
        {"onclick", SVG_VALUE_HANDLER, 0},
    };
    for (const Case& c : cases) {
        const std::uint8_t code = lookup(c.attribute, K::Attribute);
        ASSERT_NE(code, SVG_NO_KEYWORD) << c.attribute;
        EXPECT_EQ(v->kinds[code], c.kinds) << c.attribute;
        EXPECT_EQ(v->initial[code], c.initial) << c.attribute;
    }
    // Codes 0 and 1 have no name to look up here, so they are indexed directly.
    EXPECT_EQ(v->kinds[0], SVG_VALUE_TEXT);
    EXPECT_EQ(v->kinds[1], SVG_VALUE_FOREIGN);
    // The map turns a value keyword's code into the number stored in a slot. Two results are
    // markers instead: one refuses the keyword, the other says that the meaning depends on the
    // attribute, as for "normal".
    struct Stored {
        const char* keyword;
        std::uint8_t stored;
    } stored[] = {{"bold", 7},
                  {"bolder", 10},
                  {"lighter", kSvgValueRefused},
                  {"normal", kSvgValueByAttribute},
                  {"xMinYMax", 8},
                  {"xMidYMid", 5},
                  {"meet", 16},
                  {"linear", 9},
                  {"crispEdges", 2},
                  {"indefinite", 0}};
    for (const Stored& s : stored) EXPECT_EQ(v->valueMap[lookup(s.keyword, K::Value)], s.stored) << s.keyword;
}

}  // namespace
}  // namespace kel::svg
