#pragma once
// Registration scripts: the keys and values a server writes under HKEY_CLASSES_ROOT
// (the root of the registry store) and removes again. The text form:
//
//     HKCR
//     {
//         Kel.Parser.1 = s 'Kel Parser'
//         {
//             CLSID = s '{6D44FB5F-1EA7-4CDA-94F8-89CFBEB1BDA1}'
//         }
//         NoRemove CLSID
//         {
//             ForceRemove {6D44FB5F-1EA7-4CDA-94F8-89CFBEB1BDA1} = s 'Kel Parser'
//             {
//                 InprocServer32 = s '%MODULE%'
//                 {
//                     val ThreadingModel = s 'Both'
//                 }
//                 val Flags = d '3'
//             }
//         }
//     }
//
// A key is a name with an optional default value ("= s|d value") and an optional block
// of subkeys and named values ("val name = s|d value"). Names and values are bare words
// or quoted with ' (a doubled '' is one quote); keywords (HKCR, ForceRemove, NoRemove,
// val, s, d) are bare words, matched without regard to case. Tokens are separated by
// white space. %NAME% in a name or value is replaced (%% is one %); the replacement is
// text inside its token, so it can never change the structure of the script.
//
// Registering creates or overwrites everything and first deletes each ForceRemove key
// with all below it. Unregistering deletes ForceRemove keys whole, keeps NoRemove keys
// as they are (while still unregistering their subkeys), and from other keys deletes
// the values the script names, then the key itself once nothing else is left in it.

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/RegistryTree.h"

namespace kel::com {

class ScriptError : public std::runtime_error {
public:
    ScriptError(std::size_t line, const std::string& message);
    // Line of the fault, counting from 1.
    std::size_t line() const noexcept { return m_line; }

private:
    std::size_t m_line;
};

struct ReplacementNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};
// Replacement variables by name without the percent signs, matched without regard to case.
using ScriptReplacements = std::map<std::string, std::string, ReplacementNameLess>;

class RegistrationScript {
public:
    // Throws ScriptError for malformed text, an unknown replacement or an invalid name.
    static RegistrationScript parse(std::string_view text, const ScriptReplacements& replacements = {});

    void apply(kel::base::RegistryTree& tree) const;
    void remove(kel::base::RegistryTree& tree) const;

private:
    enum class Removal { Normal, Force, Never };
    struct Value {
        std::string name;
        kel::base::RegistryValue data;
    };
    struct Key {
        std::string name;
        Removal removal = Removal::Normal;
        std::optional<kel::base::RegistryValue> defaultValue;
        std::vector<Value> values;
        std::vector<Key> subkeys;
    };
    class Parser;

    static void applyKey(kel::base::RegistryTree& tree, const std::string& parent, const Key& key);
    static void removeKey(kel::base::RegistryTree& tree, const std::string& parent, const Key& key);

    std::vector<Key> m_keys;  // directly under the root
};

}  // namespace kel::com
