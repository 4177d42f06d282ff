#pragma once
// Texts by numeric id, compiled into the module that owns them, in the languages
// 1033 (English), 1041 (Japanese), 1042 (Korean) and 2052 (simplified Chinese).

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace kel::base {

using LangId = std::uint16_t;
inline constexpr LangId kLangEnglish = 1033;
inline constexpr LangId kLangJapanese = 1041;
inline constexpr LangId kLangKorean = 1042;
inline constexpr LangId kLangChinese = 2052;

struct StringEntry {
    std::uint32_t id;
    const char* text;  // UTF-8
};

struct StringTableLanguage {
    LangId lang;
    std::span<const StringEntry> entries;
};

// The user-interface language, from LC_ALL, LC_MESSAGES or LANG (ja, ko, zh);
// English for any other locale.
LangId uiLanguage();

class StringTable {
public:
    StringTable(std::initializer_list<StringTableLanguage> languages);

    // The text of id in lang, else in English, else an empty text.
    std::string load(std::uint32_t id, LangId lang) const;
    // The text of id in the user-interface language.
    std::string load(std::uint32_t id) const;
    bool contains(std::uint32_t id) const;

private:
    struct Language {
        LangId lang;
        std::vector<StringEntry> entries;  // by id; of an id given twice, the first given
    };
    const StringEntry* find(LangId lang, std::uint32_t id) const;

    // One block of entries a language rather than a node each: a table is made in full at a
    // program's start, where each node would be a heap allocation of its own.
    std::vector<Language> m_tables;
};

}  // namespace kel::base
