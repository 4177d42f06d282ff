// Bidirectional reordering and Arabic shaping: the engine's visual order and presentation forms
// against fribidi's command-line tool on generated strings, against the conformance lines of
// BidiCharacterTest.txt that use only the characters the engine's text meets, and the cases
// where the answer is known by hand.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SvgArabic.h"
#include "SvgArena.h"
#include "SvgBidi.h"

namespace svg_bidi_test {

using namespace kel::svg;

namespace {

// Checks bidirectional reordering and Arabic shaping against outside references and hand-written
// answers. Generated texts go through the fribidi command in one batch, and its output lines are
// matched to the texts by position; the conformance lines and the hand-written cases are compared
// directly. Reordering results pass through one helper that drops the explicit codes, so only the
// visible characters are compared. Shaping follows a fixed path: resolve levels, shape in logical
// order, then reverse by levels. The arena that the engine works in starts on a block owned by the
// wrapper, grows through malloc, and must be released before that block goes away.
class Arena {
public:
    // The block is filled by its member initialiser before this body runs, so its address is ready
    // here. It holds 4096 words of 8 bytes, 32768 bytes in all; keeping it as 64-bit words gives
    // the arena an aligned start.
    Arena() {
        m_arena = svgArenaInit(m_block.data(), static_cast<std::uint32_t>(m_block.size() * 8));
        svgArenaSetHooks(m_arena, nullptr, 1 << 20, grow, release);
    }
    // The body of a destructor runs before the members are destroyed, so the arena is released
    // while the block under it still exists.
    ~Arena() { svgArenaRelease(m_arena); }
    SvgArena* get() { return m_arena; }

private:
    static void* grow(void*, std::size_t bytes) { return std::malloc(bytes); }
    static void release(void*, void* p) { std::free(p); }
    std::vector<std::uint64_t> m_block = std::vector<std::uint64_t>(1 << 12);
    SvgArena* m_arena;
};

using Text = std::u16string;

// The range runs from U+202A to U+202E: the two embeddings, the pop code U+202C and the two
// overrides.
bool isExplicitCode(char16_t c) {
    return c >= 0x202A && c <= 0x202E;
}

// Logical indices in visual order, the explicit codes left out.
std::vector<std::uint32_t> visualOrder(Arena& arena, const Text& text, std::uint8_t paragraph = 0) {
    std::vector<std::uint32_t> indices(text.size());
    EXPECT_TRUE(svgBidiReorder(arena.get(), text.data(), static_cast<std::uint32_t>(text.size()), paragraph,
                               nullptr, indices.data()));
    // The algorithm treats explicit codes as removed, so where they land in the visual order
    // carries no meaning. Filtering them here lets results be compared with references that place
    // or omit them differently. The indices kept still count the codes: in a, U+202B, b the letter
    // b stays index 2.
    std::vector<std::uint32_t> out;
    for (std::uint32_t i : indices)
        if (!isExplicitCode(text[i])) out.push_back(i);
    return out;
}

// Each UTF-16 unit is encoded by itself, so the text must hold no surrogate pairs. U+05D0 takes
// the two-byte branch and becomes D7 90; U+202B takes the three-byte branch and becomes E2 80 AB.
std::string utf8(const Text& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The inverse of utf8() for sequences of one to three bytes. It does not validate: the input must
// hold whole sequences, because the following bytes are read without a length check. D7 90 gives
// (0x17 << 6) | 0x10, which is U+05D0.
Text fromUtf8(const std::string& bytes) {
    Text out;
    for (std::size_t i = 0; i < bytes.size();) {
        // Where char is signed, a lead byte such as 0xD7 would be negative and pass the test for
        // ASCII below; the conversion to unsigned prevents that.
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            i += 1;
        } else if (b < 0xE0) {
            out += static_cast<char16_t>(((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
            i += 2;
        } else {
            out += static_cast<char16_t>(((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) |
                                         (bytes[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

// Runs fribidi over one input line per text and answers its output lines.
std::vector<std::string> fribidi(const std::vector<Text>& texts, const std::string& options) {
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's input.
    const std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("svg-bidi-" + std::to_string(::getpid()) + ".txt");
    {
        // The inner scope closes the stream, and so flushes it, before the command opens the file.
        std::ofstream out(input, std::ios::binary);
        for (const Text& t : texts) out << utf8(t) << '\n';
    }
    // Padding and line breaking are switched off so that one input line gives exactly one output
    // line. The callers rely on this when they pair line t with text t.
    const std::string command = "fribidi --nopad --nobreak " + options + " " + input.string();
    std::vector<std::string> lines;
    // popen starts a shell, so it succeeds even when fribidi is not installed. The output is then
    // empty, and the callers notice by comparing the number of lines with the number of texts.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    std::string all;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, got);
    ::pclose(pipe);
    std::filesystem::remove(input);
    std::istringstream stream(all);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Latin, Hebrew and Arabic letters, European and Arabic-Indic digits, inner spaces and
// embeddings and overrides nested at most 10 deep; the text ends in a letter or digit.
Text randomText(std::mt19937& random, bool embeddings) {
    // The raw generator with a remainder is used instead of a standard distribution: the sequence
    // of mt19937 is fixed by the standard, while the results of distributions vary between
    // libraries. A seed therefore gives the same texts everywhere.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    Text text;
    int depth = 0;
    const int length = 1 + pick(40);
    for (int i = 0; i < length; ++i) {
        // Kinds 7 and 8 produce the explicit codes, so drawing from seven kinds leaves them out.
        const int kind = pick(embeddings ? 9 : 7);
        char16_t c = 0;
        switch (kind) {
            case 0:
                c = static_cast<char16_t>('a' + pick(26));
                break;
            case 1:
                c = static_cast<char16_t>(0x05D0 + pick(27));
                break;
            case 2: {
                const int k = pick(36);
                // The 36 values cover U+0621 to U+063A (k from 0 to 25) and U+0641 to U+064A (k
                // from 26 to 35), stepping over the code points between; k = 26 gives U+0641.
                c = static_cast<char16_t>(k < 26 ? 0x0621 + k : 0x0641 + (k - 26));
                break;
            }
            case 3:
                c = static_cast<char16_t>('0' + pick(10));
                break;
            case 4:
                c = static_cast<char16_t>(0x0660 + pick(10));
                break;
            case 5:
            case 6:
                // A space at the start or straight after another is not added: c stays 0 and this
                // turn appends nothing, so a text can be shorter than the drawn length.
                if (!text.empty() && text.back() != ' ') c = ' ';
                break;
            case 7:
                if (depth < 10) {
                    // The offsets are 0 or 1 for the embeddings and 3 or 4 for the overrides;
                    // offset 2 is the pop code, which the next kind produces.
                    c = static_cast<char16_t>(0x202A + (pick(4) < 2 ? pick(2) : 3 + pick(2)));
                    ++depth;
                }
                break;
            default:
                // With something open the pop code is always written. With nothing open it is
                // written one time in three, which sows in unmatched pop codes. Embeddings may
                // also remain open at the end of the text.
                if (pick(3) == 0 || depth > 0) {
                    c = 0x202C;
                    if (depth > 0) --depth;
                }
                break;
        }
        if (c != 0) text += c;
    }
    // No trailing white space (the line-end rule of the algorithm is not the engine's).
    while (!text.empty() && (text.back() == ' ' || isExplicitCode(text.back()))) text.pop_back();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') continue;
        bool trailing = true;
        for (std::size_t j = i + 1; j < text.size() && trailing; ++j)
            trailing = text[j] == ' ' || isExplicitCode(text[j]);
        if (trailing) text.resize(i);
    }
    // Trimming can remove everything, for example when only codes were drawn; the letter keeps
    // each text at least one character long.
    if (text.empty()) text.push_back(u'a');
    return text;
}

// Reading stops at the first token that is not a number, and an empty line gives an empty list.
std::vector<std::uint32_t> parseIndices(const std::string& line) {
    std::vector<std::uint32_t> out;
    std::istringstream stream(line);
    for (std::uint32_t v; stream >> v;) out.push_back(v);
    return out;
}

}  // namespace

TEST(SvgBidi, VisualOrderMatchesFribidiOnGeneratedText) {
    Arena arena;
    std::mt19937 random(68);
    std::vector<Text> texts;
    // Every third text, starting with the first, has no explicit codes: 1000 of the 3000.
    for (int i = 0; i < 3000; ++i) texts.push_back(randomText(random, i % 3 != 0));
    const std::vector<std::string> lines = fribidi(texts, "--novisual --ltov");
    ASSERT_EQ(lines.size(), texts.size()) << "fribidi (libfribidi-bin) did not answer every line";
    int differ = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        // fribidi's map gives each logical index its visual position.
        const std::vector<std::uint32_t> map = parseIndices(lines[t]);
        ASSERT_EQ(map.size(), texts[t].size());
        std::vector<std::uint32_t> theirs(map.size());
        // This inverts the map into a list of logical indices in visual order. For alef, space, 1,
        // 2 the map is 3 2 0 1, and the inverse is 2 3 1 0: the digits first, in their own order,
        // then the space and the alef.
        for (std::uint32_t i = 0; i < map.size(); ++i) theirs[map[i]] = i;
        std::vector<std::uint32_t> expected;
        for (std::uint32_t i : theirs)
            if (!isExplicitCode(texts[t][i])) expected.push_back(i);
        if (visualOrder(arena, texts[t]) != expected && ++differ <= 5)
            ADD_FAILURE() << "text " << utf8(texts[t]) << " differs from fribidi's " << lines[t];
    }
    EXPECT_EQ(differ, 0);
}

TEST(SvgBidi, VisualOrderMatchesTheConformanceLinesOfThoseCharacters) {
    std::ifstream file(SVG_UNICODE_DATA "/BidiCharacterTest.txt");
    ASSERT_TRUE(file.good()) << "BidiCharacterTest.txt (unicode-data) is missing";
    Arena arena;
    int checked = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');) fields.push_back(field);
        if (fields.size() < 5) continue;
        Text text;
        bool usable = true;
        std::istringstream codes(fields[0]);
        for (std::string hex; codes >> hex && usable;) {
            const unsigned long c = std::stoul(hex, nullptr, 16);
            // Code points above 0xFFFF do not fit one UTF-16 unit. They are given a class that the
            // next test rejects, so the shortened value appended below is never compared.
            const SvgBidiClass k = c <= 0xFFFF ? svgBidiClassIndexOf(static_cast<std::uint32_t>(c)) : kBidiON;
            // The last condition relies on the explicit codes having consecutive values in the
            // enumeration, from kBidiLRE to kBidiPDF.
            usable = k == kBidiL || k == kBidiR || k == kBidiAL || k == kBidiEN || k == kBidiAN ||
                     k == kBidiWS || (k >= kBidiLRE && k <= kBidiPDF);
            text += static_cast<char16_t>(c);
        }
        if (!usable) continue;
        // Lines with a space that only spaces or explicit codes follow are skipped, since their
        // expected order includes the line-end rule, which the engine does not apply.
        bool trailingSpace = false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != ' ') continue;
            bool rest = true;
            for (std::size_t j = i + 1; j < text.size() && rest; ++j)
                rest = text[j] == ' ' || isExplicitCode(text[j]);
            trailingSpace = trailingSpace || rest;
        }
        if (trailingSpace) continue;
        const int direction = std::stoi(fields[1]);
        // Direction 2 asks for the direction to be found from the text, which is paragraph value
        // 0. For 0 and 1 the flag marks the direction as given and the low bit carries it, 1 being
        // right-to-left.
        const std::uint8_t paragraph =
            direction == 2 ? 0 : static_cast<std::uint8_t>(kBidiDirectionGiven | (direction == 1 ? 1 : 0));
        EXPECT_EQ(visualOrder(arena, text, paragraph), parseIndices(fields[4])) << line;
        ++checked;
    }
    // Without this the test would pass silently if the filters above rejected every line.
    EXPECT_GT(checked, 0);
}

TEST(SvgBidi, ArabicShapingMatchesFribidisPresentationForms) {
    Arena arena;
    std::mt19937 random(6829);
    std::vector<Text> texts;
    // Words of Arabic letters with lam-alef pairs sown in, separated by single spaces.
    for (int i = 0; i < 1000; ++i) {
        Text text;
        const int words = 1 + static_cast<int>(random() % 4);
        for (int w = 0; w < words; ++w) {
            if (w != 0) text += u' ';
            const int letters = 1 + static_cast<int>(random() % 6);
            for (int k = 0; k < letters; ++k) {
                // About one unit in five is a lam followed by one of four alefs, so the ligatures
                // occur far more often than independent draws would give.
                if (random() % 5 == 0) {
                    text += u'\u0644';
                    text += static_cast<char16_t>(std::u16string(u"\u0622\u0623\u0625\u0627")[random() % 4]);
                    continue;
                }
                const int x = static_cast<int>(random() % 36);
                text += static_cast<char16_t>(x < 26 ? 0x0621 + x : 0x0641 + (x - 26));
            }
        }
        texts.push_back(text);
    }
    const std::vector<std::string> lines = fribidi(texts, "");
    ASSERT_EQ(lines.size(), texts.size());
    int differ = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const Text& text = texts[t];
        const auto n = static_cast<std::uint32_t>(text.size());
        std::vector<std::uint8_t> levels(n);
        std::uint8_t maxLevel = 0;
        svgBidiResolve(arena.get(), text.data(), n, 0, levels.data(), &maxLevel);
        Text shaped(n, 0);
        // Joining depends on neighbours in logical order, so shaping must come before the
        // reversal. The result keeps the length n, and the levels still match it position by
        // position.
        svgArabicShape(text.data(), levels.data(), n, shaped.data(), nullptr);
        svgBidiReverseByLevels(levels.data(), n, maxLevel, shaped.data(), nullptr);
        Text ours;
        for (char16_t c : shaped)
            if (c != kShapeRemoved) ours += c;
        // Both sides keep a filler where the alef of a ligature stood: kShapeRemoved here, U+FEFF
        // in fribidi's output. Each is dropped so that only visible forms are compared.
        Text theirs;
        for (char16_t c : fromUtf8(lines[t]))
            if (c != 0xFEFF) theirs += c;
        if (ours != theirs && ++differ <= 5)
            ADD_FAILURE() << "text " << utf8(text) << ": ours " << utf8(ours) << ", fribidi's " << lines[t];
    }
    EXPECT_EQ(differ, 0);
}

TEST(SvgBidi, KnownCases) {
    Arena arena;
    struct Case {
        const char* name;
        Text text;
        std::vector<std::uint32_t> order;
    };
    // In the Hebrew case the levels are 1 1 2 2 2 1 1. Reversing the level 2 run gives 0 1 4 3 2 5
    // 6, and reversing everything from level 1 up gives 6 5 2 3 4 1 0, which restores the order of
    // the digits.
    const std::vector<Case> cases = {
        {"left-to-right text stays", u"ab 12", {0, 1, 2, 3, 4}},
        // Digits inside right-to-left text keep their own order: 123 reads 123.
        {"digits in Hebrew", u"\u05D0 123 \u05D1", {6, 5, 2, 3, 4, 1, 0}},
        {"Arabic-Indic digits in Arabic", u"\u0628 \u0661\u0662", {2, 3, 1, 0}},
        {"lone PDF", u"ab\u202Ccd", {0, 1, 3, 4}},
        {"embedded right-to-left", u"a\u202Bbc\u202Cd", {0, 2, 3, 5}},
        {"override", u"\u202Eabc\u202C", {3, 2, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(visualOrder(arena, c.text), c.order) << c.name;

    // RLE nested 11 times: the levels stop below 21 and the eleventh RLE is an overflow whose
    // PDF matches it, so that the text after the matching PDFs is back at the paragraph level.
    Text nested;
    // Codes and letters alternate, so the k-th x, counted from 1, sits at index 2k - 1: the tenth
    // at 19 and the eleventh at 21.
    for (int i = 0; i < 11; ++i) {
        nested.push_back(0x202B);
        nested.push_back(u'x');
    }
    for (int i = 0; i < 11; ++i) nested.push_back(0x202C);
    nested.push_back(u'y');
    std::vector<std::uint8_t> levels(nested.size());
    std::uint8_t maxLevel = 0;
    ASSERT_TRUE(svgBidiResolve(arena.get(), nested.data(), static_cast<std::uint32_t>(nested.size()), 0,
                               levels.data(), &maxLevel));
    EXPECT_LE(maxLevel, kBidiMaxLevel);
    EXPECT_EQ(levels[1], 2);    // x at level 1, raised to 2 as a left-to-right letter
    EXPECT_EQ(levels[19], 20);  // x at level 19
    EXPECT_EQ(levels[21], 20);  // the eleventh x stays at level 19, made 20
    EXPECT_EQ(levels.back(), 0);
}

TEST(SvgArabic, ContextualFormsAndLamAlef) {
    struct Case {
        const char* name;
        Text text;
        Text shaped;
    };
    // The output is as long as the input: a lam-alef ligature takes the place of the lam, and the
    // alef's place is filled with kShapeRemoved.
    const std::vector<Case> cases = {
        {"beh alone", u"\u0628", u"\uFE8F"},
        {"beh between two joining letters is medial", u"\u0628\u0628\u0628", u"\uFE91\uFE92\uFE90"},
        {"after a right-joining letter the chain restarts", u"\u0628\u062F\u0628", u"\uFE91\uFEAA\uFE8F"},
        {"lam alef alone", u"\u0644\u0627", Text{0xFEFB, kShapeRemoved}},
        {"lam alef after a joining letter", u"\u0628\u0644\u0627", Text{0xFE91, 0xFEFC, kShapeRemoved}},
        {"a mark between letters is transparent", u"\u0628\u064E\u0628", u"\uFE91\u064E\uFE90"},
        {"Latin is left alone", u"ab", u"ab"},
    };
    for (const Case& c : cases) {
        Text out(c.text.size(), 0);
        svgArabicShape(c.text.data(), nullptr, static_cast<std::uint32_t>(c.text.size()), out.data(),
                       nullptr);
        EXPECT_EQ(out, c.shaped) << c.name;
        // In place gives the same.
        Text inPlace = c.text;
        svgArabicShape(inPlace.data(), nullptr, static_cast<std::uint32_t>(inPlace.size()), inPlace.data(),
                       nullptr);
        EXPECT_EQ(inPlace, c.shaped) << c.name;
    }
    // Letters at different levels do not join.
    const Text pair = u"\u0628\u0628";
    // Two behs at one level would join as initial and final; here each must come out in its
    // isolated form, U+FE8F.
    const std::uint8_t levels[2] = {1, 3};
    Text out(2, 0);
    svgArabicShape(pair.data(), levels, 2, out.data(), nullptr);
    EXPECT_EQ(out, Text(u"\uFE8F\uFE8F"));
}

}  // namespace svg_bidi_test
