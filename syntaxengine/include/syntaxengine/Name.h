#pragma once
// A name of a description (element, field, variable, parameter), held once for the whole
// process: equal names are the same object, so comparing two names compares two pointers and
// a node that takes a name copies no text. The texts stay until the process ends.

#include <cstdint>
#include <string>
#include <string_view>

namespace kel::syntaxengine {

class Name {
public:
    Name() : m_entry(&kEmpty) {}  // the empty name
    Name(std::string_view text);
    Name(const std::string& text) : Name(std::string_view(text)) {}
    Name(const char* text) : Name(std::string_view(text)) {}

    const std::string& text() const { return m_entry->text; }
    operator const std::string&() const { return m_entry->text; }
    operator std::string_view() const { return m_entry->text; }
    bool empty() const { return m_entry->text.empty(); }
    // Which of the 256 bits of a parse node's name filter the name takes.
    unsigned filterBit() const { return m_entry->filterBit; }
    // The same for equal names and different for others, as long as the process runs.
    const void* id() const { return m_entry; }

    friend bool operator==(const Name& a, const Name& b) { return a.m_entry == b.m_entry; }

    struct Entry {
        std::string text;
        unsigned filterBit = 0;
    };

private:
    static const Entry kEmpty;

    const Entry* m_entry;
};

}  // namespace kel::syntaxengine
