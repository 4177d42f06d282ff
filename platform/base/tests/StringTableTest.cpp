/*
 * Checks text lookup by numeric id and language, and the choice of interface language from the
 * environment. The tests build tables from arrays and compare each load with the text expected
 * after the fallback: the asked language first, then English, then an empty string. The last test
 * joins the two halves by loading without a language while the locale names Japanese.
 */
#include "base/StringTable.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace kel::base {
namespace {

// Id 3 exists only in English and id 2 is absent from Korean, so asking for them in other
// languages has to take the fallback.
const StringEntry kEnglish[] = {{1, "Play"}, {2, "Stop"}, {3, "Loop"}};
const StringEntry kJapanese[] = {{1, "再生"}, {2, "停止"}};
const StringEntry kKorean[] = {{1, "재생"}};

TEST(StringTableTest, FallsBackToEnglishThenToEmpty) {
    const StringTable table{{kLangEnglish, kEnglish}, {kLangJapanese, kJapanese}, {kLangKorean, kKorean}};
    EXPECT_EQ(table.load(1, kLangJapanese), "再生");
    EXPECT_EQ(table.load(1, kLangKorean), "재생");
    EXPECT_EQ(table.load(2, kLangKorean), "Stop");   // missing in Korean
    EXPECT_EQ(table.load(3, kLangChinese), "Loop");  // no Chinese table at all
    EXPECT_EQ(table.load(99, kLangJapanese), "");
    EXPECT_TRUE(table.contains(3));
    EXPECT_FALSE(table.contains(99));
}

TEST(StringTableTest, FindsEveryIdOfUnorderedTablesAndTheFirstOfAnIdGivenTwice) {
    const StringEntry unordered[] = {
        {40, "forty"}, {7, "seven"}, {300000, "big"}, {7, "seven again"}, {0, "zero"}};
    const StringEntry more[] = {{5, "five"}, {40, "forty again"}};
    const StringEntry japanese[] = {{9, "九"}, {7, "七"}};
    // English comes in two pieces with Japanese between them. Both pieces are searched, and the
    // earlier one wins for id 40: "forty", not "forty again".
    const StringTable table{{kLangEnglish, unordered}, {kLangJapanese, japanese}, {kLangEnglish, more}};
    const struct {
        std::uint32_t id;
        LangId lang;
        const char* expected;
    } cases[] = {
        {0, kLangEnglish, "zero"},   {5, kLangEnglish, "five"},     {7, kLangEnglish, "seven"},
        {40, kLangEnglish, "forty"}, {300000, kLangEnglish, "big"}, {7, kLangJapanese, "七"},
        {9, kLangJapanese, "九"},    {5, kLangJapanese, "five"},    {6, kLangEnglish, ""},
        {41, kLangJapanese, ""},     {300001, kLangEnglish, ""},
    };
    // Id 5 asked in Japanese reaches the second English piece, while 6, 41 and 300001 lie right
    // beside existing ids and must not match them.
    for (const auto& c : cases) EXPECT_EQ(table.load(c.id, c.lang), c.expected) << c.id << " " << c.lang;
    EXPECT_TRUE(table.contains(5));
    EXPECT_FALSE(table.contains(9));  // Japanese only
}

TEST(StringTableTest, UiLanguageFollowsTheLocale) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LangId expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", kLangJapanese},
        {nullptr, nullptr, "ko_KR.UTF-8", kLangKorean},
        {nullptr, nullptr, "zh_CN.UTF-8", kLangChinese},
        {nullptr, nullptr, "en_US.UTF-8", kLangEnglish},
        {nullptr, nullptr, "de_DE.UTF-8", kLangEnglish},
        {nullptr, nullptr, "C", kLangEnglish},
        {nullptr, nullptr, nullptr, kLangEnglish},
        {"ko_KR.UTF-8", nullptr, "ja_JP.UTF-8", kLangKorean},   // LC_ALL first
        {nullptr, "zh_CN.UTF-8", "ja_JP.UTF-8", kLangChinese},  // then LC_MESSAGES
        {"", "", "ja_JP.UTF-8", kLangJapanese},                 // empty ones are skipped
    };
    // A null becomes nullopt, an unset variable, while "" stays a variable that is set but empty;
    // the last case depends on the difference.
    auto value = [](const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; };
    for (const Case& c : cases) {
        testing::ScopedEnv lcAll("LC_ALL", value(c.lcAll));
        testing::ScopedEnv lcMessages("LC_MESSAGES", value(c.lcMessages));
        testing::ScopedEnv lang("LANG", value(c.lang));
        EXPECT_EQ(uiLanguage(), c.expected) << (c.lang ? c.lang : "(unset)");
    }
    testing::ScopedEnv lcAll("LC_ALL", std::nullopt);
    testing::ScopedEnv lcMessages("LC_MESSAGES", std::nullopt);
    testing::ScopedEnv lang("LANG", "ja_JP.UTF-8");
    const StringTable table{{kLangEnglish, kEnglish}, {kLangJapanese, kJapanese}};
    // English has a text for id 2 as well, so getting the Japanese one shows that the locale chose
    // the language.
    EXPECT_EQ(table.load(2), "停止");
}

}  // namespace
}  // namespace kel::base
