// The font registry: family names as they are compared, the generic slots, registering and
// removing entries, and the choice of a font and of a face for a font-family list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderBench.h"
#include "SvgArena.h"
#include "SvgContext.h"
#include "SvgFontRegistry.h"
#include "SvgFontSvg.h"
#include "SvgKeywords.h"

namespace svg_font_registry_test {

using namespace kel::svg;

namespace {

// Borrows the literal's own storage. The calls below pass 0 after the name yet expect all of it to
// be taken, so the text must end in a zero.
const SvgChar* wide(const char16_t* s) {
    return reinterpret_cast<const SvgChar*>(s);
}

std::u16string slotOf(const SvgFontRegistry& registry, int index) {
    return std::u16string(reinterpret_cast<const char16_t*>(registry.generic[index]));
}

// The slot holds the family list as a pointer, hence the cast; an element without the slot gives
// null. The array stays the document's.
const SvgArray* familiesOf(RenderBench& bench, const char* id) {
    const SvgSlot* slot = svgNodeFindSlot(bench.byId(id), kSvgAttrFontFamily, false);
    return slot != nullptr ? reinterpret_cast<const SvgArray*>(*slot) : nullptr;
}

// Fields in the order style, variant, weight, stretch: 4 is the weight that font-weight 400
// matches, 5 the normal stretch.
constexpr SvgFontWanted kPlain{0, 0, 4, 5};

// A registry in an arena of its own, to see that what the registry took comes back.
class RegistryBlock {
public:
    RegistryBlock()
        : m_block(1 << 16),
          m_arena(svgArenaInit(m_block.data(), static_cast<std::uint32_t>(m_block.size()))) {
        // The baseline is taken before svgFontRegistryInit, so whatever init allocates also has to
        // come back for allReturned() to hold.
        m_free = freeBytes();
        m_ready = m_arena != nullptr && svgFontRegistryInit(&registry, m_arena);
    }
    bool ready() const { return m_ready; }
    SvgArena* arena() const { return m_arena; }
    bool allReturned() const { return freeBytes() == m_free; }

    SvgFontRegistry registry{};

private:
    // Bounded by both the returned count and the array, so a count above 256 cannot read past
    // sizes.
    std::uint64_t freeBytes() const {
        std::uint32_t sizes[256];
        const std::size_t n = svgArenaFreeBlocks(m_arena, sizes, 256);
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < n && i < 256; ++i) sum += sizes[i];
        return sum;
    }
    // Must stay declared before m_arena: members are initialised in declaration order, and the
    // arena lives in this vector's bytes.
    std::vector<std::uint8_t> m_block;
    SvgArena* m_arena;
    std::uint64_t m_free = 0;
    bool m_ready = false;
};

}  // namespace

TEST(SvgFontRegistry, GenericSlotsKeepNamesOfAtMost29Characters) {
    RegistryBlock block;
    ASSERT_TRUE(block.ready());
    SvgFontRegistry& registry = block.registry;
    EXPECT_EQ(slotOf(registry, 0), u"timesnewroman");
    EXPECT_EQ(slotOf(registry, 1), u"arial");
    EXPECT_EQ(slotOf(registry, 2), u"monotypecorsiva");
    EXPECT_EQ(slotOf(registry, 3), u"ransom");
    EXPECT_EQ(slotOf(registry, 4), u"couriernew");

    struct Case {
        const char* name;
        std::uint32_t index;
        std::u16string given;
        bool kept;
        std::u16string stored;
    };
    // The two lengths on either side of the limit. In the quoted case 32 characters are given, but
    // the two quotes and the space are dropped first, so 29 are measured and kept.
    const std::u16string n29(29, u'a'), n30(30, u'a');
    const Case cases[] = {
        {"29 characters are kept", 2, n29, true, n29},
        {"30 characters are refused and empty the slot", 2, n30, false, u""},
        {"spaces and quotes do not count", 3, u"'" + n29 + u" '", true, n29},
        {"letters are lowered", 1, u"My Font", true, u"myfont"},
        {"no sixth slot", 5, u"x", false, u""},
    };
    // The cases share the registry, so their order counts: the first fills slot 2 with 29 letters
    // and the second must leave it empty, which shows that a refused name also wipes the one
    // before it.
    for (const Case& c : cases) {
        EXPECT_EQ(svgFontSetGeneric(&registry, c.index, wide(c.given.c_str()), 0), c.kept) << c.name;
        // Index 5 is refused and has no slot behind it; reading it would run past the array.
        if (c.index < kFontGenericCount) {
            EXPECT_EQ(slotOf(registry, c.index), c.stored) << c.name;
        }
    }
    svgFontRegistryFree(&registry);
    EXPECT_TRUE(block.allReturned());
}

