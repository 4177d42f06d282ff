#pragma once
// The names of the language's operators, field readers and built-in functions.

#include <string_view>

namespace kel::syntaxengine {

enum Operator : int {
    OpIn = 0,
    OpAdd,
    OpSubtract,
    OpNegate,
    OpMultiply,
    OpDivide,
    OpRemainder,
    OpAnd,
    OpOr,
    OpXor,
    OpComplement,
    OpLogicalAnd,
    OpLogicalOr,
    OpNot,
    OpShiftLeft,
    OpShiftRight,
    OpLess,
    OpGreater,
    OpEqual,
    OpNotEqual,
    OpLessEqual,
    OpGreaterEqual,
    kOperatorCount
};

enum Reader : int { ReaderStr = 0, ReaderUni, ReaderU, ReaderS, ReaderUe, ReaderSe, ReaderCw, ReaderF };

// The built-in functions; fourcc is another name of to_int.
enum Builtin : int {
    BuiltinLen = 0,
    BuiltinSubstr,
    BuiltinToStr,
    BuiltinToUni,
    BuiltinToInt,
    BuiltinUpcase,
    BuiltinBits,
    BuiltinToUe,
    BuiltinToSe,
    BuiltinToCw,
    BuiltinAbs,
    BuiltinNext,
    BuiltinSearch,
    BuiltinInRange,
    BuiltinCodebook,
    BuiltinMin,
    BuiltinMax,
    BuiltinSort,
    BuiltinFloat,
    BuiltinInt,
    BuiltinRound,
    BuiltinLog,
    BuiltinPow,
    BuiltinCeil,
    BuiltinFloor
};

// The symbol of an operator code ("?" outside 0-21).
std::string_view operatorSymbol(int code);
// The reader id of a type name, or -1 for an element name.
int readerId(std::string_view name);
std::string_view readerName(int id);
// The function id of a built-in name (fourcc shares to_int's id), or -1.
int builtinId(std::string_view name);
// The first name of a function id.
std::string_view builtinName(int id);

}  // namespace kel::syntaxengine
