/*
 * Checks how attribute text becomes stored values: paints, base64 data, references,
 * conditional-processing attributes, font lists and URIs. Most tests put many small cases into one
 * document, load it through a RenderBench and read the slots, flags or pixels of elements found by
 * id. The decoder and URI functions are called directly with an arena that the test sets up in its
 * own memory. Colour keywords and URI handling are also compared with outside programs, and those
 * tests are skipped when the programs are not installed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RenderBench.h"
#include "SvgArena.h"
#include "SvgCondition.h"
#include "SvgKeywords.h"
#include "SvgPaint.h"
#include "SvgUri.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/Tools.h"

namespace kel::svg {
namespace {

// Returns the raw slot word, which may be a colour or one of the special paint values. A missing
// slot gives 0xDEADBEEF instead of a null dereference.
std::uint32_t fillOf(RenderBench& bench, const char* id) {
    const SvgSlot* slot = bench.slot(id, kSvgAttrFill);
    return slot != nullptr ? static_cast<std::uint32_t>(*slot) : 0xDEADBEEF;
}

const SvgIriValue* hrefOf(RenderBench& bench, const char* id) {
    SvgNode* node = bench.byId(id);
    const SvgSlot* slot = svgNodeFindSlot(node, kSvgAttrXlinkHref, false);
    // The slot word may be read as a pointer only when the slot exists, is set and is marked as
    // holding one. Otherwise the value was refused or never given, and the result is null.
    if (slot == nullptr || !svgNodeSlotIsSet(node, slot) || !svgNodeSlotIsPointer(node, slot)) return nullptr;
    return reinterpret_cast<const SvgIriValue*>(*slot);
}

TEST(SvgPaintValues, ColourForms) {
    struct Case {
        const char* text;
        std::uint32_t value;  // 0xDEADBEEF: refused, the attribute keeps its initial value
    };
    // Percentages scale to 255 and round, so 50% is 127.5 and becomes 0x80. Plain numbers are
    // clamped and rounded: 300 gives FF, -5 gives 00 and 12.5 gives 0D. Four or seven hex digits,
    // trailing words and names outside the basic set are refused and leave the initial value,
    // inherit.
    const Case cases[] = {
        {"#f00", 0xFF0000},
        {"#ff0000", 0xFF0000},
        {"#1A2b3C", 0x1A2B3C},
        {"RED", 0xFF0000},
        {" navy ", 0x000080},
        {"rgb(100%, 0%, 50%)", 0xFF0080},
        {"rgb(300,-5, 12.5)", 0xFF000D},
        {"currentColor", kPaintValueCurrent},
        {"none", kPaintValueNone},
        {"inherit", kPaintValueInherit},
        {"#ff00", kPaintValueInherit},
        {"#ff00000", kPaintValueInherit},
        {"red blue", kPaintValueInherit},
        {"darkblue", kPaintValueInherit},
        {"rgb(1,2)", kPaintValueInherit},
        {"url(#p)", kPaintValueReference},
        {"url(elsewhere.svg#p)", kPaintValueUnusable},
        {"freeze", kPaintValueInherit},  // a timing keyword is no paint
    };
    std::string body;
    int n = 0;
    // The ids c0, c1 and so on follow the table order, and the checking loop counts the same way
    // to find each row again.
    for (const Case& c : cases) body += "<rect id=\"c" + std::to_string(n++) + "\" fill=\"" + c.text + "\"/>";
    // The gradient comes after the rectangle that names it, so the url(#p) row is also a forward
    // reference.
    RenderBench bench(svgDocument(body + "<linearGradient id=\"p\"/>"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    n = 0;
    for (const Case& c : cases) {
        const std::string id = "c" + std::to_string(n++);
        const std::uint32_t value = fillOf(bench, id.c_str());
        // A reference is recognised by its top four bits; the other 28 are left unchecked.
        if (c.value == kPaintValueReference)
            EXPECT_EQ(value & 0xF0000000u, kPaintValueReference) << c.text;
        else
            EXPECT_EQ(value, c.value) << c.text;
    }
}

// The colour keywords paint what librsvg paints for them.
TEST(SvgPaintValues, KeywordsEqualWhatTheOutsideRendererPaints) {
    const std::string rsvg = testsupport::findProgram("rsvg-convert");
    const std::string convert = testsupport::findProgram("convert");
    if (rsvg.empty() || convert.empty())
        GTEST_SKIP() << "librsvg2-bin and imagemagick come with scripts/setup";
    const char* names[] = {"black", "blue",   "white",   "silver", "maroon", "red",
                           "green", "purple", "fuchsia", "lime",   "olive",  "yellow",
                           "navy",  "teal",   "aqua",    "gray",   "grey"};
    const int count = static_cast<int>(sizeof names / sizeof names[0]);
    std::string body;
    // Each name gets a 4 by 4 swatch, side by side, so the 17 names make a picture of 68 by 4
    // pixels.
    for (int i = 0; i < count; ++i)
        body +=
            "<rect x=\"" + std::to_string(4 * i) + "\" width=\"4\" height=\"4\" fill=\"" + names[i] + "\"/>";
    const std::string document = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                                 std::to_string(4 * count) + "\" height=\"4\">" + body + "</svg>";
    testsupport::ScratchDir dir("svgcolours");
    const std::string svg = (dir.path() / "swatch.svg").string();
    const std::string png = (dir.path() / "swatch.png").string();
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // converter opens it.
    std::ofstream(svg) << document;
    ASSERT_EQ(testsupport::runTool({rsvg, "-b", "white", svg, "-o", png}).exitCode, 0);
    // The output is bare 8-bit RGB without a header, so its size must be exactly 68 * 4 * 3 = 816
    // bytes.
    const testsupport::ToolResult raw = testsupport::runTool({convert, png, "-depth", "8", "rgb:-"});
    ASSERT_EQ(raw.exitCode, 0);
    ASSERT_EQ(raw.output.size(), static_cast<std::size_t>(4 * count * 4 * 3));

    RenderBench ours(document, 4 * count, 4);
    ASSERT_EQ(ours.loaded(), SVG_OK);
    ASSERT_EQ(ours.render(), SVG_OK);
    for (int i = 0; i < count; ++i) {
        const auto* p =
            reinterpret_cast<const std::uint8_t*>(raw.output.data()) + (2 * 4 * count + 4 * i + 2) * 3;
        const std::uint32_t theirs = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        EXPECT_EQ(ours.pixel(4 * i + 2, 2), theirs) << names[i];
    }
}

TEST(SvgPaintValues, Base64) {
    struct Case {
        const char* text;
        const char* bytes;
        std::size_t length;
    };
    // Characters outside the alphabet are skipped, line breaks included. An incomplete last group
    // such as "QQ" or "QUJ" makes the whole result empty, while "====" counts as a full group and
    // yields one zero byte. "/+/+" is 63, 62, 63, 62 in six-bit groups, which regroup to FF EF FE.
    const Case cases[] = {
        {"QUJD", "ABC", 3},
        {"QUI=", "AB", 2},
        {"QQ==", "A", 1},
        {"QU\nJD\r\n", "ABC", 3},
        {"QUJDRA==", "ABCD", 4},
        {"", "", 0},
        {"QQ", "", 0},
        {"====", "\0", 1},
        {"QUJ", "", 0},
        {"Q!U@J#D", "ABC", 3},
        {"/+/+", "\xff\xef\xfe", 3},
    };
    std::vector<std::uint64_t> block(1 << 12);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    for (const Case& c : cases) {
        std::uint8_t* out = nullptr;
        const std::size_t n = svgBase64Decode(arena, c.text, std::strlen(c.text), &out);
        EXPECT_EQ(n, c.length) << c.text;
        // The bytes are compared only when the length is right, so a short result is not read past
        // its end.
        if (n == c.length && n != 0) {
            EXPECT_EQ(std::memcmp(out, c.bytes, n), 0) << c.text;
        }
        if (n == 0) {
            // An empty result must not leave an allocation behind. The free below then receives
            // null.
            EXPECT_EQ(out, nullptr) << c.text;
        }
        svgArenaFree(arena, out);
    }
    EXPECT_TRUE(svgArenaCheck(arena));
}

TEST(SvgReferenceValues, IrisViewsAndNavigation) {
    // The ids name the cases. The same "pic.png" stands on an image and on a link because the
    // element decides the kind of reference, and the data URIs differ in their media type and in
    // whether they have any content.
    RenderBench bench(svgDocument(R"svg(<rect id="a"/><rect id="b"/>
        <a id="plain" xlink:href="#a"/><a id="url" xlink:href="url(#a)"/><a id="xp" xlink:href="#xpointer(id(a))"/>
        <a id="quoted" xlink:href="#xpointer(id('a'))"/><a id="empty" xlink:href="#"/>
        <image id="img" xlink:href="pic.png" width="1" height="1"/><a id="link" xlink:href="pic.png"/>
        <a id="view" xlink:href="#svgView(transform(scale(2)))"/>
        <a id="viewOther" xlink:href="other.svg#svgView(transform(translate(3 4)))"/>
        <a id="viewBox" xlink:href="#svgView(viewBox(0 0 1 1))"/>
        <image id="png" xlink:href="data:image/png;base64,iVBORw0KGgo=" width="1" height="1"/>
        <image id="sniffed" xlink:href="data:;base64,iVBORw0KGgo=" width="1" height="1"/>
        <image id="jpeg" xlink:href="data:;base64,/9j/4AAQ" width="1" height="1"/>
        <image id="text" xlink:href="data:text/plain;base64,QQ==" width="1" height="1"/>
        <image id="hollow" xlink:href="data:image/png;base64," width="1" height="1"/>
        <image id="junk" xlink:href="data:image/png;base64,!!!!" width="1" height="1"/>
        <g id="navAuto" nav-next="auto"/><g id="navSelf" nav-next="self"/><g id="navB" nav-next="url(#b)"/>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgDocument* document = bench.document();
    SvgNode* a = bench.byId("a");
    // All three spellings, the bare fragment, url() and xpointer, must lead to the same node.
    for (const char* id : {"plain", "url", "xp"}) {
        const SvgIriValue* iri = hrefOf(bench, id);
        ASSERT_NE(iri, nullptr) << id;
        EXPECT_EQ(iri->kind, kIriLocal) << id;
        EXPECT_EQ(svgIriTarget(document, iri), a) << id;
    }
    // Refused values leave the attribute without a record.
    for (const char* id : {"quoted", "empty", "viewBox", "text", "hollow", "junk"})
        EXPECT_EQ(hrefOf(bench, id), nullptr) << id;
    ASSERT_NE(hrefOf(bench, "img"), nullptr);
    // On an image element the address is a resource to load; on the link below it is only an
    // outside target.
    EXPECT_EQ(hrefOf(bench, "img")->kind, kIriResource);
    EXPECT_STREQ(svgIriText(hrefOf(bench, "img")), "pic.png");
    ASSERT_NE(hrefOf(bench, "link"), nullptr);
    EXPECT_EQ(hrefOf(bench, "link")->kind, kIriOther);
    EXPECT_STREQ(svgIriText(hrefOf(bench, "link")), "pic.png");
    const SvgIriValue* view = hrefOf(bench, "view");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->kind, kIriView);
    ASSERT_NE(view->view, nullptr);
    // scale(2) lands in a and d as fixed-point numbers, where kFixOne is 1.
    EXPECT_EQ(view->view->a, 2 * kFixOne);
    EXPECT_EQ(view->view->d, 2 * kFixOne);
    // Nothing stands before the '#', so there is no document address; viewOther below does have
    // one.
    EXPECT_EQ(view->first, nullptr);
    const SvgIriValue* other = hrefOf(bench, "viewOther");
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(static_cast<const char*>(other->first), "other.svg");
    // The x part of translate(3 4) ends up in e.
    EXPECT_EQ(other->view->e, 3 * kFixOne);
    // Pictures of image elements are queued as they are read and decoded once the document is
    // in: these bytes hold none.
    for (const char* id : {"png", "sniffed", "jpeg"}) {
        // "sniffed" and "jpeg" state no media type and are accepted all the same, whereas
        // text/plain was refused above.
        ASSERT_NE(hrefOf(bench, id), nullptr) << id;
        EXPECT_EQ(hrefOf(bench, id)->kind, kIriResource) << id;
        EXPECT_NE(hrefOf(bench, id)->first, nullptr) << id;
        EXPECT_EQ(svgImagePicture(bench.byId(id)), nullptr) << id;
    }
    EXPECT_EQ(static_cast<std::uint32_t>(*bench.slot("navAuto", kSvgAttrNavNext)), kNavAuto);
    EXPECT_EQ(static_cast<std::uint32_t>(*bench.slot("navSelf", kSvgAttrNavNext)), kNavSelf);
    // The url(#b) value is checked through the node it resolves to, not through the slot word.
    EXPECT_EQ(svgNodeResolveRef(bench.byId("navB"), kSvgAttrNavNext), bench.byId("b"));
}

TEST(SvgReferenceValues, CopiesOwnTheirTexts) {
    RenderBench bench(svgDocument(R"svg(<a id="link" xlink:href="far/away.svg"/>
        <a id="view" xlink:href="x.svg#svgView(transform(scale(3)))"/>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    SvgArena* arena = bench.document()->arena;
    for (const char* id : {"link", "view"}) {
        SvgIriValue copy{};
        ASSERT_TRUE(svgIriValueCopy(arena, &copy, hrefOf(bench, id)));
        // A different pointer with equal text shows that the copy has its own string and does not
        // share the node's.
        EXPECT_NE(copy.first, hrefOf(bench, id)->first);
        EXPECT_STREQ(static_cast<const char*>(copy.first),
                     static_cast<const char*>(hrefOf(bench, id)->first));
        // The assignment after this hands the copy's pointers to a record from the arena, and only
        // that record is freed. Freeing through both would release the same text twice.
        auto* owned = svgIriValueNew(arena, kIriLocal);
        *owned = copy;
        svgIriValueFree(arena, owned);
    }
}

TEST(SvgConditions, FeaturesFormatsLanguagesAndExtensions) {
    const std::string prefix = kSvgFeaturePrefix;
    struct Case {
        std::string attributes;
        bool passes;
    };
    // Features and formats need every listed item to hold, so "image/png video/mp4" fails, but one
    // matching language is enough. Feature and format names ignore case. An empty or blank list
    // fails. "english" does not match "en", because a longer tag matches only when a hyphen
    // follows.
    const std::vector<Case> cases = {
        {"requiredFeatures=\"" + prefix + "BasicText\"", true},
        {"requiredFeatures=\"" + prefix + "basictext " + prefix + "Shape\"", true},
        {"requiredFeatures=\"" + prefix + "Gradient\"", false},
        {"requiredFeatures=\"http://www.w3.org/TR/SVG11/feature#Shape\"", false},
        {"requiredFeatures=\"\"", false},
        {"requiredFeatures=\" \"", false},
        {"requiredFeatures=\"" + prefix + "TransformedVideo\"", false},
        {"requiredFormats=\"image/PNG\"", true},
        {"requiredFormats=\"image/png video/mp4\"", false},
        {"requiredFormats=\"font(image/svg+xml)\"", true},
        {"systemLanguage=\"fr, en-US\"", true},
        {"systemLanguage=\"fr,de\"", false},
        {"systemLanguage=\"english\"", false},
        {"requiredExtensions=\"http://example.org/x\"", false},
    };
    std::string body;
    for (std::size_t i = 0; i < cases.size(); ++i)
        body += "<g id=\"c" + std::to_string(i) + "\" " + cases[i].attributes + "/>";
    // The last argument is the user's language, and the language rows depend on it being "en".
    RenderBench english(svgDocument(body), 8, 8, "en");
    ASSERT_EQ(english.loaded(), SVG_OK);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string id = "c" + std::to_string(i);
        // A failed element stays in the tree and carries a flag, which is why byId still finds it.
        EXPECT_EQ((english.byId(id.c_str())->flags & kNodeFailedCondition) == 0, cases[i].passes)
            << cases[i].attributes;
    }
    RenderBench american(
        svgDocument(R"svg(<g id="en" systemLanguage="en"/><g id="enUS" systemLanguage="en-US"/>)svg"), 8, 8,
        "en-US");
    // The match works in one direction only: "en-US" in the document suits a user of "en", but
    // "en" in the document does not suit a user of "en-US".
    EXPECT_NE(american.byId("en")->flags & kNodeFailedCondition, 0);
    EXPECT_EQ(american.byId("enUS")->flags & kNodeFailedCondition, 0);

    // A zeroed context has no video capabilities. Value 1 turns on transformed video and not
    // composed video; value 2 turns on composed video.
    SvgContext video{};
    const std::string transformed = prefix + "TransformedVideo";
    const std::string composed = prefix + "ComposedVideo";
    EXPECT_FALSE(svgFeatureSupported(&video, transformed.data(), transformed.size()));
    video.videoCapabilities = 1;
    EXPECT_TRUE(svgFeatureSupported(&video, transformed.data(), transformed.size()));
    EXPECT_FALSE(svgFeatureSupported(&video, composed.data(), composed.size()));
    video.videoCapabilities = 2;
    EXPECT_TRUE(svgFeatureSupported(&video, composed.data(), composed.size()));
}

TEST(SvgConditions, FailedConditionsAreNotDrawnAndSwitchTakesTheFirstThatHolds) {
    const std::string prefix = kSvgFeaturePrefix;
    // The first red rectangle would cover everything if its failed extension test were ignored. In
    // the switch the German child fails, the lime one is taken, and the blue one must stay undrawn
    // although nothing rules it out.
    RenderBench bench(
        svgDocument("<rect width=\"64\" height=\"48\" fill=\"red\" requiredExtensions=\"x\"/>"
                    "<switch><rect width=\"32\" height=\"48\" fill=\"red\" systemLanguage=\"de\"/>"
                    "<rect width=\"32\" height=\"48\" fill=\"lime\" requiredFeatures=\"" +
                    prefix + "Shape\"/><rect width=\"64\" height=\"48\" fill=\"blue\"/></switch>"),
        64, 48, "en");
    ASSERT_EQ(bench.render(), SVG_OK);
    // Lime covers the left 32 columns.
    EXPECT_EQ(bench.pixel(10, 10), 0x00FF00u);
    // White is the bare background, so neither the red nor the blue rectangle was painted here.
    EXPECT_EQ(bench.pixel(50, 10), 0xFFFFFFu);
}

TEST(SvgConditions, FontFamilyListsGiveGenericAndNamedEntries) {
    // The third list has a comma inside quotes, an empty entry and a trailing semicolon: the comma
    // belongs to the name, and the other two add nothing.
    RenderBench bench(svgDocument(R"svg(<g id="a" font-family="&quot;Times New Roman&quot;, serif"/>
        <g id="b" font-family=" Monospace "/><g id="c" font-family="'A, B' ,, fantasy;"/>
        <g id="d" font-family="Times New Roman"/>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    auto entries = [&](const char* id) {
        std::vector<std::string> out;
        SvgNode* node = bench.byId(id);
        const SvgSlot* slot = svgNodeFindSlot(node, kSvgAttrFontFamily, false);
        // An element without a stored list gives an empty result, which the comparison below then
        // reports.
        if (slot == nullptr || !svgNodeSlotIsPointer(node, slot)) return out;
        const auto* list = reinterpret_cast<const SvgArray*>(*slot);
        for (std::uint32_t i = 0; i < list->length; ++i) {
            std::uint32_t word;
            // Each array item is one 32-bit word, copied out so that the item's address need not
            // suit a direct read.
            std::memcpy(&word, svgArrayAt(list, i), sizeof word);
            // The two forms use the halves of the word differently. A generic family has its tag
            // in the upper half and its number in the lower; a named one has its tag in the lower
            // half and the index into the name table in the upper.
            if ((word & 0xFFFF0000u) == kFontFamilyGeneric) {
                out.push_back("generic " + std::to_string(word & 0xFFFF));
            } else {
                EXPECT_EQ(word & 0xFFFF, kFontFamilyNamed);
                const SvgStringEntry* name = svgStringTableEntry(&bench.document()->names, word >> 16);
                out.push_back(name != nullptr ? name->text : "?");
            }
        }
        return out;
    };
    EXPECT_EQ(entries("a"), (std::vector<std::string>{"Times New Roman", "generic 0"}));
    EXPECT_EQ(entries("b"), (std::vector<std::string>{"generic 4"}));
    EXPECT_EQ(entries("c"), (std::vector<std::string>{"A, B", "generic 3"}));
    // The same name is interned once.
    EXPECT_EQ(entries("d"), std::vector<std::string>{"Times New Roman"});
    // Four elements use two distinct names, "Times New Roman" and "A, B"; generic families take no
    // entry.
    EXPECT_EQ(bench.document()->names.entries.length, 2u);
}

// URI splitting and resolution against python3's urllib.parse.
TEST(SvgUris, SplitAndResolveLikePythonsUrllib) {
    const std::string python = testsupport::findProgram("python3");
    if (python.empty()) GTEST_SKIP() << "python3 is not installed";
    const std::vector<std::string> splits = {
        "http://example.com:80/a/b?x=1&y=2#frag",
        "http://example.com",
        "file:///tmp/pictures/x.svg",
        "pictures/x.svg#part",
        "/absolute/path?q",
        "?only=query",
        "mailto:someone@example.com",
        "https://h/dir/file.svg#svgView(transform(scale(2)))",
    };
    const std::string base = "http://a/b/c/d;p?q";
    // The references the resolution covers; not covered, and listed here for that reason:
    // "#s" (kept as it is, urllib joins it to the base), "./g" and "g/./h" (dot segments are
    // not removed), "g/../h" (only leading ".." segments climb), "" (an empty reference),
    // "//other/p" (a reference with an authority is taken as it is, without the base's scheme).
    const std::vector<std::string> references = {"g",      "g/",         "/g",   "?y",    "g?y",
                                                 "g#s",    "g?y#s",      "../g", "../..", "../../g",
                                                 "../h/i", "http://x/y", "g;x",  ".."};
    std::string script =
        "import sys, urllib.parse as u\n"
        "n = int(sys.argv[1]); base = sys.argv[2]\n"
        "for s in sys.argv[3:3 + n]:\n"
        "    p = u.urlsplit(s)\n"
        "    rest = s[len(p.scheme) + 1:] if p.scheme else s\n"
        "    auth = '//' + p.netloc if rest.startswith('//') else ''\n"
        "    print('|'.join([p.scheme + ':' if p.scheme else '', auth, p.path, '?' + p.query if '?' in s "
        "else '',"
        " '#' + p.fragment if '#' in s else '']))\n"
        "for r in sys.argv[3 + n:]:\n"
        "    print(u.urljoin(base, r))\n";
    // The number of split addresses goes first, so the script knows where they end and the
    // references begin.
    std::vector<std::string> argv = {python, "-c", script, std::to_string(splits.size()), base};
    argv.insert(argv.end(), splits.begin(), splits.end());
    argv.insert(argv.end(), references.begin(), references.end());
    const testsupport::ToolResult result = testsupport::runTool(argv);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    // The output is read line by line in argument order, so both loops below must walk their lists
    // in that same order.
    std::istringstream lines(result.output);
    std::vector<std::uint64_t> block(1 << 12);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    for (const std::string& text : splits) {
        std::string expected;
        std::getline(lines, expected);
        SvgUri* uri = svgUriParse(text.c_str(), arena);
        ASSERT_NE(uri, nullptr) << text;
        std::string ours;
        // Parts are joined in enumerator order, which has to agree with the order the script
        // prints; absent parts come out as empty strings.
        for (int i = 0; i < kUriParts; ++i)
            ours += std::string(i ? "|" : "") + svgUriPart(uri, static_cast<SvgUriPart>(i));
        EXPECT_EQ(ours, expected) << text;
        char* composed = svgUriCompose(uri, arena);
        // Putting the parts back together must return the text exactly as it was given.
        EXPECT_STREQ(composed, text.c_str());
        svgArenaFree(arena, composed);
        svgArenaFree(arena, uri);
    }
    for (const std::string& reference : references) {
        std::string expected;
        std::getline(lines, expected);
        // The result is allocated from the arena, and the caller frees it.
        char* resolved = svgUriResolve(base.c_str(), reference.c_str(), arena);
        ASSERT_NE(resolved, nullptr) << reference;
        EXPECT_EQ(std::string(resolved), expected) << reference;
        svgArenaFree(arena, resolved);
    }
    EXPECT_TRUE(svgArenaCheck(arena));
}

TEST(SvgUris, EscapesBackslashesAndBases) {
    std::vector<std::uint64_t> block(1 << 12);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    struct Case {
        const char* text;
        const char* path;  // null: refused
    };
    // Valid escapes are decoded in the path, backslashes become slashes and surrounding blanks are
    // dropped. A percent sign without two hex digits after it stays as written. A decoded zero
    // would end the C string in the middle of the name, so that address is refused.
    const Case cases[] = {
        {"a%20b/c", "a b/c"},
        {"dir\\file.svg", "dir/file.svg"},
        {"100%/x", "100%/x"},  // a lone percent sign stays
        {"a%2", "a%2"},
        {"a%zzb", "a%zzb"},
        {"a%00b.svg", nullptr},  // an escaped zero names nothing usable
        {"  spaced.svg  ", "spaced.svg"},
    };
    for (const Case& c : cases) {
        SvgUri* uri = svgUriParse(c.text, arena);
        if (c.path == nullptr) {
            // A refused address returns null, so there is nothing to free before going on.
            EXPECT_EQ(uri, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(uri, nullptr) << c.text;
        EXPECT_STREQ(svgUriPart(uri, kUriPath), c.path) << c.text;
        svgArenaFree(arena, uri);
    }
    // A query keeps its escapes.
    SvgUri* query = svgUriParse("p?a=%41", arena);
    ASSERT_NE(query, nullptr);
    // The same escape in a path would be decoded; here %41 must not turn into A.
    EXPECT_STREQ(svgUriPart(query, kUriQuery), "?a=%41");
    svgArenaFree(arena, query);

    // The inner base "sub/" is itself relative and resolves against the outer one. Element i is
    // below both, j only below the outer one, and k below neither.
    RenderBench bench(svgDocument(R"svg(<g xml:base="http://h/dir/"><g xml:base="sub/">
        <image id="i" xlink:href="p.png" width="1" height="1"/></g>
        <image id="j" xlink:href="../q.png" width="1" height="1"/></g>
        <image id="k" xlink:href="r.png" width="1" height="1"/>)svg"));
    ASSERT_EQ(bench.loaded(), SVG_OK);
    for (auto [id, expected] : {std::pair{"i", "http://h/dir/sub/p.png"}, std::pair{"j", "http://h/q.png"},
                                std::pair{"k", "r.png"}}) {
        char* uri = svgHrefUri(bench.byId(id), arena);
        ASSERT_NE(uri, nullptr) << id;
        EXPECT_STREQ(uri, expected) << id;
        svgArenaFree(arena, uri);
    }
    // The current base follows xml:base down the walk.
    EXPECT_STREQ(bench.styleOf("i").baseUri, "http://h/dir/sub/");
    EXPECT_TRUE(svgArenaCheck(arena));
}

}  // namespace
}  // namespace kel::svg
