#include "base/StringTable.h"

#include <cstdlib>
#include <string_view>

namespace kel::base {

LangId uiLanguage() {
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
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
        auto& table = m_tables[language.lang];
        for (const auto& entry : language.entries) table.emplace(entry.id, entry.text);
    }
}

std::string StringTable::load(std::uint32_t id, LangId lang) const {
    for (LangId candidate : {lang, kLangEnglish}) {
        auto table = m_tables.find(candidate);
        if (table == m_tables.end()) continue;
        auto entry = table->second.find(id);
        if (entry != table->second.end()) return entry->second;
    }
    return {};
}

std::string StringTable::load(std::uint32_t id) const {
    return load(id, uiLanguage());
}

bool StringTable::contains(std::uint32_t id) const {
    auto table = m_tables.find(kLangEnglish);
    return table != m_tables.end() && table->second.contains(id);
}

}  // namespace kel::base
