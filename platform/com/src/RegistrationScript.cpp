/*
 * Turns registration text into a tree of keys, then writes that tree to the registry or takes it
 * out again. Characters pass through the lexer one token at a time, and the parser descends
 * recursively over a single current token, expanding %name% replacements as it reads names and
 * data. Parsing finishes or throws ScriptError before a registry tree is involved. Applying and
 * removing walk the same keys, building each path from its parent, with the removal flag deciding
 * how much is deleted.
 */
#include "com/RegistrationScript.h"

#include <cstdint>

#include "base/AsciiCase.h"

namespace kel::com {

using kel::base::RegistryTree;
using kel::base::RegistryValue;

namespace {

// Deeper nesting than any registration needs; it bounds the parser's recursion.
constexpr std::size_t kMaxDepth = 64;
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;

using kel::base::asciiLower;

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

struct Token {
    enum class Kind { Word, Quoted, Open, Close, Equals, End };
    Kind kind = Kind::End;
    std::string text;
    std::size_t line = 1;

    // Only unquoted words count, so a key that is named like a keyword can be written in quotes,
    // as 'val'.
    bool isKeyword(std::string_view keyword) const {
        return kind == Kind::Word && kel::base::equalsIgnoringAsciiCase(text, keyword);
    }
    bool isName() const { return kind == Kind::Word || kind == Kind::Quoted; }
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    Token next() {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos])) {
            if (m_text[m_pos] == '\n') ++m_line;
            ++m_pos;
        }
        Token token;
        // Taken after the white space is skipped, so errors name the line the token starts on.
        token.line = m_line;
        if (m_pos == m_text.size()) return token;
        const char c = m_text[m_pos];
        if (c == '\'') return quoted(token);
        if (c == '=') {
            ++m_pos;
            token.kind = Token::Kind::Equals;
            return token;
        }
        // A '{' opens a block only when a separator, another brace or the end follows: "{}" gives
        // Open and Close, while "{0002" starts a word.
        if (c == '}' || (c == '{' && endsWord(m_pos + 1))) {
            ++m_pos;
            token.kind = c == '{' ? Token::Kind::Open : Token::Kind::Close;
            return token;
        }
        // A word runs to white space, a quote or '='; "{GUID}" is a word.
        const std::size_t start = m_pos;
        // Braces do not stop the scan, so a block's '{' needs white space before it after an
        // unquoted word: "Name{" is one word.
        while (m_pos < m_text.size() && !isSpace(m_text[m_pos]) && m_text[m_pos] != '\'' &&
               m_text[m_pos] != '=')
            ++m_pos;
        token.kind = Token::Kind::Word;
        token.text.assign(m_text.substr(start, m_pos - start));
        return token;
    }

private:
    bool endsWord(std::size_t pos) const {
        return pos == m_text.size() || isSpace(m_text[pos]) || m_text[pos] == '{' || m_text[pos] == '}' ||
               m_text[pos] == '\'' || m_text[pos] == '=';
    }

    Token quoted(Token& token) {
        ++m_pos;
        token.kind = Token::Kind::Quoted;
        for (;;) {
            // token.line still holds the line of the opening quote, however many lines the text
            // ran over.
            if (m_pos == m_text.size()) throw ScriptError(token.line, "unterminated quoted text");
            const char c = m_text[m_pos++];
            if (c == '\'') {
                // A doubled quote stands for one: 'it''s' yields it's.
                if (m_pos < m_text.size() && m_text[m_pos] == '\'') {
                    ++m_pos;
                } else {
                    return token;
                }
            }
            if (c == '\n') ++m_line;
            token.text.push_back(c);
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
};

}  // namespace

ScriptError::ScriptError(std::size_t line, const std::string& message)
    : std::runtime_error("registration script line " + std::to_string(line) + ": " + message), m_line(line) {}

// Orders names without regard to ASCII case, so a map that uses it treats "module" and "MODULE" as
// one name.
bool ReplacementNameLess::operator()(std::string_view a, std::string_view b) const noexcept {
    return kel::base::lessIgnoringAsciiCase(a, b);
}

