#include "syntaxengine/SyntaxNames.h"

#include <array>
#include <utility>

namespace kel::syntaxengine {

namespace {

constexpr std::array<std::string_view, kOperatorCount> kOperators = {
    "in", "+",  "-", "-",  "*",  "/", "%", "&",  "|",  "^",  "~",
    "&&", "||", "!", "<<", ">>", "<", ">", "==", "!=", "<=", ">="};

constexpr std::array<std::string_view, 8> kReaders = {"str", "uni", "u", "s", "ue", "se", "cw", "f"};

constexpr std::array<std::pair<std::string_view, int>, 26> kBuiltins = {{
    {"len", 0},    {"substr", 1},  {"to_str", 2},    {"to_uni", 3},    {"to_int", 4}, {"fourcc", 4},
    {"upcase", 5}, {"bits", 6},    {"to_ue", 7},     {"to_se", 8},     {"to_cw", 9},  {"abs", 10},
    {"next", 11},  {"search", 12}, {"in_range", 13}, {"codebook", 14}, {"min", 15},   {"max", 16},
    {"sort", 17},  {"float", 18},  {"int", 19},      {"round", 20},    {"log", 21},   {"pow", 22},
    {"ceil", 23},  {"floor", 24},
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

int builtinId(std::string_view name) {
    for (const auto& [builtin, id] : kBuiltins) {
        if (builtin == name) return id;
    }
    return -1;
}

std::string_view builtinName(int id) {
    for (const auto& [builtin, builtinIdValue] : kBuiltins) {
        if (builtinIdValue == id) return builtin;
    }
    return "?";
}

}  // namespace kel::syntaxengine