// The list grows to stroke, a, b and is then taken apart: b from the tail, stroke from the head, a
// by its owner.
TEST(SvgFontRegistry, RemovingTheDefaultOrCurrentEntryMovesThemToTheHead) {
    RegistryBlock block;
    ASSERT_TRUE(block.ready());
    SvgFontRegistry& registry = block.registry;
    SvgArena* arena = block.arena();
    SvgFontEntry* stroke = registry.entries;
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(registry.defaultEntry, stroke);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(stroke->name)), u"stroke");
    EXPECT_EQ(stroke->generic, 4);

    // The last argument is an owner key: svgFontRemoveOwner below finds the entry by this address.
    // The registry's own address serves as one here.
    SvgFontEntry* a = svgFontEntryCreate(arena, wide(u"A Face"), 0, kFontTypeSvg, kFontNoGeneric, nullptr,
                                         "A Face", &registry);
    SvgFontEntry* b =
        svgFontEntryCreate(arena, wide(u"B"), 0, kFontTypeSvg, kFontNoGeneric, nullptr, "B", &registry);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Once spaces and quotes are dropped nothing is left of this name, and a nameless entry is not
    // created.
    EXPECT_EQ(svgFontEntryCreate(arena, wide(u" '' "), 0, kFontTypeSvg, kFontNoGeneric, nullptr, "", nullptr),
              nullptr);
    svgFontRegister(&registry, a);
    svgFontRegister(&registry, b);
    EXPECT_EQ(stroke->next, a);
    EXPECT_EQ(a->next, b);

    // Set by hand so that the removal meets an entry that is current; the pointer has to fall back
    // to the head, stroke.
    registry.current = b;
    svgFontRemove(&registry, b);
    EXPECT_EQ(registry.current, stroke);
    EXPECT_EQ(a->next, nullptr);

    // Now the head, the default and the current entry are one and the same, so all three pointers
    // have to move to a.
    svgFontRemove(&registry, stroke);
    EXPECT_EQ(registry.entries, a);
    EXPECT_EQ(registry.defaultEntry, a);
    EXPECT_EQ(registry.current, a);

    svgFontRemoveOwner(&registry, &registry);
    EXPECT_EQ(registry.entries, nullptr);
    EXPECT_EQ(registry.defaultEntry, nullptr);
    // Checked before svgFontRegistryFree: by now the removals alone have returned the arena's
    // memory, so stroke, a and b are dangling and must not be read.
    EXPECT_TRUE(block.allReturned());
    svgFontRegistryFree(&registry);
}

// A list is tried from its first family on. A family can match an entry's name or, as a generic,
// the name in its slot and then an entry of that generic kind; when none matches, the default
// entry is taken.
TEST(SvgFontRegistry, FamilyListsFindFontsByNameGenericSlotOrKind) {
    RenderBench bench(svgDocument(R"(<defs>
        <font id="times" horiz-adv-x="1000"><font-face font-family="Times New Roman"/>
          <glyph unicode="a" d="M0 0h100v100z"/></font>
        <font id="other" horiz-adv-x="1000"><font-face font-family="Other, 'Second Name'"/>
          <glyph unicode="a" d="M0 0h100v100z"/></font></defs>
        <text id="spaced" font-family="times new roman">a</text>
        <text id="packed" font-family="TIMESNEWROMAN">a</text>
        <text id="quoted" font-family="'Times New Roman'">a</text>
        <text id="second" font-family="Unknown, 'second name'">a</text>
        <text id="serif" font-family="serif">a</text>
        <text id="monospace" font-family="monospace, Other">a</text>
        <text id="sans" font-family="sans-serif, Other">a</text>
        <text id="unknown" font-family="Unknown, Nothing">a</text>)"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    struct Case {
        const char* id;
        const char* font;  // null: the stroke font
    };
    const Case cases[] = {
        {"spaced", "times"},    {"packed", "times"}, {"quoted", "times"},
        {"second", "other"},    {"serif", "times"},  // the serif slot names Times New Roman
        {"monospace", nullptr},                      // the stroke font is of the monospace kind
        {"sans", "other"},                           // no Arial: the next family
        {"unknown", nullptr},                        // the default entry
    };
    // The stroke font has no SvgFont record, so a null result stands for it.
    for (const Case& c : cases) {
        const SvgFont* font = svgFontSelect(bench.document(), familiesOf(bench, c.id), kPlain);
        if (c.font == nullptr) {
            EXPECT_EQ(font, nullptr) << c.id;
        } else {
            ASSERT_NE(font, nullptr) << c.id;
            EXPECT_EQ(font->node, bench.byId(c.font)) << c.id;
        }
    }
    // A generic slot renamed to a document's family finds that family.
    ASSERT_TRUE(svgFontSetGeneric(&bench.context()->fonts, 4, wide(u"Other"), 0));
    // The same list gave the stroke font above, when slot 4 held couriernew and just the kind
    // matched. Now the slot's name matches a registered font, and that goes before the kind.
    const SvgFont* font = svgFontSelect(bench.document(), familiesOf(bench, "monospace"), kPlain);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->node, bench.byId("other"));
}

