// Writes the seeds of fuzz_kelcheck_args: command lines, their words separated by NUL.
// Usage: seeds_kelcheck_args <folder>

#include <string>

#include "testsupport/FuzzCommandLine.h"

using namespace std::string_literals;

int main(int argc, char** argv) {
    // The s suffix keeps the full length of a literal, where a plain C string would end at its
    // first NUL. A literal is split after \0 when a digit follows, because \01 would be read as
    // one octal escape: "-q\0" "1.jiv" gives eight bytes, -q, NUL and 1.jiv.
    return kel::testsupport::writeCommandLineSeeds(argc, argv,
                                                   {"1.jiv"s,
                                                    "-q\0"
                                                    "1.jiv"s,
                                                    "-r\0"
                                                    "2.jiv"s,
                                                    "-1\0"
                                                    "1.jiv"s,
                                                    "-2\0"
                                                    "*.jiv"s,
                                                    "-1\0-2\0"
                                                    "1.jiv"s,
                                                    "-h"s, "-?"s, "-q\0-r\0-2\0?.jiv"s, "missing.jiv"s,
                                                    "--\0"
                                                    "1.jiv"s});
}
