#pragma once

namespace kel::model {

// Character sets of Kel text, as the players and the authoring application
// number them. A "code" header subchunk's kind is this value plus one (kind 0
// meaning none).

enum kel_char_set_enum_type {
    KEL_CHAR_SET_ANSI = 0,
    KEL_CHAR_SET_ISO8859_1 = 1,
    KEL_CHAR_SET_ISO8859_2 = 2,
    KEL_CHAR_SET_ISO8859_3 = 3,
    KEL_CHAR_SET_ISO8859_4 = 4,
    KEL_CHAR_SET_ISO8859_5 = 5,
    KEL_CHAR_SET_ISO8859_6 = 6,
    KEL_CHAR_SET_ISO8859_7 = 7,
    KEL_CHAR_SET_ISO8859_8 = 8,
    KEL_CHAR_SET_ISO8859_9 = 9,
    KEL_CHAR_SET_ISO8859_10 = 10,
    KEL_CHAR_SET_SHIFTJIS = 11,
    KEL_CHAR_SET_HANGUL = 12,
    KEL_CHAR_SET_CHINESE_SIMP = 13,
    KEL_CHAR_SET_CHINESE_TRAD = 14,
    KEL_CHAR_SET_HINDI = 15,
    KEL_CHAR_SET_UNKNOWN = 16,
};

}  // namespace kel::model