// Holds one token of lookahead in m_token. The replacements are kept by reference and must outlive
// the parser.
class RegistrationScript::Parser {
public:
    Parser(std::string_view text, const ScriptReplacements& replacements)
        : m_lexer(text), m_replacements(replacements) {
        advance();
    }

    // Several HKCR blocks may follow each other; their keys gather in one list in script order.
    std::vector<Key> script() {
        std::vector<Key> keys;
        while (m_token.kind != Token::Kind::End) {
            if (!m_token.isKeyword("HKCR") && !m_token.isKeyword("HKEY_CLASSES_ROOT"))
                fail("expected HKCR at the top level");
            advance();
            expect(Token::Kind::Open, "expected '{' after HKCR");
            std::vector<Value> values;
            block(keys, values, 1);
            if (!values.empty()) fail("values are not allowed at the root");
        }
        return keys;
    }

private:
    // Reports the current token's line, so checks on a name run before advance() moves past it.
    [[noreturn]] void fail(const std::string& message) const { throw ScriptError(m_token.line, message); }

    void advance() { m_token = m_lexer.next(); }

    void expect(Token::Kind kind, const char* message) {
        if (m_token.kind != kind) fail(message);
        advance();
    }

    // The entries of a block whose '{' has been read, up to and including its '}'.
    void block(std::vector<Key>& keys, std::vector<Value>& values, std::size_t depth) {
        // The block under HKCR has depth 1 and a key's own block one more, so 64 levels pass and
        // the 65th fails.
        if (depth > kMaxDepth) fail("keys nested too deep");
        for (;;) {
            switch (m_token.kind) {
                case Token::Kind::Close:
                    advance();
                    return;
                case Token::Kind::End:
                    fail("missing '}'");
                case Token::Kind::Open:
                case Token::Kind::Equals:
                    fail("expected a key name");
                default:
                    break;
            }
            if (m_token.isKeyword("val")) {
                advance();
                Value value;
                value.name = valueName();
                expect(Token::Kind::Equals, "expected '=' after the value name");
                value.data = data();
                values.push_back(std::move(value));
            } else {
                keys.push_back(key(depth));
            }
        }
    }

    Key key(std::size_t depth) {
        Key key;
        // The flag comes before the name, and a quoted 'NoRemove' is an ordinary key name.
        if (m_token.isKeyword("ForceRemove") || m_token.isKeyword("NoRemove")) {
            key.removal = m_token.isKeyword("ForceRemove") ? Removal::Force : Removal::Never;
            advance();
            if (m_token.isKeyword("ForceRemove") || m_token.isKeyword("NoRemove"))
                fail("a key takes one of ForceRemove and NoRemove");
        }
        if (m_token.isKeyword("Delete")) fail("the Delete flag is not supported");
        key.name = keyName();
        // The default value and the block are both optional, but the value must come first.
        if (m_token.kind == Token::Kind::Equals) {
            advance();
            key.defaultValue = data();
        }
        if (m_token.kind == Token::Kind::Open) {
            advance();
            block(key.subkeys, key.values, depth + 1);
        }
        return key;
    }

    std::string keyName() {
        if (!m_token.isName()) fail("expected a key name");
        std::string name = expand(m_token.text);
        // Checked after expansion, so replacement text obeys the limits too. A backslash would
        // split the name into several levels once childPath joins it.
        if (name.empty() || name.size() > kMaxKeyName || name.find('\\') != std::string::npos ||
            name.find('\0') != std::string::npos)
            fail("invalid key name '" + name + "'");
        advance();
        return name;
    }

    std::string valueName() {
        if (!m_token.isName()) fail("expected a value name");
        std::string name = expand(m_token.text);
        // Unlike a key name, this may be empty or contain a backslash. An empty name addresses the
        // default value, which applyKey also writes under "".
        if (name.size() > kMaxValueName || name.find('\0') != std::string::npos) fail("invalid value name");
        advance();
        return name;
    }

    // "s text" or "d number".
    RegistryValue data() {
        // Kept in a flag because advance() replaces the token that carries the type.
        const bool isString = m_token.isKeyword("s");
        if (!isString && !m_token.isKeyword("d")) fail("expected the value type s or d");
        advance();
        if (!m_token.isName()) fail("expected a value");
        std::string text = expand(m_token.text);
        advance();
        if (isString) return text;
        return dword(text);
    }