TEST(SvgFontRegistry, ClosingTheDocumentRemovesItsFonts) {
    RenderBench bench(svgDocument(R"(<defs>
        <font horiz-adv-x="1000"><font-face font-family="Gone, Away"/><glyph unicode="a" d="M0 0h9v9z"/></font>
        </defs><text font-family="Gone">a</text>)"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    ASSERT_EQ(bench.render(), SVG_OK);
    int listed = 0;
    for (const SvgFontEntry* e = bench.context()->fonts.entries; e != nullptr; e = e->next) ++listed;
    EXPECT_EQ(listed, 3);  // the stroke font and the two family names
    ASSERT_EQ(svgSendMessage(bench.context(), SVG_MSG_CLOSE_DOCUMENT, nullptr), SVG_OK);
    // The context and its registry outlive the document: after closing, the stroke entry has to be
    // head, tail and default again.
    const SvgFontRegistry& fonts = bench.context()->fonts;
    ASSERT_NE(fonts.entries, nullptr);
    EXPECT_EQ(fonts.entries->next, nullptr);
    EXPECT_EQ(fonts.entries->type, kFontTypeStroke);
    EXPECT_EQ(fonts.defaultEntry, fonts.entries);
}

// Five faces share a family name, so the name cannot decide and the score does. The last request
// asks for oblique, small caps, bold and condensed at once: caps, bold and narrow each meet one
// wish, and small caps weighs most.
TEST(SvgFontRegistry, BestFaceScoresStyleVariantWeightAndStretch) {
    RenderBench bench(svgDocument(R"(<defs>
        <font id="plain" horiz-adv-x="1000"><font-face font-family="Faces" font-style="normal" font-weight="normal" font-stretch="normal"/><glyph unicode="a"/></font>
        <font id="italic" horiz-adv-x="1000"><font-face font-family="Faces" font-style="italic"/><glyph unicode="a"/></font>
        <font id="caps" horiz-adv-x="1000"><font-face font-family="Faces" font-style="normal" font-variant="small-caps"/><glyph unicode="a"/></font>
        <font id="bold" horiz-adv-x="1000"><font-face font-family="Faces" font-style="normal" font-variant="normal" font-weight="bold"/><glyph unicode="a"/></font>
        <font id="narrow" horiz-adv-x="1000"><font-face font-family="Faces" font-style="normal" font-variant="normal" font-weight="400" font-stretch="condensed"/><glyph unicode="a"/></font>
        </defs><text id="t" font-family="Faces">a</text>)"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    struct Case {
        SvgFontWanted wanted;
        const char* face;
    };
    const Case cases[] = {
        {{0, 0, 4, 5}, "plain"},   // the first of the faces that score alike
        {{1, 0, 4, 5}, "italic"},  // style outweighs everything else
        {{0, 1, 4, 5}, "caps"},    // variant over weight and stretch
        {{0, 0, 7, 5}, "bold"},   {{0, 0, 4, 3}, "narrow"},
        {{2, 1, 7, 3}, "caps"},  // no oblique face: variant decides
    };
    for (const Case& c : cases) {
        const SvgFont* font = svgFontSelect(bench.document(), familiesOf(bench, "t"), c.wanted);
        ASSERT_NE(font, nullptr) << c.face;
        EXPECT_EQ(font->node, bench.byId(c.face)) << c.face;
    }
}

}  // namespace svg_font_registry_test
