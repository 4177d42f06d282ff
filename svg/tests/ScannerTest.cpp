/*
 * Feeds documents to the XML scanner, whole and cut into chunks, and compares the final status or
 * a text trace of the events; how the input is cut must not change either. Most tests go through
 * statusOf() and events(), which hand the work to SvgScanTrace::scan(). Tests that need the error
 * text, the arena or the probe count drive a scanner by hand: create it in an arena, load a
 * profile, run it on each piece of input, ask for the end status, destroy it. Other encodings and
 * compressed forms are produced by command line tools through run().
 */
#include "SvgScanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SvgArena.h"
#include "SvgScanStatus.h"
#include "SvgScanTrace.h"

namespace kel::svg {
namespace {

namespace fs = std::filesystem;

// `chunks` sets how the input is cut: {1} feeds it byte by byte.
std::uint32_t statusOf(const std::string& document, std::vector<std::size_t> chunks = {0}) {
    std::uint32_t status = 0;
    SvgScanTrace::scan(document, TraceForm::Events, chunks, &status);
    return status;
}

// The trace ends with the status, so comparing two of them covers the outcome as well as the
// events. The message is taken out because it quotes the input of the last run and would differ
// with the chunking.
std::string events(const std::string& document, std::vector<std::size_t> chunks = {0}) {
    return SvgScanTrace::withoutMessage(SvgScanTrace::scan(document, TraceForm::Events, chunks));
}

// Builds strings with zero bytes inside, which a plain literal would lose at the first zero when
// turned into a std::string.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

TEST(Scanner, StatusCases) {
    // Longer than the 255 bytes a name may have; the case with exactly 255 must pass.
    const std::string big(300, 'n');
    struct Case {
        const char* what;
        std::string document;
        std::uint32_t status;
    } cases[] = {
        {"UTF-16 LE without a mark",
         bytes({0x3C, 0,   0x3F, 0,   'x', 0,   'm', 0,   'l', 0,   ' ', 0,   'v', 0,   'e', 0,   'r',
                0,    's', 0,    'i', 0,   'o', 0,   'n', 0,   '=', 0,   '"', 0,   '1', 0,   '.', 0,
                '0',  0,   '"',  0,   '?', 0,   '>', 0,   '<', 0,   'a', 0,   '/', 0,   '>', 0}),
         SVG_SCAN_OK},
        {"EF BB 00", bytes({0xEF, 0xBB, 0x00}) + "<a/>", SVG_SCAN_BAD_ENCODING},
        {"XML declaration after a space", " <?xml version=\"1.0\"?><a/>", SVG_SCAN_BAD_XMLPI},
        {"XML declaration in capitals", "<?XML version=\"1.0\"?><a/>", SVG_SCAN_BAD_XMLPI},
        {"second XML declaration", "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", SVG_SCAN_BAD_XMLPI},
        {"XML declaration inside the root", "<a><?xml version=\"1.0\"?></a>", SVG_SCAN_BAD_XMLPI},
        {"XML declaration after a mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", SVG_SCAN_OK},
        {"SJIS in UTF-16",
         bytes({0xFF, 0xFE}) +
             [] {
                 std::string s;
                 // A zero after each ASCII character makes it UTF-16 LE, so `<` becomes 3C 00. The
                 // braces matter: std::string(c, 0) would mean a count and a fill character. The
                 // bytes are then two-byte units while the declaration names SJIS, which is the
                 // mismatch wanted.
                 for (char c : std::string("<?xml version=\"1.0\" encoding=\"SJIS\"?><a/>"))
                     s += std::string{c, 0};
                 return s;
             }(),
         SVG_SCAN_ENCODING_MISMATCH},
        {"utf is no encoding", "<?xml version=\"1.0\" encoding=\"utf\"?><a/>", SVG_SCAN_ENCODING_MISMATCH},
        {"s is no encoding", "<?xml version=\"1.0\" encoding=\"s\"?><a/>", SVG_SCAN_ENCODING_MISMATCH},
        {"iso is no encoding", "<?xml version=\"1.0\" encoding=\"iso\"?><a/>", SVG_SCAN_ENCODING_MISMATCH},
        {"UTF-16 declared in UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
         SVG_SCAN_ENCODING_MISMATCH},
        {"aliases", "<?xml version=\"1.0\" encoding=\"Windows-31J\"?><a/>", SVG_SCAN_OK},
        {"latin1", "<?xml version=\"1.0\" encoding=\"LATIN1\"?><a>\xE9</a>", SVG_SCAN_OK},
        {"U+D7FF", "<a>\xED\x9F\xBF</a>", SVG_SCAN_OK},
        {"U+FFFE", "<a>\xEF\xBF\xBE</a>", SVG_SCAN_BAD_CHARACTER},
        {"U+FFFE by reference", "<a>&#xFFFE;</a>", SVG_SCAN_BAD_CHARACTER},
        {"encoded surrogate", "<a>\xED\xA0\x80</a>", SVG_SCAN_BAD_CHARACTER},
        {"overlong UTF-8", "<a>\xC0\xBC</a>", SVG_SCAN_BAD_ENCODING},
        {"emoji in UTF-8", "<a>\xF0\x9F\x98\x80</a>", SVG_SCAN_OK},
        {"lone high surrogate in UTF-16", bytes({0xFF, 0xFE, '<', 0, 'a', 0, '>', 0, 0x3D, 0xD8, 'x', 0}),
         SVG_SCAN_BAD_CHARACTER},
        {"lone low surrogate in UTF-16", bytes({0xFF, 0xFE, '<', 0, 'a', 0, '>', 0, 0x00, 0xDE}),
         SVG_SCAN_BAD_CHARACTER},
        {"entity referring to itself", "<!DOCTYPE svg [<!ENTITY e \"x&e;\">]><svg>&e;</svg>",
         SVG_SCAN_ENTITY_LOOP},
        {"entity cycle", "<!DOCTYPE svg [<!ENTITY a \"&b;\"><!ENTITY b \"&a;\">]><svg a='&a;'/>",
         SVG_SCAN_ENTITY_LOOP},
        {"entity opening a construct", "<!DOCTYPE svg [<!ENTITY e \"<g>\">]><svg>&e;</g></svg>",
         SVG_SCAN_ENTITY_NOT_WF},
        {"entity closing its parent", "<!DOCTYPE svg [<!ENTITY e \"</svg><svg>\">]><svg>&e;</svg>",
         SVG_SCAN_ENTITY_NOT_WF},
        {"undefined entity", "<svg>&nope;</svg>", SVG_SCAN_UNDEFINED_ENTITY},
        {"DOCTYPE of another root", "<!DOCTYPE html><html/>", SVG_SCAN_PARSE_FAIL},
        {"second root", "<a/><b/>", SVG_SCAN_MULTIPLE_ROOT},
        {"end tag of another name", "<a></b>", SVG_SCAN_INVALID_ELEMENT},
        {"element still open", "<a><b></b>", SVG_SCAN_CONSTRUCT_OPEN},
        {"comment still open", "<a/><!-- ", SVG_SCAN_CONSTRUCT_OPEN},
        {"no root", "<?pi?>  ", SVG_SCAN_NO_ROOT},
        {"empty document", "", SVG_SCAN_NO_ROOT},
        {"name above ASCII", "<a\xC3\xA9/>", SVG_SCAN_BAD_XML},
        {"values take any character", "<a b='\xC3\xA9'>\xE6\x97\xA5</a>", SVG_SCAN_OK},
        {"name of 255 bytes", "<" + std::string(255, 'n') + "/>", SVG_SCAN_OK},
        {"name over 255 bytes", "<" + big + "/>", SVG_SCAN_PARSE_FAIL},
        {"attribute name over 255 bytes", "<a " + big + "='1'/>", SVG_SCAN_PARSE_FAIL},
        {"repeated attribute", "<a b='1' b='2'/>", SVG_SCAN_BAD_XML},
        {"less-than in a value", "<a b='<'/>", SVG_SCAN_BAD_XML},
        {"]]> in text", "<a>]]></a>", SVG_SCAN_BAD_XML},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusOf(c.document), c.status) << c.what;
        // One byte at a time puts a chunk border inside each multi-byte character, reference and
        // tag, so the scanner has to carry its state across runs.
        EXPECT_EQ(statusOf(c.document, {1}), c.status) << c.what << ", byte by byte";
    }
}

// In the first trace the final LF CR gives two line feeds, because only CR LF in that order is a
// pair. In the second the tab and the CR LF each become one space, while &#9; stays a tab. In the
// third the number after a name is the element code: zof:br keeps its full name but gets the code
// 39 of br, and foo gets 1.
TEST(Scanner, LineEndsAndReferences) {
    // CR LF and a lone CR become LF; a CR by reference stays.
    EXPECT_EQ(events("<a>1\r\n2\r3&#13;4\n\r</a>"),
              "start a 2\ncharacters 1 \\000A 2 \\000A 3 \\000D 4 \\000A \\000A\nend a\nstatus 0 ");
    // White space in a value becomes a space unless it came by reference.
    EXPECT_EQ(events("<a b='1\t2\r\n3&#9;'/>"), "start a 2\nattribute b='1 2 3\t'\nend a\nstatus 0 ");
    // Predefined entities, element codes and a prefixed name looked up by its local part.
    EXPECT_EQ(
        events("<svg><rect/><zof:br/><x:rect/><foo/>&lt;&amp;&gt;&apos;&quot;</svg>"),
        "start svg 53\nstart rect 31\nend rect\nstart zof:br 39\nend zof:br\nstart x:rect 31\nend x:rect\n"
        "start foo 1\nend foo\ncharacters <&>'\"\nend svg\nstatus 0 ");
}

// Drives one scanner by hand through a failure, further input after it, and a second load that
// makes it usable again.
TEST(Scanner, FailureMessageIsTheStatusTextAndThePrecedingInput) {
    SvgScanTrace trace(TraceForm::Events);
    // 8192 words of 8 bytes, a block of 64 KB; the 64-bit element type also gives it 8-byte
    // alignment.
    std::vector<std::uint64_t> block(1 << 13);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    SvgScanner* scanner = svgScannerCreate(arena);
    ASSERT_EQ(svgScannerLoad(scanner, trace.profile()), 0u);
    const std::string first = "<svg>" + std::string(100, 'x');
    const std::string second = "<a></b>";
    EXPECT_EQ(svgScannerRun(scanner, reinterpret_cast<const std::uint8_t*>(first.data()), first.size()), 0u);
    // The quoted input stops before the `>`, and the 100 x of the first run do not appear in it.
    EXPECT_EQ(svgScannerRun(scanner, reinterpret_cast<const std::uint8_t*>(second.data()), second.size()),
              SVG_SCAN_INVALID_ELEMENT);
    EXPECT_STREQ(trace.profile()->error, "INVALID_ELEMENT: <a></b");  // only this run's bytes
    // The status sticks.
    EXPECT_EQ(svgScannerRun(scanner, reinterpret_cast<const std::uint8_t*>("</a>"), 4),
              SVG_SCAN_INVALID_ELEMENT);
    EXPECT_EQ(svgScannerEndStatus(scanner), SVG_SCAN_INVALID_ELEMENT);
    // A long run: 63 characters in all.
    ASSERT_EQ(svgScannerLoad(scanner, trace.profile()), 0u);
    // Loading again clears the status that stuck. Of this longer run the message keeps the tail:
    // 17 characters of `INVALID_ELEMENT: `, 43 y and the 3 of `</g` make 63.
    const std::string long_ = "<svg>" + std::string(200, 'y') + "</g>";
    EXPECT_EQ(svgScannerRun(scanner, reinterpret_cast<const std::uint8_t*>(long_.data()), long_.size()),
              SVG_SCAN_INVALID_ELEMENT);
    EXPECT_EQ(std::string(trace.profile()->error), "INVALID_ELEMENT: " + std::string(43, 'y') + "</g");
    svgScannerDestroy(scanner);
    // The arena must still be consistent after a scanner that failed twice has been destroyed.
    EXPECT_TRUE(svgArenaCheck(arena));
    EXPECT_EQ(svgScannerLoad(nullptr, trace.profile()), SVG_SCAN_INVALID_ARGS);
}

// --- encodings: the same text through iconv ---

std::string run(const std::string& command, const std::string& input) {
    // The process id keeps test processes running side by side apart. Within one process the names
    // repeat, so two calls must not overlap.
    const fs::path in = fs::temp_directory_path() / ("svgscan-in-" + std::to_string(::getpid()));
    const fs::path out = fs::temp_directory_path() / ("svgscan-out-" + std::to_string(::getpid()));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(in, std::ios::binary) << input;
    const int status = std::system((command + " < '" + in.string() + "' > '" + out.string() + "'").c_str());
    EXPECT_EQ(status, 0) << command;
    std::ifstream result(out, std::ios::binary);
    std::ostringstream text;
    text << result.rdbuf();
    fs::remove(in);
    fs::remove(out);
    return text.str();
}

// Gives an empty string if the file is missing or holds no such text; the caller asserts on that
// and says what to run.
std::string japaneseText() {
    std::ifstream in(
        fs::path(KEL_SOURCE_DIR) / "build/cache/xml-conformance/package/xmlconf/japanese/weekly-utf-8.xml",
        std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    // The character data of the first element with text above ASCII.
    for (std::size_t at = text.find('>'); at != std::string::npos; at = text.find('>', at + 1)) {
        const std::size_t end = text.find('<', at);
        if (end == std::string::npos) break;
        const std::string run = text.substr(at + 1, end - at - 1);
        // More than 6 bytes means at least three characters of three bytes each. The cast is
        // needed because char may be signed, and a byte above 0x7F would then compare as negative.
        if (run.size() > 6 && static_cast<unsigned char>(run[0]) >= 0x80) return run;
    }
    return {};
}

// Takes the events of the UTF-8 document as the reference and requires the same trace from each
// other form of the text. The declarations differ between the forms, which does not disturb the
// comparison because the trace does not show them.
TEST(Scanner, EveryEncodingGivesTheSameCharacterData) {
    const std::string japanese = japaneseText();
    ASSERT_FALSE(japanese.empty()) << "run scripts/setup (scripts/fetch-svg-testdata)";
    struct Fixture {
        const char* what;
        std::string text;
        // Chooses the 8-bit form below. ISO-8859-1 has no Greek or Japanese; Shift_JIS has both,
        // but not the accented Latin letters.
        bool latin;
    } fixtures[] = {
        {"Latin",
         "Fa\xC3\xA7"
         "ade, na\xC3\xAFve caf\xC3\xA9 \xC2\xAB\xC3\xBC\xC2\xBB",
         true},
        {"Greek",
         "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xB5\xCF\x81\xCE\xB1 "
         "\xCE\xBA\xCE\xBF\xCF\x83\xCE\xBC\xCE\xB5 \xCE\x91\xCE\x92\xCE\x93\xCE\x94",
         false},
        {"Japanese", japanese, false},
    };
    // Puts the text into character data and into an attribute value, so both paths through the
    // decoder are covered.
    auto document = [](const std::string& declaration, const std::string& text) {
        return declaration + "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<text x=\"1\" y=\"2\">" + text +
               "</text>\n<desc a=\"" + text + "\"/></svg>\n";
    };
    for (const Fixture& f : fixtures) {
        const std::string utf8 = document("<?xml version=\"1.0\" encoding=\"utf-8\"?>", f.text);
        const std::string expected = events(utf8);
        // Without this, forms that all fail alike would count as equal.
        ASSERT_NE(expected.find("status 0"), std::string::npos) << f.what << expected;
        const std::string plain16 = document("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", f.text);
        const std::string noDeclaration = document("", f.text);
        // iconv writes no byte order mark when the byte order is named, so the marks are put in
        // front by hand. The form with neither mark nor declaration leaves the scanner nothing but
        // the pattern of zero bytes to go by.
        std::vector<std::pair<std::string, std::string>> forms = {
            {"UTF-16LE", run("iconv -f UTF-8 -t UTF-16LE", plain16)},
            {"UTF-16BE", run("iconv -f UTF-8 -t UTF-16BE", plain16)},
            {"UTF-16LE with mark", "\xFF\xFE" + run("iconv -f UTF-8 -t UTF-16LE", plain16)},
            {"UTF-16BE with mark", "\xFE\xFF" + run("iconv -f UTF-8 -t UTF-16BE", plain16)},
            {"UTF-16LE, no declaration", run("iconv -f UTF-8 -t UTF-16LE", noDeclaration)},
            {"UTF-8 with mark", "\xEF\xBB\xBF" + utf8},
        };
        if (f.latin) {
            forms.push_back(
                {"ISO-8859-1", run("iconv -f UTF-8 -t ISO-8859-1",
                                   document("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", f.text))});
        } else {
            forms.push_back(
                {"Shift_JIS", run("iconv -f UTF-8 -t SHIFT_JIS",
                                  document("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", f.text))});
        }
        for (const auto& [form, bytes] : forms) {
            EXPECT_EQ(events(bytes), expected) << f.what << " in " << form;
            EXPECT_EQ(events(bytes, {1}), expected) << f.what << " in " << form << ", byte by byte";
            // Odd sizes cut two-byte units in half.
            EXPECT_EQ(events(bytes, {3, 5, 7}), expected) << f.what << " in " << form << ", odd chunks";
        }
    }
    // The other names of Shift_JIS.
    const std::string greek = fixtures[1].text;
    for (const char* name : {"sjis", "SJIS", "cp932", "Windows-31J"}) {
        EXPECT_EQ(
            events(run("iconv -f UTF-8 -t SHIFT_JIS",
                       document(std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?>", greek))),
            events(document("", greek)))
            << name;
    }
}

// U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, added to D800 give D83D, and its lower
// ten, 0x200, added to DC00 give DE00. UTF-8, a character reference and both UTF-16 orders must
// end in this same pair, also when a chunk border falls inside the character.
TEST(Scanner, CharactersOutsideTheBasicPlaneArriveAsPairs) {
    const std::string utf8 = "<a>\xF0\x9F\x98\x80</a>";
    const std::string expected = "start a 2\ncharacters \\D83D \\DE00\nend a\nstatus 0 ";
    EXPECT_EQ(events(utf8), expected);
    EXPECT_EQ(events(utf8, {1}), expected);
    EXPECT_EQ(events("<a>&#x1F600;</a>"), expected);
    EXPECT_EQ(events(run("iconv -f UTF-8 -t UTF-16LE", utf8), {1}), expected);
    EXPECT_EQ(events(run("iconv -f UTF-8 -t UTF-16BE", utf8), {3}), expected);
}

// --- hostile documents end promptly with bounded memory ---

struct Timer {
    // Time counts from construction, so where a Timer is declared decides what it measures. The
    // steady clock is not moved by changes to the system time.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Covers two separate limits, the amount of expanded text and the depth of nesting. Both answer
// SVG_SCAN_ENTITY_LOOP, although none of these entities refers back to itself.
TEST(Scanner, EntityExpansionIsBounded) {
    // Ten levels of ten references each: 10^10 characters if expanded.
    std::string dtd = "<!DOCTYPE svg [<!ENTITY e0 \"xxxxxxxxxx\">";
    // Level n refers ten times to level n - 1, so e1 stands for 100 characters, e3 for 10000 and
    // e9 for 10^10.
    for (int level = 1; level < 10; ++level) {
        dtd += "<!ENTITY e" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i) dtd += "&e" + std::to_string(level - 1) + ";";
        dtd += "\">";
    }
    dtd += "]>";
    // References in text and in an attribute value must both be bounded.
    for (const std::string& use : {std::string("<svg>&e9;</svg>"), std::string("<svg a='&e9;'/>")}) {
        const Timer timer;
        EXPECT_EQ(statusOf(dtd + use), SVG_SCAN_ENTITY_LOOP) << use;
        EXPECT_LT(timer.seconds(), 5.0);
    }
    // A few levels within the budget expand in full.
    EXPECT_EQ(statusOf(dtd + "<svg>&e3;</svg>"), SVG_SCAN_OK);
    // Nesting deeper than the cap.
    std::string deep = "<!DOCTYPE svg [<!ENTITY d0 \"x\">";
    // Each entity holds a single reference, so d39 expands to one x and the amount of text cannot
    // be what refuses it. d39 is 40 entities deep and must fail; d10 is 11 deep and must pass.
    for (int level = 1; level < 40; ++level) {
        deep += "<!ENTITY d" + std::to_string(level) + " \"&d" + std::to_string(level - 1) + ";\">";
    }
    EXPECT_EQ(statusOf(deep + "]><svg>&d39;</svg>"), SVG_SCAN_ENTITY_LOOP);
    EXPECT_EQ(statusOf(deep + "]><svg>&d10;</svg>"), SVG_SCAN_OK);
}

TEST(Scanner, DeepNestingAndHugeNamesFailEarly) {
    std::string nested;
    for (int i = 0; i < 1000000; ++i) nested += "<g>";
    Timer timer;
    // PARSE_FAIL shows that the depth limit struck: input that merely ends with elements open
    // gives SVG_SCAN_CONSTRUCT_OPEN. The timer starts after the 3 MB string is built and runs to
    // the end of the test.
    EXPECT_EQ(statusOf(nested, {65536}), SVG_SCAN_PARSE_FAIL);
    std::string fine;
    for (int i = 0; i < 1024; ++i) fine += "<g>";
    for (int i = 0; i < 1024; ++i) fine += "</g>";
    EXPECT_EQ(statusOf(fine), SVG_SCAN_OK);
    // Pins the limit from both sides: 1024 nested elements pass, and one more around them fails.
    EXPECT_EQ(statusOf("<g>" + fine + "</g>"), SVG_SCAN_PARSE_FAIL);

    // A 100 MB name, fed in 1 MB chunks: refused within the first.
    std::vector<std::uint64_t> block(1 << 13);
    SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
    SvgScanner* scanner = svgScannerCreate(arena);
    SvgScanTrace trace(TraceForm::Events);
    ASSERT_EQ(svgScannerLoad(scanner, trace.profile()), 0u);
    const std::string chunk(1 << 20, 'n');
    // The `<` goes in alone, so each chunk after it is pure name. The 255-byte limit must strike
    // inside the first one, which is why `chunks` has to be 1.
    EXPECT_EQ(svgScannerRun(scanner, reinterpret_cast<const std::uint8_t*>("<"), 1), 0u);
    std::uint32_t status = 0;
    int chunks = 0;
    while (status == 0 && chunks < 100) {
        status = svgScannerRun(scanner, reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
        ++chunks;
    }
    EXPECT_EQ(status, SVG_SCAN_PARSE_FAIL);
    EXPECT_EQ(chunks, 1);
    svgScannerDestroy(scanner);
    EXPECT_TRUE(svgArenaCheck(arena));
    EXPECT_LT(timer.seconds(), 20.0);
}

TEST(Scanner, ManyAttributesOnOneTagCostLinearWork) {
    // Names compared for a tag of n attributes: O(n), where comparing each with all before it
    // would be n^2 / 2.
    struct Case {
        const char* what;
        // Does not include the repeated attribute, which is added after these.
        std::uint32_t count;
        // Signed and wide, so it can hold -1 beside an index of the 32-bit count.
        std::int64_t repeatOf;  // the last attribute repeats this one; -1 none
        std::uint32_t status;
    };
    const Case cases[] = {
        {"a few", 10, -1, SVG_SCAN_OK},
        {"a few, one repeated", 10, 3, SVG_SCAN_BAD_XML},
        {"many", 20000, -1, SVG_SCAN_OK},
        {"many, the first repeated last", 20000, 0, SVG_SCAN_BAD_XML},
        {"many, one in the middle repeated last", 20000, 12345, SVG_SCAN_BAD_XML},
    };
    for (const Case& c : cases) {
        std::string tag = "<svg";
        // Names run from a0 upwards and are all different, so a repeat comes from the line below
        // alone.
        for (std::uint32_t i = 0; i < c.count; ++i) tag += " a" + std::to_string(i) + "='1'";
        if (c.repeatOf >= 0) tag += " a" + std::to_string(c.repeatOf) + "='2'";
        tag += "/>";
        std::vector<std::uint64_t> block(1 << 13);
        SvgArena* arena = svgArenaInit(block.data(), static_cast<std::uint32_t>(block.size() * 8));
        // The 20000 attributes make a tag of about 209 KB, more than the 64 KB block, so the arena
        // gets malloc and free to grow with.
        svgArenaSetHooks(
            arena, nullptr, 1 << 16, [](void*, std::size_t bytes) { return std::malloc(bytes); },
            [](void*, void* p) { std::free(p); });
        SvgScanner* scanner = svgScannerCreate(arena);
        SvgScanTrace trace(TraceForm::Events);
        ASSERT_EQ(svgScannerLoad(scanner, trace.profile()), 0u);
        std::uint32_t status =
            svgScannerRun(scanner, reinterpret_cast<const std::uint8_t*>(tag.data()), tag.size());
        // The end status is asked for when the run itself succeeded; otherwise the failure of the
        // run is the one compared.
        if (status == SVG_SCAN_OK) status = svgScannerEndStatus(scanner);
        EXPECT_EQ(status, c.status) << c.what;
        // For 20000 attributes the bound is 80064 probes, where comparing in pairs would take
        // about 200 million. The 64 leaves room for tags with few attributes: 10 of them may take
        // 104.
        EXPECT_LE(svgScannerNameProbes(scanner), std::uint64_t{c.count} * 4 + 64) << c.what;
        svgScannerDestroy(scanner);
        EXPECT_TRUE(svgArenaCheck(arena));
        // Comes last, since the scanner lives in the arena and the check reads it. This arena may
        // hold malloc memory, which the vector does not free.
        svgArenaRelease(arena);
    }
}

// --- compressed documents made by the usual tools ---

TEST(Scanner, CompressedDocumentsGiveThePlainEvents) {
    std::string plain = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
    for (int i = 0; i < 300; ++i)
        plain += "<rect x=\"" + std::to_string(i) + "\" width=\"4\" height=\"4\"/>\n";
    plain += "</svg>\n";
    const std::string expected = events(plain);
    // Ends inside an open double quote; each command built on it adds its own code and the closing
    // quote.
    const std::string python =
        "python3 -c \"import sys,gzip,zlib;d=sys.stdin.buffer.read();w=sys.stdout.buffer.write;";
    // Each command packs standard input to standard output. The forms differ mainly in the header:
    // gzip with and without a stored file name, zlib at level 6, and a gzip header written by hand
    // with its optional fields.
    struct Form {
        const char* what;
        std::string command;
    } forms[] = {
        {"gzip -9", "gzip -9 -c"},
        {"gzip -9 of a file, with its name",
         "sh -c 'f=$(mktemp --suffix .svg); cat > $f; gzip -9 -c $f; rm -f $f'"},
        {"pigz", "pigz -c"},
        {"python3 gzip", python + "w(gzip.compress(d))\""},
        {"python3 zlib", python + "w(zlib.compress(d,6))\""},
        // FEXTRA, FNAME, FCOMMENT and FHCRC around python3's raw deflate.
        {"python3 every header field",
         python +
             "import "
             "struct;h=bytes([0x1f,0x8b,8,0x1e,0,0,0,0,0,3])+struct.pack('<H',6)+b'ab\\0cde'+b'name.svg\\0'+"
             "b'a comment\\0';h+=struct.pack('<H',zlib.crc32(h)&0xffff);c=zlib.compressobj(9,8,-15);"
             "w(h+c.compress(d)+c.flush()+struct.pack('<II',zlib.crc32(d),len(d)))\""},
    };
    // A fixed seed makes the chunk sizes the same in each test run. It carries on from one form to
    // the next, so the forms get different sizes.
    std::uint32_t seed = 5;
    for (const Form& form : forms) {
        const std::string packed = run(form.command, plain);
        // Stops here if the tool gave nothing. More than 2 bytes also keeps the index size / 2 + 1
        // used below inside the string.
        ASSERT_GT(packed.size(), 2u) << form.what;
        // Small sizes put chunk borders throughout the header, the packed data and the trailer.
        // ASSERT stops at the first size that fails instead of reporting up to 64.
        for (std::size_t chunk = 1; chunk <= 64; ++chunk) {
            ASSERT_EQ(events(packed, {chunk}), expected) << form.what << ", chunks of " << chunk;
        }
        std::vector<std::size_t> sizes;
        // Sizes from 1 to 900: the seed 5 becomes 1222621274, whose remainder by 900 is 74, so the
        // first chunk has 75 bytes.
        for (int i = 0; i < 30; ++i) sizes.push_back(1 + (seed = seed * 1103515245u + 12345u) % 900);
        EXPECT_EQ(events(packed, sizes), expected) << form.what;
        std::string truncated = packed.substr(0, packed.size() / 2);
        // Half a stream has lost its end and must not pass as a complete document. Which status
        // results is left open, here and for the corrupt copy.
        EXPECT_NE(statusOf(truncated), 0u) << form.what << " truncated";
        std::string corrupt = packed;
        // XOR with a nonzero value is certain to change the byte, whatever it was.
        corrupt[corrupt.size() / 2] ^= 0x55;
        corrupt[corrupt.size() / 2 + 1] ^= 0x55;
        EXPECT_NE(statusOf(corrupt), 0u) << form.what << " corrupt";
    }
    // 78 DA (and pigz's 78 5E) is not a header: the document is refused as plain bytes.
    EXPECT_EQ(statusOf(run("pigz -z -c", plain)), SVG_SCAN_BAD_XML);
    const std::string best = run(python + "w(zlib.compress(d,9))\"", plain);
    // Makes sure that level 9 really gave the header this case is about, so the refusal below is
    // not for some other reason.
    ASSERT_EQ(static_cast<unsigned char>(best[1]), 0xDA);
    EXPECT_EQ(statusOf(best), SVG_SCAN_BAD_XML);
}

}  // namespace
}  // namespace kel::svg
