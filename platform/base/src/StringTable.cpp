/*
 * Looks up texts by language and numeric id, falling back to English. The constructor merges its
 * input into one table per language and sorts each by id, which the binary search in find relies
 * on. load tries the wanted language, then English, and gives an empty string when neither has the
 * id; without a language argument it takes the one uiLanguage reads from the locale environment.
 */
#include "base/StringTable.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace kel::base {

LangId uiLanguage() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // The first variable that is set and not empty decides, even if its language is not known
        // here: LC_ALL=fr_FR with LANG=ja_JP gives English.
        if (value == nullptr || *value == '\0') continue;
        std::string_view locale(value);
        if (locale.starts_with("ja")) return kLangJapanese;
        if (locale.starts_with("ko")) return kLangKorean;
        if (locale.starts_with("zh")) return kLangChinese;
        return kLangEnglish;
    }
    return kLangEnglish;
}

StringTable::StringTable(std::initializer_list<StringTableLanguage> languages) {
    for (const auto& language : languages) {
        auto table = std::ranges::find(m_tables, language.lang, &Language::lang);
        if (table == m_tables.end()) table = m_tables.insert(m_tables.end(), Language{language.lang, {}});
        table->entries.insert(table->entries.end(), language.entries.begin(), language.entries.end());
    }
    // Stable: of an id given twice the first stays in front, and is the one found.
    for (Language& table : m_tables)
        if (!std::ranges::is_sorted(table.entries, {}, &StringEntry::id))
            std::ranges::stable_sort(table.entries, {}, &StringEntry::id);
}

const StringEntry* StringTable::find(LangId lang, std::uint32_t id) const {
    const auto table = std::ranges::find(m_tables, lang, &Language::lang);
    if (table == m_tables.end()) return nullptr;
    // lower_bound gives the first entry whose id is not smaller, so a missing id lands on a
    // neighbour or the end; hence both checks below.
    const auto entry = std::ranges::lower_bound(table->entries, id, {}, &StringEntry::id);
    return entry != table->entries.end() && entry->id == id ? &*entry : nullptr;
}

std::string StringTable::load(std::uint32_t id, LangId lang) const {
    for (LangId candidate : {lang, kLangEnglish})
        if (const StringEntry* entry = find(candidate, id)) return entry->text;
    return {};
}

std::string StringTable::load(std::uint32_t id) const {
    return load(id, uiLanguage());
}

bool StringTable::contains(std::uint32_t id) const {
    return find(kLangEnglish, id) != nullptr;
}

}  // namespace kel::base
