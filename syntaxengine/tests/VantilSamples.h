/*
 * Supplies a fixed list of named source texts in the Vantil language, from a small complete
 * program to deliberately broken fragments. The function is inline so that several programs can
 * include this header without duplicate definitions.
 */
#pragma once
// Vantil texts that the compiler tests use, shared with the fuzz seed writer: ones that compile
// and ones that exercise each failure.

#include <string>
#include <utility>
#include <vector>

namespace syntaxtest {

// Each pair holds a short label and a whole source text. The list is built anew on each call, so a
// caller may change its own copy. The line breaks are part of the input, including the one inside
// the quoted string 'x\ny' in "everything", and "comment" ends with its nested comments still
// open.
inline std::vector<std::pair<std::string, std::string>> vantilSamples() {
    return {
        {"frame",
         "frame(n) {\n  sync u(12) == 0xFFF !;\n  repeat i = n { v : 8 s(8); }\n}\n"
         "twice(x) { return x * 2; }\n"},
        {"everything",
         "/* a /* nested */ comment */\n"
         "main(a, b) {\n  x u(4) == 3, < 5 !;\n  - : 8 str(8);\n  public:\n"
         "  y : a + b : 3 hdr(1, 2) @ filt(3) { k = 1; };\n  private:\n"
         "  repeat i = * { z u(1); }\n  while x > 0 { x = x - 1; }\n"
         "  if x == 1 { q u(2); } elsif x == 2 { w = 3; } else { notify 'hi'; }\n"
         "  _lsbfirst = 1;\n  g grid(4, 8) { e u(8); }\n  .r[1].s = len(x) in arr;\n"
         "  c cw(codebook([0x3ffe8:18, 1], [2, 3]));\n  jump 2;\n  exception 'bad ' + to_str(x);\n"
         "  return -a * (b + 1) | ~b ^ !a && a || b << 2 >> 1 <= 3 >= 4 != 5 % 6 / 7;\n}\n"
         "f() { return 0x10 + 1.5 + 007.25 + 0b101 + 0d19 + 017 + 'x\ny'; }\n"},
        {"duplicate", "main() { x u(1); }\nmain() { y u(1); }\n"},
        {"empty", "e() { }\nm() { repeat = 3 { } while 1 { } if 1 { } elsif 2 { } else { } x u(1); }\n"},
        {"recovery", "m() { x u(1);\n y u(4) + ;\n z u(1); a b c; }\n"},
        {"reference", "{ .a.b[1] }"},
        {"comment", "m() { x u(1); } /* open /* */"},
        {"literals", "m() { v = [0b102, 09, 0X1, 1., 4294967297, 0xFFFFFFFFF]; }"},
    };
}

}  // namespace syntaxtest
