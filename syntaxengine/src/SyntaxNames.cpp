/*
 * Maps between the numeric codes that syntax nodes carry and the names used in syntax text, for
 * operators, readers and builtins. An operator's or reader's code is its position in its table, so
 * reordering either list changes what existing codes mean. Builtins pair a name with an explicit
 * id instead. A lookup by name gives -1 when nothing matches, and a lookup by code gives "?".
 */
#include "syntaxengine/SyntaxNames.h"

#include <array>
#include <utility>

namespace kel::syntaxengine {

namespace {

// "-" stands at both 2 and 3, so a symbol does not lead back to a single code.
constexpr std::array<std::string_view, kOperatorCount> kOperators = {
    "in", "+",  "-", "-",  "*",  "/", "%", "&",  "|",  "^",  "~",
    "&&", "||", "!", "<<", ">>", "<", ">", "==", "!=", "<=", ">="};

constexpr std::array<std::string_view, 8> kReaders = {"str", "uni", "u", "s", "ue", "se", "cw", "f"};

constexpr std::array<std::pair<std::string_view, Builtin>, 26> kBuiltins = {{
    {"len", BuiltinLen},           {"substr", BuiltinSubstr}, {"to_str", BuiltinToStr},
    {"to_uni", BuiltinToUni},      {"to_int", BuiltinToInt},  {"fourcc", BuiltinToInt},
    {"upcase", BuiltinUpcase},     {"bits", BuiltinBits},     {"to_ue", BuiltinToUe},
    {"to_se", BuiltinToSe},        {"to_cw", BuiltinToCw},    {"abs", BuiltinAbs},
    {"next", BuiltinNext},         {"search", BuiltinSearch}, {"in_range", BuiltinInRange},
    {"codebook", BuiltinCodebook}, {"min", BuiltinMin},       {"max", BuiltinMax},
    {"sort", BuiltinSort},         {"float", BuiltinFloat},   {"int", BuiltinInt},
    {"round", BuiltinRound},       {"log", BuiltinLog},       {"pow", BuiltinPow},
    {"ceil", BuiltinCeil},         {"floor", BuiltinFloor},
}};

}  // namespace

std::string_view operatorSymbol(int code) {
    if (code < 0 || code >= kOperatorCount) return "?";
    return kOperators[static_cast<std::size_t>(code)];
}

int readerId(std::string_view name) {
    for (std::size_t i = 0; i < kReaders.size(); ++i) {
        if (kReaders[i] == name) return static_cast<int>(i);
    }
    return -1;
}

std::string_view readerName(int id) {
    if (id < 0 || id >= static_cast<int>(kReaders.size())) return "?";
    return kReaders[static_cast<std::size_t>(id)];
}

// Several names may share an id: "to_int" and "fourcc" both give BuiltinToInt.
int builtinId(std::string_view name) {
    for (const auto& [builtin, id] : kBuiltins) {
        if (builtin == name) return id;
    }
    return -1;
}

// The first match wins, so BuiltinToInt reads back as "to_int" and moving "fourcc" ahead of it
// would change that.
std::string_view builtinName(int id) {
    for (const auto& [builtin, builtinIdValue] : kBuiltins) {
        if (builtinIdValue == id) return builtin;
    }
    return "?";
}

}  // namespace kel::syntaxengine
