// kelgraph's command line: the program itself, its words from the input (split at NUL), run
// in an empty private folder of its own, so that a word names no file that exists there (and
// one that holds '/' is left out): the words are checked up to the input's opening, and
// nothing is rendered, played or written. What it prints goes nowhere.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "testsupport/FuzzCommandLine.h"

#define main kelgraphMain
#include "../KelGraph.cpp"
#undef main

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!kel::testsupport::enterPrivateFolder("fuzz_kelgraph_args")) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = kel::testsupport::fuzzWords("kelgraph", data, size);
    std::vector<char*> argv = kel::testsupport::fuzzArgv(words);
    const kel::testsupport::QuietStderr quiet;
    kelgraphMain(static_cast<int>(words.size()), argv.data());
    return 0;
}