    // Decimal, or hexadecimal after 0x.
    std::uint32_t dword(std::string_view text) const {
        unsigned base = 10;
        // At least one character must follow the prefix; a bare "0x" stays decimal and fails at
        // the 'x'.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            base = 16;
            text.remove_prefix(2);
        }
        if (text.empty()) fail("empty number");
        std::uint64_t value = 0;
        for (char c : text) {
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (base == 16 && asciiLower(c) >= 'a' && asciiLower(c) <= 'f')
                digit = static_cast<unsigned>(asciiLower(c) - 'a' + 10);
            else
                fail("invalid number '" + std::string(text) + "'");
            // value is at most UINT32_MAX before this step, so the 64-bit product cannot wrap.
            // "0x1F" goes 1, then 1 * 16 + 15 = 31.
            value = value * base + digit;
            if (value > UINT32_MAX) fail("number does not fit in 32 bits");
        }
        return static_cast<std::uint32_t>(value);
    }

    // Works in a single pass: inserted text is not scanned again, so a '%' inside a replacement
    // stays as it is. "100%%" gives "100%".
    std::string expand(std::string_view text) const {
        std::string result;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '%') {
                result.push_back(text[i]);
                continue;
            }
            const std::size_t end = text.find('%', i + 1);
            if (end == std::string_view::npos) fail("unmatched '%'");
            const std::string_view name = text.substr(i + 1, end - i - 1);
            if (name.empty()) {
                result.push_back('%');
            } else {
                auto it = m_replacements.find(name);
                if (it == m_replacements.end()) fail("unknown replacement %" + std::string(name) + "%");
                result += it->second;
            }
            i = end;
        }
        return result;
    }

    Lexer m_lexer;
    const ScriptReplacements& m_replacements;
    Token m_token;
};

RegistrationScript RegistrationScript::parse(std::string_view text, const ScriptReplacements& replacements) {
    RegistrationScript script;
    script.m_keys = Parser(text, replacements).script();
    return script;
}

void RegistrationScript::apply(RegistryTree& tree) const {
    for (const Key& key : m_keys) applyKey(tree, {}, key);
}

void RegistrationScript::remove(RegistryTree& tree) const {
    for (const Key& key : m_keys) removeKey(tree, {}, key);
}

namespace {
std::string childPath(const std::string& parent, const std::string& name) {
    return parent.empty() ? name : parent + '\\' + name;
}
}  // namespace

void RegistrationScript::applyKey(RegistryTree& tree, const std::string& parent, const Key& key) {
    const std::string path = childPath(parent, key.name);
    // Clears leftovers of an earlier registration, so the key ends up with just what the script
    // gives.
    if (key.removal == Removal::Force) tree.deleteTree(path);
    tree.createKey(path);
    if (key.defaultValue) tree.setValue(path, "", *key.defaultValue);
    for (const Value& value : key.values) tree.setValue(path, value.name, value.data);
    for (const Key& subkey : key.subkeys) applyKey(tree, path, subkey);
}

void RegistrationScript::removeKey(RegistryTree& tree, const std::string& parent, const Key& key) {
    const std::string path = childPath(parent, key.name);
    // With the key gone there is nothing below it either, so a repeated removal does nothing here.
    if (!tree.keyExists(path)) return;
    if (key.removal == Removal::Force) {
        tree.deleteTree(path);
        return;
    }
    // Subkeys go first, so that the emptiness test at the end no longer counts those already
    // removed.
    for (const Key& subkey : key.subkeys) removeKey(tree, path, subkey);
    // NoRemove spares the key and its own values, but its subkeys have already been handled above.
    if (key.removal == Removal::Never) return;
    if (key.defaultValue) tree.deleteValue(path, "");
    for (const Value& value : key.values) tree.deleteValue(path, value.name);
    // Whatever others put into the key keeps it.
    if (tree.subkeyNames(path).empty() && tree.valueNames(path).empty()) tree.deleteTree(path);
}

}  // namespace kel::com
