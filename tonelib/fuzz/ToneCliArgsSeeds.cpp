// Writes the seeds of fuzz_tonelib_cli_args: command lines, their words separated by NUL.
// Usage: seeds_tonelib_cli_args <folder>

#include <string>

#include "testsupport/FuzzCommandLine.h"

using namespace std::string_literals;

// The exit code is whatever writeCommandLineSeeds returns.
int main(int argc, char** argv) {
    // The s suffix keeps the length of each literal; a plain C string would end at the first NUL,
    // after "decode". Literals are split before digits because an octal escape takes up to three
    // of them: "\0" run together with "16000" would begin with the single character \016.
    return kel::testsupport::writeCommandLineSeeds(argc, argv,
                                                   {"decode\0a.jiv\0o.wav"s,
                                                    "decode\0a.jiv\0o.wav\0--rate\0"
                                                    "16000"s,
                                                    "decode\0a.aac\0o.wav\0--channels\0"
                                                    "2\0--bits\0"
                                                    "8"s,
                                                    "play\0a.dwa"s, "decode\0a.jiv"s, "decode\0a.jiv\0a.jiv"s,
                                                    "decode\0a.wav\0o.wav\0--bits\0"
                                                    "12"s});
}
