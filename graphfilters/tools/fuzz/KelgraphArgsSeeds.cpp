// Writes the seeds of fuzz_kelgraph_args: command lines, their words separated by NUL.
// Usage: seeds_kelgraph_args <folder>

#include <string>

#include "testsupport/FuzzCommandLine.h"

using namespace std::string_literals;

int main(int argc, char** argv) {
    return kel::testsupport::writeCommandLineSeeds(
        argc, argv,
        {"probe\0a.jiv"s, "wav\0a.jiv\0o.wav"s, "wav\0--split\0d\0a.jiv\0o.wav"s, "frames\0a.jiv\0d"s,
         "frames\0--max-frames\0"
         "3\0a.jiv\0d"s,
         "frames\0--discard\0a.jiv"s, "play\0a.jiv"s, "wav\0a.jiv\0a.jiv"s});
}
